/*
 * Binds the showcase drawing code to the effect list: closed-form looks are called straight from
 * time and key position, while the two simulations go through simLook, which fetches the thread's
 * object and reads one key from its frame.
 */
#include "effects/showcase/extra_effects.h"

#include <algorithm>
#include <memory>
#include <span>

#include "boards/key_fit.h"
#include "effects/ambient_list.h"
#include "effects/music_builder.h"
#include "effects/showcase/extra_looks.h"
#include "effects/showcase/hourglass_sim.h"
#include "effects/showcase/life_sim.h"
#include "effects/showcase/scroll_text.h"

namespace ovik {

namespace {

// The colour of one key from this thread's simulation of type T, kept under
// `key`; the simulation steps and draws once per render time.
template <typename T>
AmbientFn simLook(const char* key) {
    // Only the pointer is captured, so the key text must outlive the list; string literals do.
    return [key](double t, const KeySlot& slot, double, double) {
        T& sim = FcGrid::sim<T>(key, [] { return std::make_unique<T>(); });
        return FcGrid::at(sim.frame(t), slot);
    };
}

}  // namespace

const std::vector<ReactiveEffect>& extraEffects() {
    using namespace ExtraCore;
    static const std::vector<ReactiveEffect> list = {
        amb("生命游戏", simLook<Life>("ovik.life")),
        amb("沙漏", simLook<Hourglass>("ovik.hourglass")),
        amb("超空间跃迁",
            [](double t, const KeySlot&, double x, double y) { return hyper(t, x, y); }),
        amb("融球", [](double t, const KeySlot&, double x, double y) { return meta(t, x, y); }),
        amb("滚动文字",
            [](double t, const KeySlot& key, double, double) { return scrollTextAt(t, key); }),
        mus("音乐水洼",
            [](const Music& m, double t, double x, double y, const KeySlot&) {
                // A negative count would become a huge size_t; clamped to 0 it gives an empty
                // span, leaving just the dim background and the treble rain.
                const auto n = std::clamp(m.beatCount, 0, Music::maxBeats);
                const std::span<const MusicBeat> beats(m.beats.data(), static_cast<size_t>(n));
                // puddles divides by the spread, so it must be above 0.
                return puddles(beats, m.treble, m.level, t, x, y, KeyFit::current().spread);
            }),
    };
    return list;
}

}  // namespace ovik
