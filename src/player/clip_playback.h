#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "boards/frame_link.h"
#include "boards/transform.h"
#include "effects/effect_clip.h"

namespace ovik {

// The GIF clip a player shows: its frames once read, where it stands in
// them, and the reading under way. A value: the player keeps one, guarded by
// its `lock`; the reading job fills it in under that lock.
struct ClipPlayback {
    // Clip frames a late step may skip at most.
    static constexpr int kMaxSkips = 400;

    std::vector<Frame> frames;  // sampled onto the keys; empty until read
    int64_t index = 0;          // the frame shown
    double acc = 0;             // clip time since the frame shown began
    double lastTick = 0;        // when the clip last advanced; 0: it starts afresh
    bool loading = false;       // a clip plays and its frames are not there yet
    // The clip being read for `frames` and its transform; null when none is.
    // `readFailed` tells that this reading ended with nothing to show.
    std::shared_ptr<const Effect> reading;
    Transform readingTransform;
    bool readFailed = false;

    // The clip's timing starts over (after a freeze, a hold or an idle pause).
    void restartTiming() {
        acc = 0;
        lastTick = 0;
    }
    // Moves on from frame `idx` by the clip time since the last tick, `speed`
    // times the wall time unless `frozen`; frames is not empty. Returns the
    // frame to show, also kept in `index`.
    int64_t advance(int64_t idx, double now, double speed, bool frozen, const Effect& clip,
                    bool reverse);
    // Where frame `idx` blends towards the next one: its weight (0: no blend),
    // with the next frame copied into `next`.
    double blendTowards(int64_t idx, const Effect& clip, bool reverse, Frame& next) const;

    // The delay of frame `idx` among `n` > 0 delays, played backwards when
    // `reverse`; a clip may list fewer delays than frames.
    static size_t delayIndex(int64_t idx, size_t n, bool reverse);
};

// Mixes `next` into `frame` by weight `w` (0..1), bytes cut to their integer part.
void blendFrames(Frame& frame, const Frame& next, double w);

}  // namespace ovik
