#pragma once

#include <cstdint>
#include <functional>
#include <map>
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

    const std::string name;
    const std::string url;
    const int64_t frameCount;
    const std::vector<double> delays;

    // The clip's frames sampled onto `keys`, already mirrored and ordered for
    // the transform; empty when the clip cannot be read. May take long: it
    // runs on the calling thread.
    std::vector<Frame> sample(const Transform& transform, const KeySlots& keys,
                              bool onlyFirst) const;

    // The name users see: displayName of the clip's name.
    std::string title() const { return displayName(name); }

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

  private:
    const Source source_;
};

}  // namespace ovik
