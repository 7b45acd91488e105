#include "effects/effect_clip.h"

#include <utility>

namespace ovik {

Effect::Effect(std::string clipName, std::string clipUrl, int64_t count,
               std::vector<double> frameDelays, Source source)
    : name(std::move(clipName)),
      url(std::move(clipUrl)),
      frameCount(count),
      delays(std::move(frameDelays)),
      source_(std::move(source)) {}

std::vector<Frame> Effect::sample(const Transform& transform, const KeySlots& keys,
                                  bool onlyFirst) const {
    if (source_) {
        std::vector<Frame> frames = source_(transform, keys, onlyFirst);
        if (onlyFirst && frames.size() > 1) frames.resize(1);
        return frames;
    }
    // Decoding the file at `url` (frames and delays through QImageReader,
    // sampled per key) lands with the GIF clip work; until then a clip
    // without a source has no frames, as an unreadable file would.
    return {};
}

}  // namespace ovik
