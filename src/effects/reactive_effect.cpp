/*
 * Turns per-key colours into frames of bytes and holds colour arithmetic that effects share. Both
 * pack() overloads publish the key geometry, take a pooled frame and write three bytes per key, at
 * slot * 3. mixKeep() merges two contributions on one key before packing, while cover() weighs an
 * overlay pixel against its base.
 */
#include "effects/reactive_effect.h"

#include <algorithm>
#include <cmath>

#include "boards/frame_pool.h"
#include "boards/key_fit.h"
#include "boards/key_map.h"
#include "effects/color_routines.h"
#include "effects/option_store.h"
#include "effects/render_context.h"

namespace ovik {

namespace {

double maxOf(const Rgb& c) {
    return std::max({c.r, c.g, c.b});
}
double minOf(const Rgb& c) {
    return std::min({c.r, c.g, c.b});
}

}  // namespace

const std::set<std::string>& ReactiveEffect::premulNames() {
    static const std::set<std::string> names = {
        "涟漪",       "扩散", "扩散(小)", "光环",           "光环(随机色)",
        "彩虹冲击波", "双环", "菱形扩散", "菱形扩散(四圈)",
    };
    return names;
}

Frame ReactiveEffect::pack(const KeySlots& keys, const ColorFn& color) {
    // Comes before the loop, since colour functions run inside it and may read the published
    // geometry.
    KeyFit::use(keys);
    Frame frame = FramePool::take();
    for (const KeySlot& key : keys) {
        const Rgb c = color(key);
        // A slot outside the frame has nowhere to go.
        if (key.slot < 0 || key.slot >= static_cast<int64_t>(kFrameSlots)) continue;
        const size_t at = static_cast<size_t>(key.slot) * 3;
        frame[at] = channelByte(c.r);
        frame[at + 1] = channelByte(c.g);
        frame[at + 2] = channelByte(c.b);
    }
    return frame;
}

Frame ReactiveEffect::pack(const KeySlots& keys, const SlotColours& colours) {
    KeyFit::use(keys);
    Frame frame = FramePool::take();
    // A dark key would be written black over black: only lit keys are.
    for (const KeySlot& key : keys) {
        const Rgb* c = colours.find(key.slot);
        // Null also covers a slot outside the frame, so the index below needs no range test.
        if (c == nullptr) continue;
        const size_t at = static_cast<size_t>(key.slot) * 3;
        frame[at] = channelByte(c->r);
        frame[at + 1] = channelByte(c->g);
        frame[at + 2] = channelByte(c->b);
    }
    return frame;
}

double ReactiveEffect::cover(bool premul, double m) {
    // Without premultiplication, m = 0.1 hides 0.6 of the base, and anything from 1/6 up hides it
    // all.
    return premul ? m : std::min(6.0 * m, 1.0);
}

Rgb ReactiveEffect::mixKeep(const Rgb& a, const Rgb& b) {
    const double ma = maxOf(a), mb = maxOf(b);
    // These two exits also keep the divisions by ma and mb below away from zero.
    if (mb <= 1e-9) return a;
    if (ma <= 1e-9) return b;

    const double sa = (ma - minOf(a)) / ma;
    const double sb = (mb - minOf(b)) / mb;
    const double S = std::max(sa, sb);

    const double a4 = ma * ma * ma * ma, b4 = mb * mb * mb * mb;
    // Fourth powers favour the brighter side strongly: brightness 1 against 0.5 gives wb = 0.0625
    // / 1.0625, about 0.06.
    const double wb = b4 / (a4 + b4);
    const double wa = 1.0 - wb;
    // Both brought to full brightness, then blended by brightness.
    const Rgb n{wa * a.r / ma + wb * b.r / mb, wa * a.g / ma + wb * b.g / mb,
                wa * a.b / ma + wb * b.b / mb};
    const double V = std::max(ma, mb);
    const double M = maxOf(n), m = minOf(n);
    const double s = (M - m) / M;

    // Red (1, 0, 0) with white (1, 1, 1) blends to (1, 0.5, 0.5), so s = 0.5 and S = 1; S / s = 2
    // pushes the low channels back to 0 and the key stays red.
    if (s >= 1e-6) {
        // Keep the blend's hue; take saturation S and brightness V.
        auto ch = [&](double c) { return V * (M - (M - c) * S / s) / M; };
        return {ch(n.r), ch(n.g), ch(n.b)};
    }
    if (S < 1e-6) return {V, V, V};
    // Opposite hues cancelled out, as equal red and cyan do, leaving no hue to stretch; a wins a
    // tie.
    return ma >= mb ? a : b;
}

Rgb ReactiveEffect::hsv(double h, double s, double v) {
    return ovik::hsv(h, s, v);
}

bool ReactiveEffect::optOn(const EffectOpt& o) {
    return ovik::optOn(o);
}

std::string ReactiveEffect::optPrefix(const std::optional<std::string>& given) {
    if (given) return *given;
    if (const auto& own = RenderContext::optPrefix()) return *own;
    return "lights.";
}

bool ReactiveEffect::ownsColor(std::optional<std::string_view> name) {
    return ovik::ownsColor(name);
}

const Rect& ReactiveEffect::keyBox() {
    return KeyMap::keyBox();
}

namespace ExtraCore {

Rgb cmax(const Rgb& a, const Rgb& b) {
    auto pick = [](double x, double y) { return x <= y ? y : x; };
    return {pick(a.r, b.r), pick(a.g, b.g), pick(a.b, b.b)};
}

Rgb sc(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

double fmodP(double x, double m) {
    // fmod keeps the sign of x: -0.25 modulo 1 leaves -0.25, which becomes 0.75.
    const double r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

}  // namespace ExtraCore

}  // namespace ovik
