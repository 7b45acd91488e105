/*
 * Builds the list of trend effects once and returns the same list to every caller. Three adapters,
 * direct, heard and framed, fit scenes of different shapes to the one builder form that make
 * expects. Each builder runs once per frame and returns a function that is then called for each
 * sampled point. The order of the push_back calls is the order of the list.
 */
#include "effects/showcase/trend_effects.h"

#include <span>
#include <string>

#include "effects/showcase/trend_frame.h"
#include "effects/showcase/trend_scenes.h"

namespace ovik {

namespace {

using TrendFx::Aud;
using TrendFx::Lay;

// A scene that is a direct function of (t, x, y, g).
template <Rgb (*Scene)(double, double, double, const TransFx::G&)>
auto direct() {
    return [](double t, const Lay& l, const KeySlots&, const Aud*) {
        return [t, g = l.g](double x, double y, int64_t) { return Scene(t, x, y, g); };
    };
}

// A music scene: the snapshot is always there for an effect made with music.
template <Rgb (*Scene)(double, double, double, const TransFx::G&, const Aud&)>
auto heard() {
    return [](double t, const Lay& l, const KeySlots&, const Aud* aud) {
        // Only the audio pointer is captured. It stays valid because make keeps the snapshot alive
        // until the frame is painted. It is dereferenced unchecked, so these scenes must be
        // registered with music set to true.
        return [t, g = l.g, aud](double x, double y, int64_t) { return Scene(t, x, y, g, *aud); };
    };
}

// A frame scene: its per-frame work runs once, in the builder.
template <class Field, Field (*Make)(double, const TransFx::G&)>
auto framed() {
    return [](double t, const Lay& l, const KeySlots&, const Aud*) {
        return [f = Make(t, l.g)](double x, double y, int64_t) { return f(x, y); };
    };
}

std::vector<ReactiveEffect> build() {
    using namespace TrendFx;
    std::vector<ReactiveEffect> list;
    list.push_back(make("烈焰之眼", 8, true, false, heard<eye>()));
    list.push_back(make("放射频谱", 16, true, false, heard<rays>()));
    list.push_back(make("警灯", 8, false, false, direct<police>()));
    list.push_back(make("光球群", 12, false, false, framed<OrbsField, orbsFrame>()));
    list.push_back(make("积雪", 14, false, false, framed<SnowField, snowFrame>()));
    list.push_back(make("水彩晕染", 16, false, false, framed<WatercolorField, watercolorFrame>()));
    for (const FirePal& pal : firePals()) {
        // The span does not own the stops, and the effect keeps a copy of the span, so the
        // palettes behind firePals() have to outlive the list.
        const std::span<const Rgb> stops = pal.stops;
        list.push_back(make("烈焰·" + pal.name, 12, false, false,
                            [stops](double t, const Lay& l, const KeySlots&, const Aud*) {
                                return [t, g = l.g, stops](double x, double y, int64_t) {
                                    return flame(t, x, y, g, stops);
                                };
                            }));
    }
    list.push_back(make("重力弹球", 12, false, false, framed<BallsField, ballsFrame>()));
    list.push_back(make("时空隧道", 10, false, false, direct<tunnel>()));
    // The one effect here that asks for supersampling, which costs nine scene calls per key.
    list.push_back(make("合成波网格", 8, false, true, framed<SynthwaveField, synthwaveFrame>()));
    list.push_back(make("Lofi 慢调", 40, false, false, framed<LofiField, lofiFrame>()));
    return list;
}

}  // namespace

const std::vector<ReactiveEffect>& trendEffects() {
    static const std::vector<ReactiveEffect> list = build();
    return list;
}

}  // namespace ovik
