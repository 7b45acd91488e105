#include "player/clip_playback.h"

#include <algorithm>

namespace ovik {

size_t ClipPlayback::delayIndex(int64_t idx, size_t n, bool reverse) {
    // n > 0. A clip may list fewer delays than frames; stay inside the list.
    int64_t k = reverse ? int64_t(n) - 1 - idx : idx;
    k = std::clamp<int64_t>(k, 0, int64_t(n) - 1);
    return size_t(k);
}

int64_t ClipPlayback::advance(int64_t idx, double now, double speed, bool frozen,
                              const Effect& clip, bool reverse) {
    const int64_t count = int64_t(frames.size());
    if (idx < 0 || idx >= count) idx = 0;  // the frames changed since the snapshot
    if (!frozen) acc += (now - (lastTick == 0 ? now : lastTick)) * speed;
    lastTick = now;
    const size_t n = clip.delays.size();
    if (clip.frameCount == 1) {
        acc = 0;
    } else if (n > 0) {
        size_t k = delayIndex(idx, n, reverse);
        // A late step skips frames, but a bounded number: a clip of zero
        // delays or a step after a long stall must not hang the thread.
        for (int skips = 0; skips < kMaxSkips && acc >= clip.delays[k]; ++skips) {
            acc -= clip.delays[k];
            idx = (idx + 1) % count;
            k = delayIndex(idx, n, reverse);
        }
    }
    index = idx;
    return idx;
}

double ClipPlayback::blendTowards(int64_t idx, const Effect& clip, bool reverse,
                                  Frame& next) const {
    const size_t n = clip.delays.size();
    if (clip.frameCount == 1 || frames.size() < 2 || n == 0) return 0;
    const double d = clip.delays[delayIndex(idx, n, reverse)];
    if (!(d > 0)) return 0;
    double w = acc / d;
    if (!(w > 0.01)) return 0;
    if (w > 1) w = 1;
    const Frame& after = frames[size_t(idx + 1) % frames.size()];
    next.assign(after.begin(), after.end());
    return w;
}

void blendFrames(Frame& frame, const Frame& next, double w) {
    const size_t len = std::min(frame.size(), next.size());
    for (size_t i = 0; i < len; ++i) {
        frame[i] = uint8_t(double(next[i]) * w + double(frame[i]) * (1 - w));
    }
}

}  // namespace ovik
