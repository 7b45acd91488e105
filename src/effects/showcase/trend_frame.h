#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/transform.h"
#include "effects/music.h"
#include "effects/reactive_effect.h"
#include "effects/rgb.h"
#include "effects/showcase/trans_frame.h"

namespace ovik {

// The trend looks: large, soft animations over the whole keyboard (a flame
// eye, a radial spectrum, police lights, orbs, snow, watercolour, flames,
// bouncing balls, a tunnel, a synthwave sunset, a lofi colour field). Every
// scene is a pure function of a looping phase and of a point in key units (a
// key rectangle divided by the layout unit, about one key pitch; x to the
// right, y downwards); the only thing kept between frames is the layout cache.
namespace TrendFx {

inline constexpr double TAU = 6.283185307179586;
inline constexpr Rgb WH{1, 1, 1};

// An Oklab colour: lightness and the two opponent axes.
struct Lab {
    double L = 0, a = 0, b = 0;
};

// ---- numbers and colours (pure) ----

// x when it is at least lo, else lo; then at most hi. Not-a-number gives lo.
double clamp(double x, double lo = 0, double hi = 1);
// Smoothstep from a to b (a above b makes a falling edge); not-a-number gives 0.
double sm(double a, double b, double x);
// Smootherstep of x limited to 0..1.
double ss(double x);
double fract(double x);
// a modulo b in [0, b): a remainder that rounds up to b counts as 0.
double fm(double a, double b);
inline double sq(double x) {
    return x * x;
}
// e^(-a / b).
double g2(double a, double b);
// a + k b per channel.
Rgb add(const Rgb& a, const Rgb& b, double k = 1);
// Per-channel maximum, b on ties.
Rgb mx(const Rgb& a, const Rgb& b);
// c k per channel.
Rgb sc(const Rgb& c, double k);
using TransFx::mix;
// The sRGB transfer curve: decoding to linear light and encoding back.
double s2l(double x);
double l2s(double x);
// A ramp over equally spaced stops (at least two): x limited to 0..1
// (not-a-number counts as 0), 0 the first stop, 1 exactly the last.
Rgb ramp(std::span<const Rgb> stops, double x);
// sRGB to Oklab (the input is not limited first).
Lab toLab(const Rgb& c);
// Oklab to sRGB, each channel limited to 0..1.
Rgb fromLab(const Lab& lab);
// The weighted Oklab mean of the first three colours. k above 0 pushes the
// chroma back towards the weighted mean chroma (1 restores it fully), which
// keeps borders between opposite hues from going grey. All weights 0 is black.
Rgb labMix3(std::span<const Lab> labs, double w0, double w1, double w2, double k);

// ---- layout ----

// The layout of one key list: its box in key units, key-map units per key
// unit, and the signature it is cached under.
struct Lay {
    TransFx::G g;
    double unit = 1;
    int64_t sig = 0;
};

// A cheap signature of a key list: count, then each key's slot, left and top
// edge and height (in quarters, truncated), mixed with wrapping arithmetic.
// Widths do not enter it.
int64_t sig(const KeySlots& keys);
// The layout of a key list, found by its signature in a shared cache. The
// unit is the median key height times 1.03 (at least 1; 32.96 for no keys);
// the box spans the key edges (0..1 both ways for no keys). The cache is
// emptied when a new entry would make it hold more than 33.
Lay lay(const KeySlots& keys);
// How many layouts the cache holds now.
std::size_t layCount();

// ---- audio ----

// What a music scene reads of one frame's audio.
struct Aud {
    std::optional<Music> m;  // the analysed frame, when made from one
    double bass = 0, mid = 0, high = 0, kick = 0;

    // From an analysed (live or demo) frame.
    explicit Aud(const Music& music);
    // From plain numbers, at least 20: 16 band levels, then bass, mid, high
    // and kick.
    explicit Aud(std::span<const double> raw);

    // Band level i of 16 (0 lowest).
    double b(int i) const;

  private:
    std::vector<double> raw_;  // empty when made from a Music frame
};

// ---- the effect builder ----

// A per-frame point function seen through a plain pointer pair, so handing a
// scene's frame state to the key loop allocates nothing.
class PointRef {
  public:
    template <class F>
    explicit PointRef(const F& f)
        : obj_(&f), call_([](const void* o, double x, double y, int64_t slot) {
              return (*static_cast<const F*>(o))(x, y, slot);
          }) {}
    Rgb operator()(double x, double y, int64_t slot) const { return call_(obj_, x, y, slot); }

  private:
    const void* obj_;
    Rgb (*call_)(const void*, double, double, int64_t);
};

// What every frame of a trend effect starts from: the loop phase, the layout
// and, for a music effect, the audio snapshot.
struct FrameStart {
    double ph = 0;
    Lay lay;
    std::optional<Aud> aud;
};

// t modulo 100000 turned into the loop phase (a music effect ignores speed
// and reverse, staying on the music's clock), the layout, and for a music
// effect the eased audio frame for t.
FrameStart frameStart(double t, double speed, const KeySlots& keys, const Transform& transform,
                      double period, bool music);

// The frame of one point function over the keys: each key centre in key units,
// mirrored inside the box as the transform asks, every channel limited to 0..1
// (not-a-number 0). With `ss` each key is the mean of a 3 x 3 grid of samples
// a quarter of its size apart.
Frame paint(const KeySlots& keys, const Lay& layout, const Transform& transform, bool ss,
            PointRef f);

// An ambient trend effect. `build(phase, layout, keys, audio or nullptr)` runs
// once per frame and returns the point function of (x, y, slot) to an
// unclamped colour; every scene closes its loop at `period` seconds. `music`
// hands build the audio snapshot; `ss` supersamples every key.
template <class Build>
ReactiveEffect make(std::string name, double period, bool music, bool ss, Build build) {
    ReactiveEffect e;
    e.name = std::move(name);
    e.ambient = true;
    e.music = music;
    e.screen = false;
    e.renderT = [period, music, ss, build = std::move(build)](
                    double t, double speed, const KeySlots& keys, const Transform& tr) -> Frame {
        const FrameStart s = frameStart(t, speed, keys, tr, period, music);
        const auto f = build(s.ph, s.lay, keys, s.aud ? &*s.aud : nullptr);
        return paint(keys, s.lay, tr, ss, PointRef(f));
    };
    e.render = [rt = e.renderT](double t, const Presses&, const HeldSlots&, double speed,
                                const KeySlots& keys) { return rt(t, speed, keys, Transform{}); };
    return e;
}

}  // namespace TrendFx

}  // namespace ovik
