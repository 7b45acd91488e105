// Key-press renderers from the rainbow dye to the heart: a dye that turns
// through the rainbow, a dark ripple through a rainbow, lines between
// consecutive presses, diamond rings, two-way fronts, rising bubbles, petals
// and hearts. Each is a per-key colour function over the presses of one
// frame; the two that need more than the presses (the dye's base, the press
// pairs) get it from their render functions.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "effects/color_routines.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "effects/press_bodies.h"
#include "effects/press_frame.h"

namespace ovik {

using namespace pressfx;

namespace {

double sq(double v) {
    return v * v;
}

// How fast a dye front spreads (units per age unit), and for how long and how
// fast (turns per age unit) a key's hue keeps turning after it passed.
constexpr double kDyeSpeed = 520;
constexpr double kRainbowEmit = 0.9;
constexpr double kRainbowSpin = 0.8;

// The colour modes of the diamond rings ("lights.diamond.cmode").
enum class DiamondMode { rainbow, randomPerKey, sevenColours, chosen };

// The mode and, for the chosen-colour mode, the colour: read once per frame.
// Every ring colour is full brightness and saturation but the chosen one,
// which is as chosen.
struct DiamondLook {
    DiamondMode mode = DiamondMode::rainbow;
    ShapedColour chosen{Rgb{1, 1, 1}, 1, 1};

    static DiamondLook read() {
        DiamondLook look;
        const double m = optNum(oDiaMode());
        if (m == 1) look.mode = DiamondMode::randomPerKey;
        if (m == 2) look.mode = DiamondMode::sevenColours;
        if (m == 3) {
            look.mode = DiamondMode::chosen;
            look.chosen = shapeOf(optColor(oDiaColor()));
        }
        return look;
    }

    double saturation() const { return mode == DiamondMode::chosen ? chosen.saturation : 1; }
    double brightness() const { return mode == DiamondMode::chosen ? chosen.brightness : 1; }

    // The hue shape of a ring of press p turned on by `shift`, in the modes
    // where it is the same on every key: seven colours and the chosen one
    // (which never turns). The other two modes colour each key on its own.
    Rgb fixedShape(const Press& p, double shift) const {
        if (mode == DiamondMode::chosen) return chosen.shape;
        // Successive presses step through seven colours.
        const int64_t n = scaledTime(1, std::round(12 * p.hue));
        const int64_t i = ((n % 7) + 7) % 7;
        return hueShape(mod1(static_cast<double>(i) / 7 + shift));
    }
};

}  // namespace

Frame rainbowDyeFrame(double t, std::optional<double> base, std::span<const Press> spreading,
                      double s, const KeySlots& keys) {
    const double sp2 = sq(boardSpread(keys));
    return packWith(keys, [&](const KeySlot& key) {
        double hue = base.value_or(0);
        bool covered = base.has_value();
        double edge = 0;
        for (const Press& p : spreading) {
            const double age = pressAge(p, t, s);
            const double d = distance(key, p);
            const double R = kDyeSpeed * age;
            if (d < R) {
                // A later front that has reached the key wins; behind the
                // front the hue turns for a while, then settles.
                covered = true;
                hue = p.hue +
                      kRainbowSpin * std::min(std::max(age - d / kDyeSpeed, 0.0), kRainbowEmit);
            }
            edge = std::max(edge, std::exp(-sq(d - R) / (500 * sp2)));
        }
        if (!covered) {
            if (edge < 0.02) return Rgb{0.02, 0.02, 0.03};  // a faint blue-black
            return Rgb{edge, edge, std::max(edge, 0.03)};
        }
        Rgb colour = scaled(hsv(hue, 1, 1), 0.7);
        foldWhite(colour, edge);
        return colour;
    });
}

const ReactiveEffect& ReactiveEffect::e26() {
    static const ReactiveEffect e = keyPress(
        "暗涟漪",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const double phase = 0.12 * t * s;
            const double w = 1400 * sq(boardSpread(keys));
            StackList<Ring, LivePresses::kCapacity> rings;
            for (const LivePress& l : LivePresses(presses, t, s, 1.6)) {
                rings.push(Ring::of(*l.p, 400 * l.age, 1 - l.age / 1.6, w, w));
            }
            return packWith(keys, [&](const KeySlot& key) {
                const double kx = key.rect.midX(), ky = key.rect.midY();
                double m = 0;  // the strongest dark ring on this key
                for (const Ring& r : rings) {
                    const double d2 = r.dist2(kx, ky);
                    if (r.reaches(d2)) m = std::max(m, r.at(std::sqrt(d2)));
                }
                const Rgb base = hsv(0.7 * kx / 655 - phase, 1, 1);
                return scaled(base, 0.75 * (1 - 0.95 * m));
            });
        });
    return e;
}

Frame linksFrame(double t, std::span<const PressPair> pairs, double s, const KeySlots& keys) {
    // Per pair: the segment, how far it is drawn and how bright it still is.
    struct Link {
        double ax, ay, abx, aby, len2;
        double drawn;  // keys up to this share of the segment are lit
        double k;      // e^(-2.2 age) of the newer press
        double far2;   // squared distance from the line beyond which it is too faint
        double hueA, hueB;
    };
    StackList<Link, LivePresses::kCapacity> links;
    for (const PressPair& pair : pairs) {
        const Press& a = pair.a;
        const Press& b = pair.b;
        const double g = (t - b.t) * s;
        const double k = std::exp(-2.2 * g);
        const double q = faintLimit(k);
        if (q < 0) continue;
        const double abx = b.x - a.x, aby = b.y - a.y;
        // The line is drawn from a to b within a sixth of an age unit.
        links.push({a.x, a.y, abx, aby, std::max(abx * abx + aby * aby, 1.0),
                    6 * g >= 1 ? 1.0 : 6 * g, k, 300 * q, a.hue, b.hue});
    }
    return packWith(keys, [&](const KeySlot& key) {
        const double kx = key.rect.midX(), ky = key.rect.midY();
        Rgb colour;
        for (const Link& l : links) {
            // Where the key projects onto the segment from a to b.
            const double u = clamp01(((kx - l.ax) * l.abx + (ky - l.ay) * l.aby) / l.len2);
            if (!(l.drawn >= u)) continue;
            const double dist2 = sq(kx - l.ax - u * l.abx) + sq(ky - l.ay - u * l.aby);
            if (dist2 > l.far2) continue;
            const double k = std::exp(-dist2 / 300) * l.k;
            foldMax(colour, scaled(hsv(l.hueA + (l.hueB - l.hueA) * u, 0.85, 1), k));
        }
        return colour;
    });
}

namespace {

// The diamond rings of one press, N of them: ring j is
// k_j e^(-(Z - R_j)^2 / W) at Manhattan distance Z from the press, W = wIn
// inside it (Z < R_j) and wOut elsewhere. Each ring keeps the band of Z
// within which it reaches kFaint, and the press the band of all its rings.
// A ring slot left unset has an empty band and is never drawn.
template <size_t N>
struct DiamondPress {
    double x, y;    // the press centre
    double lo, hi;  // the band of all its rings
    const Press* p;
    int64_t seed;  // the press time in thousandths, which the random colours hash
    // Per ring: radius, crest, turn of hue, band, and the colour in the
    // modes where it is fixed per press.
    std::array<double, N> R, k, shift;
    std::array<double, N> ringLo, ringHi;
    std::array<Rgb, N> shape;

    static DiamondPress of(const Press& press) {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        DiamondPress d;
        d.x = press.x;
        d.y = press.y;
        d.lo = kInf;
        d.hi = -kInf;
        d.p = &press;
        d.seed = scaledTime(1000, press.t);
        d.R.fill(0);
        d.k.fill(0);
        d.shift.fill(0);
        d.ringLo.fill(kInf);
        d.ringHi.fill(-kInf);
        d.shape.fill(Rgb{});
        return d;
    }

    // Sets ring j, unless even its crest is too faint to count.
    void ring(size_t j, double radius, double crest, double turn, double wIn, double wOut,
              const DiamondLook& look) {
        const double q = faintLimit(crest);
        if (q < 0) return;
        R[j] = radius;
        k[j] = crest;
        shift[j] = turn;
        ringLo[j] = radius - std::sqrt(q * wIn);
        ringHi[j] = radius + std::sqrt(q * wOut);
        if (look.mode == DiamondMode::sevenColours || look.mode == DiamondMode::chosen) {
            shape[j] = look.fixedShape(*p, turn);
        }
        lo = std::min(lo, ringLo[j]);
        hi = std::max(hi, ringHi[j]);
    }
};

template <size_t N>
using DiamondList = StackList<DiamondPress<N>, LivePresses::kCapacity>;

constexpr size_t kMaxPresses = LivePresses::kCapacity;
static_assert(kMaxPresses <= 256, "the key loop keeps press indices in a byte");

// The keys coloured by the rings: each key folds every ring that reaches it
// into its colour with the hue-keeping mix, press after press and ring after
// ring. Per key this runs in passes: the presses whose band holds the key;
// their rings whose band holds it, with each ring's hue; every strength, so
// that the exps run as a loop of their own; then the fold. The first three
// passes count instead of branching: whether a ring reaches a key is a coin
// toss from key to key, and walking ring by ring, with a band test, an exp
// and a mix step each, paid for a mispredicted jump at a good share of the
// rings. The strengths and the order of the fold are those of the ring by
// ring walk, so the frames are the same.
template <size_t N, DiamondMode M>
Frame drawDiamonds(const KeySlots& keys, const DiamondList<N>& presses, const DiamondLook& look,
                   double wIn, double wOut) {
    const double gain = look.brightness();
    const double width[2] = {wOut, wIn};  // by whether the key lies inside the ring
    return packWith(keys, [&](const KeySlot& key) {
        const double kx = key.rect.midX(), ky = key.rect.midY();
        const int64_t slotSeed = M == DiamondMode::randomPerKey
                                     ? scaledTime(1000, static_cast<double>(key.slot) + 0.37)
                                     : 0;

        std::array<uint8_t, kMaxPresses> near;
        std::array<double, kMaxPresses> nearZ;
        size_t nearCount = 0;
        for (size_t i = 0; i < presses.size(); ++i) {
            const DiamondPress<N>& d = presses[i];
            const double Z = std::abs(kx - d.x) + std::abs(ky - d.y);
            near[nearCount] = static_cast<uint8_t>(i);
            nearZ[nearCount] = Z;
            nearCount += static_cast<size_t>((Z >= d.lo) & (Z <= d.hi));
        }

        std::array<uint16_t, kMaxPresses * N> ringAt;  // press index * N + ring
        std::array<double, kMaxPresses * N> ringZ, ringHue;
        size_t count = 0;
        for (size_t m = 0; m < nearCount; ++m) {
            const DiamondPress<N>& d = presses[near[m]];
            const double Z = nearZ[m];
            // The hue before the ring's turn.
            double hue = 0;
            if constexpr (M == DiamondMode::rainbow) hue = d.p->hue + Z / 2000;
            // hash01(p.t, slot + 0.37), its two halves worked out ahead.
            if constexpr (M == DiamondMode::randomPerKey) hue = keyHash(d.seed, slotSeed);
            for (size_t j = 0; j < N; ++j) {
                ringAt[count] = static_cast<uint16_t>(near[m] * N + j);
                ringZ[count] = Z;
                // A random hue plus its turn lies in 0...1.21, which hueShape
                // wraps as it is.
                ringHue[count] = hue + d.shift[j];
                count += static_cast<size_t>(int(Z >= d.ringLo[j]) & int(Z <= d.ringHi[j]));
            }
        }

        std::array<double, kMaxPresses * N> strength;
        for (size_t c = 0; c < count; ++c) {
            const DiamondPress<N>& d = presses[ringAt[c] / N];
            const size_t j = ringAt[c] % N;
            const double Z = ringZ[c];
            const double e = Z - d.R[j];
            strength[c] = gain * (d.k[j] * std::exp(-e * e / width[Z < d.R[j]]));
        }

        HueMix mix(look.saturation());
        for (size_t c = 0; c < count; ++c) {
            if (!mix.counts(strength[c])) continue;
            if constexpr (M == DiamondMode::rainbow || M == DiamondMode::randomPerKey) {
                mix.add(strength[c], hueShape(ringHue[c]));
            } else {
                mix.add(strength[c], presses[ringAt[c] / N].shape[ringAt[c] % N]);
            }
        }
        return mix.colour();
    });
}

template <size_t N>
Frame drawDiamonds(const KeySlots& keys, const DiamondList<N>& presses, const DiamondLook& look,
                   double wIn, double wOut) {
    switch (look.mode) {
        case DiamondMode::randomPerKey:
            return drawDiamonds<N, DiamondMode::randomPerKey>(keys, presses, look, wIn, wOut);
        case DiamondMode::sevenColours:
            return drawDiamonds<N, DiamondMode::sevenColours>(keys, presses, look, wIn, wOut);
        case DiamondMode::chosen:
            return drawDiamonds<N, DiamondMode::chosen>(keys, presses, look, wIn, wOut);
        case DiamondMode::rainbow:
            break;
    }
    return drawDiamonds<N, DiamondMode::rainbow>(keys, presses, look, wIn, wOut);
}

}  // namespace

const ReactiveEffect& ReactiveEffect::e28() {
    static const ReactiveEffect e = keyPress(
        "菱形扩散",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const DiamondLook look = DiamondLook::read();
            const double w = 600 * sq(boardSpread(keys));
            DiamondList<1> rings;
            for (const LivePress& l : LivePresses(presses, t, s, 1.3)) {
                DiamondPress<1> d = DiamondPress<1>::of(*l.p);
                d.ring(0, 450 * l.age, 1 - l.age / 1.3, 0, 6 * w, w, look);
                rings.push(d);
            }
            return drawDiamonds(keys, rings, look, 6 * w, w);
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e28b() {
    static const ReactiveEffect e = keyPress(
        "菱形扩散(四圈)",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const DiamondLook look = DiamondLook::read();
            const double sp2 = sq(boardSpread(keys));
            const double wIn = 3000 * sp2, wOut = 500 * sp2;
            // Four rings 0.13 apart, each a little weaker and a little
            // further round the hue circle.
            DiamondList<4> rings;
            for (const LivePress& l : LivePresses(presses, t, s, 1.7)) {
                const double fade = 1 - l.age / 1.7;
                DiamondPress<4> d = DiamondPress<4>::of(*l.p);
                for (int j = 0; j < 4; ++j) {
                    const double a = l.age - 0.13 * j;
                    if (a >= 0) {
                        d.ring(static_cast<size_t>(j), 450 * a, fade * (1 - 0.18 * j), 0.07 * j,
                               wIn, wOut, look);
                    }
                }
                rings.push(d);
            }
            return drawDiamonds(keys, rings, look, wIn, wOut);
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e29() {
    static const ReactiveEffect e = keyPress(
        "双向冲击",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            // Two vertical fronts leave the pressed column over all rows,
            // the column itself flashing: per press the front's place and
            // reach, the flash and the colour.
            struct Front {
                double x, R, fade, reach, flash;
                Rgb colour;
            };
            StackList<Front, LivePresses::kCapacity> fronts;
            for (const LivePress& l : LivePresses(presses, t, s, 1.3)) {
                const double fade = 1 - l.age / 1.3;
                const double q = faintLimit(fade);
                fronts.push({l.p->x, 520 * l.age, fade, q < 0 ? -1.0 : std::sqrt(800 * q),
                             std::exp(-6 * l.age), hsv(l.p->hue, 0.8, 1)});
            }
            return packWith(keys, [&](const KeySlot& key) {
                Rgb colour;
                for (const Front& f : fronts) {
                    const double dx = std::abs(key.rect.midX() - f.x);
                    const bool near = std::abs(dx - f.R) <= f.reach;
                    const bool flash = dx < 20;
                    if (!near && !flash) continue;
                    const double wave = near ? f.fade * std::exp(-sq(dx - f.R) / 800) : 0;
                    const double I = std::min(1.0, wave + (flash ? f.flash : 0));
                    foldMax(colour, scaled(f.colour, I));
                }
                return colour;
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e30() {
    static const ReactiveEffect e = keyPress(
        "气泡上浮",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            constexpr int kBubbles = 4;
            struct Bubble {
                double x, y, fade, hue, far2;
            };
            // Each press lets four bubbles go 0.15 apart; each drifts and
            // sways on its own and has its own cyan-to-blue hue.
            StackList<Bubble, LivePresses::kCapacity * kBubbles> bubbles;
            for (const LivePress& l : LivePresses(presses, t, s, 2.4)) {
                const Press& p = *l.p;
                const int64_t q = scaledTime(1000, p.t);
                for (int j = 0; j < kBubbles; ++j) {
                    const double a = l.age - 0.15 * j;
                    if (a < 0) continue;
                    const double fade = std::max(0.0, 1 - a / 2.2);
                    const double limit = faintLimit(fade);
                    if (limit < 0) continue;
                    bubbles.push({p.x + 70 * (keyHash(j, q) - 0.5) + 12 * std::sin(2 * j + 5 * a),
                                  p.y - (110 + 70 * keyHash(j, q + 1)) * a, fade,
                                  0.48 + 0.14 * keyHash(j, q + 2), 420 * limit});
                }
            }
            return packWith(keys, [&](const KeySlot& key) {
                double best = 0, hue = 0.5;
                for (const Bubble& b : bubbles) {
                    const double r2 = sq(key.rect.midX() - b.x) + sq(key.rect.midY() - b.y);
                    if (r2 > b.far2) continue;
                    const double v = std::exp(-r2 / 420) * b.fade;
                    if (v > best) {
                        best = v;
                        hue = b.hue;
                    }
                }
                return scaled(hsv(hue, 0.55, 1), best);
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e31() {
    static const ReactiveEffect e = keyPress(
        "花瓣",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const LivePresses live(presses, t, s, 1.3);
            return packWith(keys, [&](const KeySlot& key) {
                constexpr Rgb kWarmWhite{1, 0.95, 0.85};
                Rgb colour;
                for (const LivePress& l : live) {
                    const double dx = key.rect.midX() - l.p->x;
                    const double dy = key.rect.midY() - l.p->y;
                    // The flower opens to 95 units in the first 0.29.
                    const double R = 95 * std::min(3.5 * l.age, 1.0);
                    const double d2 = dx * dx + dy * dy;
                    if (d2 >= sq(R + 18)) continue;  // beyond the longest petal
                    const double d = std::sqrt(d2);
                    const double v =
                        R * (0.35 + 0.65 * std::abs(std::cos(2.5 * std::atan2(dy, dx) + l.age)));
                    if (d >= v + 18) continue;
                    const double w = d < v ? 1 : 1 - (d - v) / 18;
                    const double L = (1 - l.age / 1.3) * w;
                    // A warm white centre turning into the press colour.
                    const double k = std::min(d / 40, 1.0);
                    const Rgb c = hsv(l.p->hue, 0.9, 1);
                    const Rgb mix{kWarmWhite.r + k * (c.r - kWarmWhite.r),
                                  kWarmWhite.g + k * (c.g - kWarmWhite.g),
                                  kWarmWhite.b + k * (c.b - kWarmWhite.b)};
                    foldMax(colour, scaled(mix, L));
                }
                return colour;
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e32() {
    static const ReactiveEffect e = keyPress(
        "爱心",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const LivePresses live(presses, t, s, 1.2);
            return packWith(keys, [&](const KeySlot& key) {
                Rgb colour;
                for (const LivePress& l : live) {
                    // The heart curve (x² + y² - 1)³ = x² y³ at scale S.
                    const double S = 30 + 70 * l.age;
                    const double hx = (key.rect.midX() - l.p->x) / S;
                    const double Y = 0.25 - (key.rect.midY() - l.p->y) / S;
                    const double r = hx * hx + Y * Y - 1;
                    const double f = r * r * r - hx * hx * Y * Y * Y;
                    if (!(f < 0.05)) continue;
                    const double I = (1 - l.age / 1.2) * (f < 0 ? 1 : 1 - f / 0.05);
                    foldMax(colour, Rgb{I, 0.15 * I, 0.45 * I});
                }
                return colour;
            });
        });
    return e;
}

}  // namespace ovik
