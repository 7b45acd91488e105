/*
 * Reshapes frames of three-byte pixels in place: brightness, saturation, the key ramp and a
 * background behind dark keys. baseLook() chooses a brightness and saturation pair and look()
 * applies such a pair, while rampAndBackground() ramps the keys before it fills them. The global
 * saturation is cached in atomics, so the frame path takes a lock only when nothing is cached or
 * the settings store has changed.
 */
#include "player/frame_shaping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/threads/frame_path.h"
#include "platform/files/settings.h"
#include "player/byte_math.h"

namespace ovik::shaping {

namespace {

// The cache uses not-a-number for "not read yet", and std::clamp would let it through, so it is
// turned into a real value first.
double clampSaturation(double v) {
    if (std::isnan(v)) return 0;
    return std::clamp(v, 0.0, 1.0);
}

// Adds `w` of the background to the pixel at byte position p.
inline void fillPixel(Frame& f, size_t p, const Rgb& c) {
    // The weight falls from 1 on a black pixel to 0 at half brightness. A strongest byte of 51
    // gives m = 0.2 and w = 0.6, so a background channel of 100 adds 60.
    const double m = std::max({f[p], f[p + 1], f[p + 2]}) / 255.0;
    if (2 * m >= 1) return;
    const double w = 1 - 2 * m;
    f[p] = roundByte(f[p] + w * c.r);
    f[p + 1] = roundByte(f[p + 1] + w * c.g);
    f[p + 2] = roundByte(f[p + 2] + w * c.b);
}

}  // namespace

OVIK_FRAME_PATH double BrightnessFade::at(double now) const {
    const double u = (now - fadeT0) / kFadeTime;
    if (u >= 1 || u < 0) return bright;
    // Eases in and out: from 0.2 to 1.0, a quarter of the way through gives 0.325 and half way
    // 0.6.
    return fadeFrom + (bright - fadeFrom) * u * u * (3 - 2 * u);
}

void BrightnessFade::fadeTo(double target, double now) {
    // Has to come first, because at() reads the two fields changed below. A fade redirected midway
    // thus goes on from the value showing, without a jump.
    fadeFrom = at(now);
    bright = target;
    fadeT0 = now;
}

void BrightnessFade::set(double value) {
    bright = value;
    // Ends any fade: at() then returns the value at once for every time from kFadeTime on.
    fadeT0 = 0;
}

OVIK_FRAME_PATH SaturationSetting& SaturationSetting::shared() {
    static SaturationSetting s;
    return s;
}

OVIK_FRAME_PATH double SaturationSetting::get() {
    const uint64_t store = platform::settingsInstalls();
    if (store == store_.load(std::memory_order_acquire)) {
        if (const double v = sat_.load(std::memory_order_acquire); !std::isnan(v)) return v;
    }
    std::lock_guard lock(satLock_);
    double v = sat_.load(std::memory_order_acquire);
    // Checked again under the lock, as another thread may have filled the cache while this one
    // waited.
    if (std::isnan(v) || store != store_.load(std::memory_order_acquire)) {
        v = clampSaturation(platform::settings().number(kKey, 1.0));
        sat_.store(v, std::memory_order_release);
        // Stored after the value, so a reader that sees the new store count cannot pick up the
        // saturation of the old store.
        store_.store(store, std::memory_order_release);
    }
    return v;
}

void SaturationSetting::set(double value) {
    const double v = std::isnan(value) ? 1.0 : std::clamp(value, 0.0, 1.0);
    {
        std::lock_guard lock(satLock_);
        sat_.store(v, std::memory_order_release);
    }
    platform::settings().set(kKey, v);
}

OVIK_FRAME_PATH double baseSat(const LookFields& f, double globalSat) {
    return f.satOverride ? *f.satOverride : globalSat;
}

OVIK_FRAME_PATH Look baseLook(const LookFields& f, double brightness, bool music,
                              double globalSat) {
    // The music pair replaces both values, so neither satOverride nor the global saturation counts
    // here.
    if (music && f.autoMusic && !f.musFollow) return {f.musBright, f.musSat};
    return {brightness, baseSat(f, globalSat)};
}

OVIK_FRAME_PATH std::optional<Rgb> musicBg(bool on, const LookFields& f) {
    if (!on) return std::nullopt;
    return f.autoMusic ? f.autoBg : f.baseBg;
}

void applyBrightness(Frame& frame, double factor) {
    for (size_t p = 0; p + 2 < frame.size(); p += 3) {
        // The strongest channel decides for the whole pixel, which keeps the hue: factor 2 turns
        // (200, 100, 50) into (255, 128, 64), not (255, 200, 100).
        const uint8_t m = std::max({frame[p], frame[p + 1], frame[p + 2]});
        // Black stays black at any factor, and the division by m below needs it above 0.
        if (m == 0) continue;
        if (factor * m >= 255) {
            // Capped: the strongest channel lands on 255 and the others keep
            // their ratio to it. Scaling by 255 / m in one division keeps
            // exact halves exact (100 of 200 becomes 127.5, so 128).
            frame[p] = roundByte(frame[p] * 255.0 / m);
            frame[p + 1] = roundByte(frame[p + 1] * 255.0 / m);
            frame[p + 2] = roundByte(frame[p + 2] * 255.0 / m);
        } else {
            frame[p] = roundByte(frame[p] * factor);
            frame[p + 1] = roundByte(frame[p + 1] * factor);
            frame[p + 2] = roundByte(frame[p + 2] * factor);
        }
    }
}

void applySaturation(Frame& frame, double factor) {
    for (size_t p = 0; p + 2 < frame.size(); p += 3) {
        const double r = frame[p], g = frame[p + 1], b = frame[p + 2];
        // The weights add up to 1, so greys do not change. At factor 0.5, (200, 100, 0) has y =
        // 118.5 and becomes (159, 109, 59).
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        frame[p] = roundByte(y + (r - y) * factor);
        frame[p + 1] = roundByte(y + (g - y) * factor);
        frame[p + 2] = roundByte(y + (b - y) * factor);
    }
}

void applyMusicBg(Frame& frame, const Rgb& color, const KeySlots* keys) {
    const size_t pixels = frame.size() / 3;
    // Without a key list every pixel is filled; with one, only slots that carry a key.
    if (keys == nullptr) {
        for (size_t s = 0; s < pixels; ++s) fillPixel(frame, s * 3, color);
        return;
    }
    // Two keys on one slot must not fill it twice. The marks are reused from
    // call to call, so a steady frame size allocates nothing.
    thread_local std::vector<uint8_t> seen;
    seen.assign(pixels, 0);
    for (const KeySlot& k : *keys) {
        // Tested before the cast, which would turn a negative slot into a huge index.
        if (k.slot < 0 || k.slot >= static_cast<int64_t>(pixels)) continue;
        const auto s = static_cast<size_t>(k.slot);
        if (seen[s]) continue;
        seen[s] = 1;
        fillPixel(frame, s * 3, color);
    }
}

// Matched by exact name, so renaming either effect would give it the ramp. Null counts as no
// match.
OVIK_FRAME_PATH bool noRamp(const ReactiveEffect* effect) {
    return effect != nullptr && (effect->name == "小蜜蜂" || effect->name == "小蜜蜂(互动)");
}

OVIK_FRAME_PATH void look(Frame& frame, double brightness, double saturation, bool mono) {
    // The order matters: saturation works on bytes already capped and rounded. `mono` skips the
    // saturation step alone.
    if (!isIdentity(brightness)) applyBrightness(frame, brightness);
    if (!isIdentity(saturation) && !mono) applySaturation(frame, saturation);
}

OVIK_FRAME_PATH void rampAndBackground(Frame& frame, const ReactiveEffect& effect,
                                       const RampFields& ramp, KeyRamp& state, double t,
                                       const LookFields& f, bool dimBase, const KeySlots& keys) {
    if (!effect.ambient && ramp.on && !noRamp(&effect)) {
        state.apply(frame, t, ramp.rise, ramp.fall);
    }
    // Filled after the ramp, so the ramp is handed the effect's own colours without the
    // background.
    if (effect.music || dimBase) {
        if (const std::optional<Rgb> bg = musicBg(true, f)) applyMusicBg(frame, *bg, &keys);
    }
}

}  // namespace ovik::shaping
