#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/bounded_file.h"

namespace ovik::platform {

// An audio file read block by block as 32-bit float samples at the file's
// own rate, for the developer tools that analyse a file instead of the live
// output. Decoding is libsndfile's (WAV, AIFF, FLAC, Ogg and the other
// formats it was built with). The file comes from the command line, so it is
// opened by us first: a regular file of bounded size, checked on the opened
// descriptor, which is then handed to the decoder.
class AudioFile {
  public:
    static constexpr int kMaxChannels = 32;
    static constexpr double kMaxRate = 768000;

    // Opens and reads the header; absent with `error` set when the file is
    // not one we can read (missing, not a regular file, too large, not
    // sound, or without a single frame).
    static std::optional<AudioFile> open(const std::filesystem::path& path, std::string& error);

    double rate() const { return rate_; }
    int channels() const { return channels_; }
    // Whole frames (one sample per channel) in the file.
    int64_t frames() const { return frames_; }

    // Moves the read position to frame `f` (clamped to the file's frames).
    void seek(int64_t f);
    // Reads up to `maxFrames` frames from the read position into `out`, one
    // list per channel, each of the frames read. The count read: 0 at the
    // end, -1 on a read error (then `out` is left empty).
    int64_t read(int64_t maxFrames, std::vector<std::vector<float>>& out);

  private:
    struct Closer {
        void operator()(void* sf) const;
    };

    AudioFile() = default;

    // Declared before the decoder so the decoder lets go of the descriptor
    // before it is closed.
    BoundedFd fd_;
    std::unique_ptr<void, Closer> sf_;
    double rate_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    int64_t pos_ = 0;
    std::vector<float> buf_;
};

}  // namespace ovik::platform
