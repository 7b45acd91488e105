#pragma once

#include <QColor>
#include <QImage>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace ovik {

// A picture for the speaker's single-colour 256 x 32 dot-matrix screen: one
// or more frames of dots (row 0 at the top, dot (x, y) at y * 256 + x) and
// the time each frame shows.
struct DotImage {
    static constexpr int w = 256;
    static constexpr int h = 32;
    static constexpr size_t dots = size_t(w) * h;
    static constexpr size_t pagedBytes = 1024;
    // GIFs give at most this many frames.
    static constexpr int maxFrames = 30;
    // A picture file larger than this is not read.
    static constexpr qint64 maxFileBytes = 32LL * 1024 * 1024;

    enum class Fit { fit = 0, fill = 1, stretch = 2 };
    using Gray = std::vector<float>;  // 0 black .. 1 white, per dot
    using Dots = std::vector<bool>;
    using Paged = std::array<uint8_t, pagedBytes>;

    struct Loaded {
        std::vector<Gray> frames;
        int delay = 200;
    };

    std::vector<Dots> frames;
    int delay = 200;

    // Reads a picture or GIF (its first 30 frames) from a regular file into
    // grey frames; none when it cannot be read or gives no frame.
    static std::optional<Loaded> load(const std::filesystem::path& file, Fit fit,
                                      bool alpha = false);
    // One decoded image drawn onto the screen's 256 x 32 and made grey.
    static Gray render(const QImage& image, Fit fit, bool alpha);
    // Dots from grey frames: lit at or above the threshold, after inverting
    // when asked, with Floyd-Steinberg error spreading when dithering.
    static DotImage make(const std::vector<Gray>& frames, int delay, bool dither, bool invert,
                         float threshold);
    // The upload form: four pages of eight rows, byte p * 256 + x holding
    // column x of rows 8p..8p+7, bit k the dot of row 8p + k.
    static Paged paged(const Dots& frame);
    // The frame (the last one for an index past the end) drawn 768 x 96 in
    // `color` on black, each dot a 2 x 2 square on a 3-point pitch.
    QImage preview(size_t frame, QColor color) const;
    // A mostly light picture: mean grey above one half.
    static bool looksLight(const Gray& frame);
};

}  // namespace ovik
