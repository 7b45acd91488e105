#include "effects/ambient_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>

#include "boards/centers.h"
#include "boards/frame_pool.h"
#include "boards/key_fit.h"
#include "effects/ambient_sets.h"
#include "effects/color_routines.h"
#include "effects/ecg_looks.h"
#include "effects/fc_looks.h"
#include "effects/fill_looks.h"
#include "effects/gif_looks.h"
#include "effects/heart_looks.h"
#include "effects/k99fx/k99_effects.h"
#include "effects/maker_looks.h"
#include "effects/music_ambient.h"
#include "effects/render_context.h"
#include "effects/screen_looks.h"
#include "effects/shape_looks.h"
#include "effects/showcase/extra_effects.h"
#include "effects/showcase/love_effects.h"
#include "effects/showcase/ref_effects.h"
#include "effects/showcase/trans_effects.h"
#include "effects/showcase/trend_effects.h"
#include "effects/static_looks.h"
#include "effects/vendor/fgg_effects.h"
#include "effects/vendor/ipi_effects.h"
#include "effects/vendor/jiangwan_looks.h"
#include "effects/vendor/marzel_effects.h"
#include "effects/wipe_looks.h"
#include "platform/threads/frame_path.h"

namespace ovik {

namespace {

// A list of effects the ambient catalogue joins.
using EffectList = const std::vector<ReactiveEffect>& (*)();

// The lists of the ambient catalogue, in catalogue order. Each list joins by
// one line at its place; the full order is
//   ambient1, ambient2, ambient3, ambientSpin, ambientGif, ambientBrands,
//   ambientShapes, ambientFill, ambientVivid, ambientStatic, ambientStaticFam,
//   ambientLoopWipe, ambientHeart, ambientEcg, ambientFc, ambientMusic,
//   fggMusic, fggAmbient, ipiEffects, jiangwanEffects, extraEffects,
//   k99Effects, screenEffects, refEffects, loveEffects, transEffects,
//   trendEffects, marzelEffects.
// Nothing is removed or reordered when they are joined; browsers group them
// elsewhere.
const std::vector<EffectList>& ambientLists() {
    static const std::vector<EffectList> lists = {
        ambient1,         ambient2,        ambient3,      ambientSpin,  ambientGif,
        ambientBrands,    ambientShapes,   ambientFill,   ambientVivid, ambientStatic,
        ambientStaticFam, ambientLoopWipe, ambientHeart,  ambientEcg,   ambientFc,
        ambientMusic,     fggMusic,        fggAmbient,    ipiEffects,   jiangwanEffects,
        extraEffects,     k99Effects,      screenEffects, refEffects,   loveEffects,
        transEffects,     trendEffects,    marzelEffects,
    };
    return lists;
}

// A key's centre as an ambient look sees it: 0..1 of the 655 x 240 canvas,
// mirrored as asked.
struct KeyPlace {
    double x, y;
};
KeyPlace placeOf(const KeySlot& key, const Transform& transform) {
    double x = key.rect.midX() / 655;
    double y = key.rect.midY() / 240;
    if (transform.flipH) x = 1 - x;
    if (transform.flipV) y = 1 - y;
    return {x, y};
}

bool inFrame(const KeySlot& key) {
    return key.slot >= 0 && key.slot < static_cast<int64_t>(kFrameSlots);
}

void put(Frame& frame, const KeySlot& key, const Rgb& c) {
    const size_t at = static_cast<size_t>(key.slot) * 3;
    frame[at] = ReactiveEffect::channelByte(c.r);
    frame[at + 1] = ReactiveEffect::channelByte(c.g);
    frame[at + 2] = ReactiveEffect::channelByte(c.b);
}

// ReactiveEffect::pack over an ambient colour function: every key in the
// function's colour (a later key on a slot wins), keys outside the frame
// skipped. The function keeps no state, so those are not asked at all.
Frame packAmbient(const AmbientFn& colour, double phase, const KeySlots& keys,
                  const Transform& transform) {
    KeyFit::use(keys);
    Frame frame = FramePool::take();
    for (const KeySlot& key : keys) {
        if (!inFrame(key)) continue;
        const KeyPlace p = placeOf(key, transform);
        put(frame, key, colour(phase, key, p.x, p.y));
    }
    return frame;
}

// Built twice, for processors with and without the wide registers, and
// picked once at load; every lane does the scalar sums, so both give the
// same bytes. ThreadSanitizer instruments the load-time picker, which then
// runs before the sanitizer is ready, so its builds keep the plain one, as
// do clang's (the fuzz builds), which takes no clones of a hot function.
#if defined(__SANITIZE_THREAD__) || !defined(__x86_64__) || defined(__clang__)
#define OVIK_HUE_CLONES
#else
#define OVIK_HUE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// Per sector, where red, green and blue come from among {1, 1 - f,
// 1 - (1 - f), 0}.
constexpr uint8_t kFrom[6][3] = {{0, 2, 3}, {1, 0, 3}, {3, 0, 2}, {3, 1, 0}, {2, 3, 0}, {0, 3, 1}};

// channelByte of a value in 0..1: a cut, with 1 mapped to 255.
inline uint8_t hueByte(double c) {
    const double v = c * 255.0;
    return v >= 255.0 ? uint8_t{255} : static_cast<uint8_t>(v);
}

// The colours hsv(h, 1, 1) of `n` hues onto their slots, in order (a later
// key on a slot wins). At full saturation and value hsv() gives, per sector,
// 1 for the leading channel, 0 for the trailing one and 1 - f or 1 - (1 - f)
// (f the fraction into the sector, 0..1) for the third, computed as it does.
// The arithmetic goes four hues at a time: each lane does the scalar sums
// (the floor as a cut and a step down, exact while a hue is below 2^31 in
// size; a batch with a larger one goes the scalar way).
OVIK_FRAME_PATH OVIK_HUE_CLONES void hueBytes(const double* hues, const int64_t* slots, size_t n,
                                              uint8_t* out) {
    using V4 = double __attribute__((vector_size(32)));
    using I4 = int32_t __attribute__((vector_size(16)));
    using M4 = int64_t __attribute__((vector_size(32)));
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        V4 h;
        std::memcpy(&h, hues + i, sizeof h);
        const V4 zero = {0, 0, 0, 0};
        const M4 finite = (h - h) == zero;  // false for infinities and NaN
        h = finite ? h : zero;
        const V4 big = {2147483647.0, 2147483647.0, 2147483647.0, 2147483647.0};
        const M4 small = (h < big) & (h > -big);
        if (!(small[0] && small[1] && small[2] && small[3])) break;
        const V4 t = __builtin_convertvector(__builtin_convertvector(h, I4), V4);
        const V4 one = {1, 1, 1, 1};
        const V4 fl = t > h ? t - one : t;
        const V4 six = {6, 6, 6, 6};
        const V4 h6 = (h - fl) * six;
        I4 sec = __builtin_convertvector(h6, I4);
        const I4 five = {5, 5, 5, 5};
        sec = sec < five ? sec : five;
        const V4 f = h6 - __builtin_convertvector(sec, V4);
        const V4 c255 = {255, 255, 255, 255};
        // hueByte: the values are at least 0, so a cut at 255 then a cut of
        // the fraction gives its byte.
        V4 v1 = (one - f) * c255;
        V4 v2 = (one - (one - f)) * c255;
        v1 = v1 >= c255 ? c255 : v1;
        v2 = v2 >= c255 ? c255 : v2;
        const I4 b1 = __builtin_convertvector(v1, I4);
        const I4 b2 = __builtin_convertvector(v2, I4);
        for (int k = 0; k < 4; ++k) {
            const uint8_t from[4] = {255, uint8_t(b1[k]), uint8_t(b2[k]), 0};
            uint8_t* px = out + static_cast<size_t>(slots[i + size_t(k)]) * 3;
            const uint8_t* pick = kFrom[sec[k]];
            px[0] = from[pick[0]];
            px[1] = from[pick[1]];
            px[2] = from[pick[2]];
        }
    }
    for (; i < n; ++i) {
        double h = hues[i];
        if (!std::isfinite(h)) h = 0;
        const double h6 = (h - std::floor(h)) * 6.0;
        const int sec = std::min(static_cast<int>(h6), 5);
        const double f = h6 - sec;
        const uint8_t from[4] = {255, hueByte(1 - f), hueByte(1 - (1 - f)), 0};
        uint8_t* px = out + static_cast<size_t>(slots[i]) * 3;
        px[0] = from[kFrom[sec][0]];
        px[1] = from[kFrom[sec][1]];
        px[2] = from[kFrom[sec][2]];
    }
}

// What packHue reads of a key in the frame: its unmirrored place and slot.
struct HuePlace {
    double x, y;
    int64_t slot;
};

// The places of the thread's own layout (RenderContext::layout()), in key
// order, keys outside the frame left out. A frame then reads these few
// words per key instead of each key's whole record with its name.
OVIK_FRAME_PATH const std::vector<HuePlace>* layoutPlaces(const KeySlots& keys) {
    if (&keys != RenderContext::layout()) return nullptr;
    thread_local std::vector<HuePlace> places;
    thread_local uint64_t madeFor = 0;
    const uint64_t gen = RenderContext::layoutGeneration();
    if (madeFor != gen) {
        places.clear();
        for (const KeySlot& key : keys) {
            if (!inFrame(key)) continue;
            const KeyPlace p = placeOf(key, Transform{});
            places.push_back({p.x, p.y, key.slot});
        }
        madeFor = gen;
    }
    return &places;
}

// packAmbient for the colour hsv(hue, 1, 1): the hues key by key (the field
// is a function of its own), then their colours a batch at a time.
OVIK_FRAME_PATH Frame packHue(HueField field, double phase, const KeySlots& keys,
                              const Transform& transform) {
    KeyFit::use(keys);
    Frame frame = FramePool::take();
    constexpr size_t kBatch = 64;
    double hues[kBatch];
    int64_t slots[kBatch];
    size_t n = 0;
    const auto add = [&](double x, double y, int64_t slot) {
        hues[n] = field(phase, x, y);
        slots[n] = slot;
        if (++n == kBatch) {
            hueBytes(hues, slots, n, frame.data());
            n = 0;
        }
    };
    if (const std::vector<HuePlace>* places = layoutPlaces(keys)) {
        for (const HuePlace& p : *places) {
            add(transform.flipH ? 1 - p.x : p.x, transform.flipV ? 1 - p.y : p.y, p.slot);
        }
    } else {
        for (const KeySlot& key : keys) {
            if (!inFrame(key)) continue;
            const KeyPlace p = placeOf(key, transform);
            add(p.x, p.y, key.slot);
        }
    }
    hueBytes(hues, slots, n, frame.data());
    return frame;
}

}  // namespace

const std::vector<ReactiveEffect>& ReactiveEffect::ambientAll() {
    static const std::vector<ReactiveEffect> all = [] {
        std::vector<ReactiveEffect> joined;
        for (EffectList list : ambientLists()) {
            const std::vector<ReactiveEffect>& part = list();
            joined.insert(joined.end(), part.begin(), part.end());
        }
        return joined;
    }();
    return all;
}

namespace {

constexpr double kPeriod = 100000.0;

// std::fmod(t, kPeriod), to the bit, without entering the library's general
// remainder, whose code every frame would otherwise fetch after its sleep
// (the players' time is the wall clock's, far past the period). Below 2^52:
// - the rounded quotient never reaches the next whole number: t is at least
//   one of its last places short of it, which is more than half a last place
//   of the quotient, the period being over 2^16;
// - so its whole part times the period is an exact integer at most |t|, and
//   t less it is exact (a multiple of t's last place below the period).
OVIK_FRAME_PATH double periodRemainder(double t) {
    const double size = std::fabs(t);
    if (size < kPeriod) return t;
    if (!(size < 0x1p52)) return std::fmod(t, kPeriod);  // also NaN and infinities
    const double r = t - std::trunc(t / kPeriod) * kPeriod;
    // A remainder of zero keeps the sign of t, as std::fmod's does.
    return r == 0 ? std::copysign(0.0, t) : r;
}

}  // namespace

OVIK_FRAME_PATH double ambientPhase(double t, double speed, bool reverse) {
    const double phase = periodRemainder(t) * speed;
    return reverse ? -phase : phase;
}

ReactiveEffect amb(std::string name, AmbientFn colour) {
    auto fn = std::make_shared<const AmbientFn>(std::move(colour));
    ReactiveEffect e;
    e.name = std::move(name);
    e.ambient = true;
    e.renderT = [fn](double t, double speed, const KeySlots& keys, const Transform& transform) {
        return packAmbient(*fn, ambientPhase(t, speed, transform.reverse), keys, transform);
    };
    e.render = [renderT = e.renderT](double t, const Presses&, const HeldSlots&, double speed,
                                     const KeySlots& keys) {
        return renderT(t, speed, keys, Transform{});
    };
    return e;
}

ReactiveEffect ambHue(std::string name, HueField field) {
    ReactiveEffect e;
    e.name = std::move(name);
    e.ambient = true;
    e.renderT = [field](double t, double speed, const KeySlots& keys, const Transform& transform) {
        return packHue(field, ambientPhase(t, speed, transform.reverse), keys, transform);
    };
    e.render = [field](double t, const Presses&, const HeldSlots&, double speed,
                       const KeySlots& keys) {
        return packHue(field, ambientPhase(t, speed, false), keys, Transform{});
    };
    return e;
}

Point inKeyBox(double x, double y) {
    const Rect& box = ReactiveEffect::keyBox();
    return {(x * 655 - box.x) / box.w, (y * 240 - box.y) / box.h};
}

AmbientFn duoColour(const Rgb& c1, const Rgb& c2, double floor) {
    return [c1, c2, floor](double t, const KeySlot&, double x, double) {
        // Two waves running across the board in opposite directions.
        const double w1 = (std::sin(7 * x - 1.4 * t) + 1) / 2;
        const double w2 = (std::sin(7 * x + 1.4 * t + 1) + 1) / 2;
        const double a = w1 * w1 * w1;
        const double b = w2 * w2 * w2;
        const double base = (1 - std::min(1.5 * std::max(a, b), 1.0)) * floor;
        const double u = w1 / (w1 + w2 + 0.000001);
        auto channel = [&](double v1, double v2) {
            return std::min(base * (v1 + (v2 - v1) * u) + v1 * b + v2 * a, 1.0);
        };
        return Rgb{channel(c1.r, c2.r), channel(c1.g, c2.g), channel(c1.b, c2.b)};
    };
}

ReactiveEffect duo(std::string name, const Rgb& c1, const Rgb& c2, double floor) {
    return amb(std::move(name), duoColour(c1, c2, floor));
}

AmbientFn loopFlowColour(const std::vector<std::string>& hexes) {
    return [stops = hsvStops(hexes)](double t, const KeySlot&, double x, double y) {
        const Point p = inKeyBox(x, y);
        return hgrad(stops, loopPos(p.x, p.y) + t / 2.95);
    };
}

ReactiveEffect loopFlow(std::string name, const std::vector<std::string>& hexes) {
    return amb(std::move(name), loopFlowColour(hexes));
}

AmbientFn ringColour(const std::string& name, const std::vector<std::string>& hexes, double twist) {
    std::string centre = Centers::key(name).value_or("旋转");
    return [centre = std::move(centre), stops = hsvStops(hexes), twist](double t, const KeySlot&,
                                                                        double x, double y) {
        // Read every call: the user may move the centre while the look plays.
        const Point c = Centers::get(centre);
        const Point p = inKeyBox(x, y);
        const double dx = (p.x - c.x) * 1.6;
        const double dy = p.y - c.y;
        return hgrad(stops, std::atan2(dy, dx) / (2 * std::numbers::pi) + t / 3.6 +
                                std::sqrt(dx * dx + dy * dy) * twist);
    };
}

ReactiveEffect ring(std::string name, const std::vector<std::string>& hexes, double twist) {
    AmbientFn colour = ringColour(name, hexes, twist);
    return amb(std::move(name), std::move(colour));
}

}  // namespace ovik
