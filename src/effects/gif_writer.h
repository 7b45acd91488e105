#pragma once

#include <QImage>
#include <memory>

class QIODevice;

namespace ovik {

// An animated GIF written frame by frame into a device (a file being saved,
// a buffer): each frame gets a colour table of its own (its colours exactly
// when it has at most 256, else 256 chosen from it), and the file loops
// forever when asked.
class GifWriter {
  public:
    // Starts the file on `out`, which must stay open while the writer lives.
    GifWriter(QIODevice& out, int width, int height, bool loop);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Adds a frame shown for `delaySeconds` (in steps of 0.01 s). The image is
    // scaled to the GIF's size when it differs. False when the encoder or the
    // device failed.
    [[nodiscard]] bool add(const QImage& frame, double delaySeconds);
    // Ends the file; false when anything failed on the way. Frames added
    // afterwards are refused.
    [[nodiscard]] bool finish();

    int frames() const { return frames_; }

  private:
    struct State;
    std::unique_ptr<State> s_;
    int width_;
    int height_;
    int frames_ = 0;
};

}  // namespace ovik
