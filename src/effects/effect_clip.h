#pragma once

#include <cstdint>
#include <functional>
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

  private:
    const Source source_;
};

}  // namespace ovik
