// Key-press effects that carry something from frame to frame: a heat map of
// where the user types, paint that stays for seconds, a dye that floods the
// board and stays until the next flood, lines joining successive presses and
// the fireworks' afterglow. The memory lives in the rendering context
// (EffectMemory), one per board thread, so keyboards never mix their typing
// and a preview never disturbs a player.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "effects/effect_memory.h"
#include "effects/frame_afterglow.h"
#include "effects/press_bodies.h"
#include "effects/press_frame.h"
#include "effects/press_order.h"

namespace ovik {

using namespace pressfx;

namespace {

// Room reserved once per thread for the per-frame lists below: the key
// listener keeps four seconds of presses, far fewer than this.
constexpr size_t kPressRoom = 256;

// Seconds of effect time a flood front needs to cover the whole board: the
// front runs 520 units per second and 760 units cross the board.
constexpr double kFloodCover = 760.0 / 520.0;
// Flood age after which a rainbow press settles into the base: the cover
// time plus the turning time (760 / 520 + 0.9). The base hue is the press's
// hue plus the turn it makes meanwhile (0.9 s at 0.8 turns a second).
constexpr double kRainbowSettle = 2.3615384615384616;
constexpr double kRainbowTurn = 0.72;

// The newest press time of a list, if any.
std::optional<double> newest(const Presses& presses) {
    std::optional<double> top;
    for (const Press& p : presses) {
        if (!top || p.t > *top) top = p.t;
    }
    return top;
}

// One step of a flood memory: every press newer than the base whose front
// has run long enough becomes the base. Answers the presses still spreading
// (newer than the base), oldest first.
std::span<const Press> floodStep(FxMemory& mem, std::span<const Press> ordered, double t, double s,
                                 double settle, double hueShift) {
    for (const Press& p : ordered) {
        if (p.t > mem.baseT && (t - p.t) * s > settle) {
            mem.base = p.hue + hueShift;
            mem.baseT = p.t;
        }
    }
    const auto first = std::find_if(ordered.begin(), ordered.end(),
                                    [&](const Press& p) { return p.t > mem.baseT; });
    return ordered.subspan(static_cast<size_t>(first - ordered.begin()));
}

// ---------------------------------------------------------------- heat map

void heatStep(FxMemory& mem, double t, const Presses& presses, double s, const KeySlots& keys) {
    // Cooling, by the time since the previous frame (at most half a second,
    // nothing on the first frame or when the clock stepped back).
    const double dt = (mem.last != 0 && t - mem.last >= 0) ? std::min(t - mem.last, 0.5) : 0.0;
    const double k = std::exp(-0.18 * dt * s);
    for (double& h : mem.heat) {
        h *= k;
        if (h < 0.01) h = 0;
    }
    mem.last = t;

    // Heating: each new press warms its key and the keys around it.
    for (const Press& p : presses) {
        if (!(p.t > mem.seen)) continue;
        for (const KeySlot& key : keys) {
            if (key.slot < 0 || key.slot >= static_cast<int64_t>(kFrameSlots)) continue;
            const double d = distance(key, p);
            if (!(d < 60)) continue;
            mem.heat[static_cast<size_t>(key.slot)] +=
                key.slot == p.slot ? 0.3 : 0.1 * (1 - d / 60);
        }
    }
    if (const auto top = newest(presses)) mem.seen = std::max(mem.seen, *top);
}

Rgb heatColour(double m) {
    if (!(m >= 0.01)) return {};
    return hsv(0.66 - 0.66 * std::min(m, 1.0), 1, std::min(m + 0.2, 1.0));
}

// ---------------------------------------------------------------- paint

void paintStep(FxMemory& mem, double t, const Presses& presses, double s) {
    for (const Press& p : presses) {
        if (p.t > mem.seen) mem.blobs.push_back(PaintBlob{p.x, p.y, p.hue, p.t});
    }
    if (const auto top = newest(presses)) mem.seen = std::max(mem.seen, *top);
    std::erase_if(mem.blobs, [&](const PaintBlob& b) { return (t - b.t) * s > 8; });
    if (mem.blobs.size() > 60) {
        mem.blobs.erase(mem.blobs.begin(),
                        mem.blobs.begin() + static_cast<std::ptrdiff_t>(mem.blobs.size() - 60));
    }
}

// A blob prepared once per frame: its colour at its current fade and the
// width of its spot.
struct PaintSpot {
    double x, y;
    Rgb colour;    // hue at full saturation times the fade
    double width;  // the Gaussian's denominator
    double reach;  // beyond this exponent the blob cannot light a byte
};

Frame paintFrame(double t, std::span<const PaintBlob> blobs, double s, const KeySlots& keys) {
    StackList<PaintSpot, 64> spots;
    for (const PaintBlob& b : blobs) {
        const double age = (t - b.t) * s;
        const double fade = std::max(0.0, 1 - age / 8);
        // A blob pressed "after" t (a clock that lags the press) is a spot
        // that has not started to grow, not a negative width.
        const double grow = std::clamp(4 * age, 0.0, 1.0);
        // exp(-q) * fade below 1/255 cannot raise a byte of the channel
        // maximum above 0, so such terms are skipped.
        const double bright = 255 * fade;
        if (!(bright > 1)) continue;
        spots.push({b.x, b.y, scaled(hsv(b.hue, 1, 1), fade), 200 + 1800 * grow, std::log(bright)});
    }
    return packWith(keys, [&](const KeySlot& key) {
        Rgb colour;
        const double kx = key.rect.midX(), ky = key.rect.midY();
        for (const PaintSpot& sp : spots) {
            const double dx = kx - sp.x, dy = ky - sp.y;
            const double q = (dx * dx + dy * dy) / sp.width;
            if (q > sp.reach) continue;
            foldMax(colour, scaled(sp.colour, std::exp(-q)));
        }
        return colour;
    });
}

// ---------------------------------------------------------------- dye

Frame dyeFrame(double t, std::optional<double> base, std::span<const Press> spreading, double s,
               const KeySlots& keys) {
    struct Front {
        double x, y, hue, radius;
    };
    StackList<Front, kPressRoom> fronts;
    for (const Press& p : spreading) fronts.push({p.x, p.y, p.hue, (t - p.t) * s * 520});
    const double sp = boardSpread(keys);
    const double width = 500 * sp * sp;
    // A front below 1/255 cannot lift a byte of any channel it is the
    // maximum of, and stays below the 0.02 of the idle colour test.
    const double reach = std::log(255.0) * width;
    const Rgb idle{0.02, 0.02, 0.03};
    return packWith(keys, [&](const KeySlot& key) {
        double hue = base.value_or(0);
        bool covered = false;
        double edge = 0;
        const double kx = key.rect.midX(), ky = key.rect.midY();
        for (const Front& f : fronts) {
            const double d = std::hypot(kx - f.x, ky - f.y);
            if (f.radius > d) {
                hue = f.hue;
                covered = true;
            }
            const double q = (d - f.radius) * (d - f.radius);
            if (q < reach) edge = std::max(edge, std::exp(-q / width));
        }
        if (!base && !covered) {
            if (edge < 0.02) return idle;
            return Rgb{edge, edge, std::max(edge, 0.03)};
        }
        Rgb c = scaled(hsv(hue, 1, 1), 0.7);
        foldWhite(c, edge);
        return c;
    });
}

// ---------------------------------------------------------------- links

std::span<const PressPair> linkPairs(std::span<const Press> ordered, double t, double s) {
    thread_local std::vector<PressPair> pairs = [] {
        std::vector<PressPair> v;
        v.reserve(kPressRoom);
        return v;
    }();
    pairs.clear();
    for (size_t i = 1; i < ordered.size(); ++i) {
        const Press& a = ordered[i - 1];
        const Press& b = ordered[i];
        if (b.t - a.t < 1.5 && (t - b.t) * s < 1.2) pairs.push_back(PressPair{a, b});
    }
    return pairs;
}

}  // namespace

const ReactiveEffect& ReactiveEffect::e15() {
    static const ReactiveEffect e = keyPress(
        "烟花",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            Frame frame = fireworksFrame(t, presses, s, keys);
            // Only a board's own player keeps the light of earlier frames.
            if (EffectMemory::onBoardThread()) {
                Afterglow::fireworks().apply(frame, t, EffectMemory::here().fireworksGlow);
            }
            return frame;
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e23() {
    static const ReactiveEffect e = keyPress(
        "打字热力图",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            FxMemory& mem = EffectMemory::here().heat;
            heatStep(mem, t, presses, s, keys);
            return packWith(keys, [&](const KeySlot& key) {
                if (key.slot < 0 || key.slot >= static_cast<int64_t>(kFrameSlots)) return Rgb{};
                return heatColour(mem.heat[static_cast<size_t>(key.slot)]);
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e24() {
    static const ReactiveEffect e = keyPress(
        "涂鸦",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            FxMemory& mem = EffectMemory::here().paint;
            paintStep(mem, t, presses, s);
            return paintFrame(t, mem.blobs, s, keys);
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e25() {
    static const ReactiveEffect e = keyPress("染色", [](double t, const Presses& presses,
                                                        const HeldSlots&, double s,
                                                        const KeySlots& keys) {
        FxMemory& mem = EffectMemory::here().flood;
        const auto spreading = floodStep(mem, pressesInTimeOrder(presses), t, s, kFloodCover, 0);
        return dyeFrame(t, mem.base, spreading, s, keys);
    });
    return e;
}

const ReactiveEffect& ReactiveEffect::e25b() {
    static const ReactiveEffect e = keyPress(
        "彩虹染色",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            FxMemory& mem = EffectMemory::here().rainbowFlood;
            // The base is the hue at which keys behind the front stop
            // turning; it is not wrapped, the renderer wraps hues itself.
            const auto spreading =
                floodStep(mem, pressesInTimeOrder(presses), t, s, kRainbowSettle, kRainbowTurn);
            return rainbowDyeFrame(t, mem.base, spreading, s, keys);
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e27() {
    static const ReactiveEffect e = keyPress(
        "连线",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            return linksFrame(t, linkPairs(pressesInTimeOrder(presses), t, s), s, keys);
        });
    return e;
}

}  // namespace ovik
