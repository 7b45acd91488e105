#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/transform.h"

namespace ovik {

// A GIF clip mapped onto the keys. A reference type: players tell a clip
// apart from a newer one of the same name by its identity, so share it by
// pointer.
class Effect {
  public:
    // Produces the clip's frames for a transform and a board's keys: one
    // 384-byte frame per clip frame, or only the first when asked.
    using Source = std::function<std::vector<Frame>(const Transform& transform,
                                                    const KeySlots& keys, bool onlyFirst)>;

    // `delays` holds the seconds each frame shows, in clip order; `frameCount`
    // is 1 for a still picture. Without a source the frames come from the
    // file at `url`.
    Effect(std::string name, std::string url, int64_t frameCount, std::vector<double> delays,
           Source source = {});

    // The clip in a GIF file: its name is the file name without extension,
    // its frame count and delays those of the file (0.05 s for a frame that
    // states none or less than 0.02 s). Null when the file cannot be read as
    // a GIF or holds no image.
    static std::shared_ptr<const Effect> load(const std::filesystem::path& file);

    const std::string name;
    const std::string url;
    const int64_t frameCount;
    const std::vector<double> delays;

    // The clip's frames sampled onto `keys`, already mirrored and ordered for
    // the transform; empty when the clip cannot be read. Each key takes the
    // average of the picture around its centre; in clips named "wenmira-..."
    // (a drawn keyboard) it reads the spot where the drawing shows that key,
    // leaving out the drawing's own bright lines. May take long: it runs on
    // the calling thread.
    std::vector<Frame> sample(const Transform& transform, const KeySlots& keys,
                              bool onlyFirst) const;

    // The name users see: displayName of the clip's name.
    std::string title() const { return displayName(name); }

    // A still picture imported as a clip.
    bool isStatic() const { return frameCount == 1; }

    // Who made the clip: the text after "=" on the first line of
    // "credits.txt" beside the clip's file whose text before "=" is the
    // clip's name. Read from the file on every call; absent when the file or
    // such a line is missing.
    std::optional<std::string> credit() const;

    // The Chinese name of a clip file name (without extension): its words
    // ("-" separated, case folded, numbers dropped) looked up whole in
    // fixed(), else each in words() and joined without separator, else the
    // file name as it is; a leading "spin" or "swirl" becomes a lead joined by
    // " · ".
    static std::string displayName(const std::string& clip);
    // English clip words -> their Chinese renderings.
    static const std::map<std::string, std::string, std::less<>>& words();
    // Whole clip names (normalised words joined by "-") -> names of their own.
    static const std::map<std::string, std::string, std::less<>>& fixed();

    // The canvas clips are stretched over: the key-map space.
    static constexpr int64_t kCanvasW = 655;
    static constexpr int64_t kCanvasH = 240;

  private:
    // A key's place in the drawing of the "wenmira-" clips, in drawing units
    // (164 x 60): first and last column and the row's centre line.
    struct Span {
        double x0, x1, y;
    };
    // HID usage -> span, for the keys the drawing shows.
    static const std::map<int64_t, Span>& wenmiraKeys();
    // LED slot -> the canvas pixels (x0, x1, y0, y1, inclusive) that slot
    // samples in a "wenmira-" clip on a board with these keys.
    static std::map<int64_t, std::array<int64_t, 4>> wenmiraRegions(const KeySlots& keys,
                                                                    int64_t width, int64_t height);
    std::vector<Frame> sampleFile(const Transform& transform, const KeySlots& keys,
                                  bool onlyFirst) const;

    const Source source_;
};

}  // namespace ovik
