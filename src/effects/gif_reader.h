#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace ovik {

// One image of an animated GIF as a viewer shows it at that point of the
// animation: the whole logical screen, with what the earlier images left
// behind under it (by their disposal rules). RGBA, alpha 0 or 255, row 0 on
// top. Where nothing was ever drawn the picture is transparent.
struct GifPicture {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

// What a GIF file holds, read without decoding its pixels.
struct GifOutline {
    // Images whose descriptor could be read (a damaged tail ends the count).
    int64_t images = 0;
    // Display seconds of each image, in file order: the file's delay, or 0.05
    // when the image has none or one below 0.02 s (players show such frames at
    // that pace).
    std::vector<double> delays;
};

// Reads GIF files with giflib. Files are read whole into memory first; both
// calls are independent and may run on any thread at once.
class GifReader {
  public:
    // Pictures larger than this (in pixels of the logical screen) are not
    // read: a damaged or hostile header could otherwise ask for gigabytes.
    static constexpr int64_t kMaxPixels = int64_t{1} << 24;

    // The outline of a file; absent when the file cannot be read, is not a
    // GIF, is too large or holds no image.
    [[nodiscard]] static std::optional<GifOutline> outline(const std::filesystem::path& file);

    // Hands each of the first `limit` images of the file, composed, to
    // `each`, in file order. An image that cannot be decoded is not handed
    // on but still counts towards the limit; damage in the middle of the file
    // ends the walk there. False when the file cannot be opened as a GIF.
    using Each = std::function<void(const GifPicture& picture)>;
    [[nodiscard]] static bool decode(const std::filesystem::path& file, int64_t limit,
                                     const Each& each);

    // The display seconds of a frame whose file states `centiseconds`
    // (absent: no timing block at all).
    static double delayOf(std::optional<int64_t> centiseconds);
};

}  // namespace ovik
