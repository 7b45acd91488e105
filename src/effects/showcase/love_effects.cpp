#include "effects/showcase/love_effects.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "boards/key_fit.h"
#include "boards/key_map.h"
#include "effects/ambient_list.h"
#include "effects/color_routines.h"
#include "effects/frame_rules.h"
#include "effects/heart_looks.h"
#include "effects/render_routines.h"
#include "effects/showcase/trans_frame.h"

namespace ovik {

namespace LoveFx {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double KX = 2.7;  // heart-space distances weigh x more than y,
constexpr double KY = 2.0;  // so that round glows look round on the keys

double sq(double v) {
    return v * v;
}

// The showcase frame's limits and smoothsteps.
using TransFx::clamp;
using TransFx::ease;
using TransFx::sm;

double fmodP(double a, double b) {
    return ExtraCore::fmodP(a, b);
}

// The per-key random values: the integer hash of the slot (or a time step)
// and a small constant, 0..1.
double hash(int64_t a, int64_t b) {
    return keyHash(a, b);
}

Rgb add(const Rgb& a, const Rgb& b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
Rgb scale(const Rgb& c, double k) {
    return ExtraCore::sc(c, k);
}
Rgb cmax(const Rgb& a, const Rgb& b) {
    return ExtraCore::cmax(a, b);
}

// The three colours the sparks and twinkles of "心愿汇聚" come in.
const Rgb& sparkColour(double h) {
    static constexpr std::array<Rgb, 3> kColours = {PINK, GOLD, VIOLET};
    return kColours[static_cast<size_t>(std::clamp(static_cast<int>(2.999 * h), 0, 2))];
}

// The neon tube's gradient; the last stop repeats the first so that it wraps.
constexpr std::array<Rgb, 4> NEON = {{
    {1, 0.12, 0.55},
    {0.75, 0.2, 1},
    {0.15, 0.85, 1},
    {1, 0.12, 0.55},
}};

EcgPath buildEcgPath() {
    EcgPath path;
    auto baseline = [&path](double from, double to) {
        for (int i = 0;; ++i) {
            const double x = from + 0.06 * i;
            if (!(x < to)) break;
            path.pts.push_back({x, 0.09});
        }
    };
    // One heartbeat complex 1.776 wide: P wave, Q, R, S and T.
    static constexpr std::array<Point, 10> kKnots = {{{0, 0},
                                                      {0.6, 0.28},
                                                      {1.1, 0},
                                                      {1.6, 0},
                                                      {2, -0.5},
                                                      {2.5, 1.35},
                                                      {3, -0.55},
                                                      {3.4, 0},
                                                      {4.1, 0.3},
                                                      {4.8, 0}}};
    auto spike = [&path](double o) {
        for (size_t k = 1; k < kKnots.size(); ++k) {
            const Point& a = kKnots[k - 1];
            const Point& b = kKnots[k];
            for (int i = 0; i < 8; ++i) {
                const double m = i / 8.0;
                path.pts.push_back(
                    {o + 0.37 * (a.x + m * (b.x - a.x)), 0.09 + a.y + m * (b.y - a.y)});
            }
        }
    };
    baseline(-6, -3.25);
    spike(-3.25);
    baseline(-1.474, 1.45);
    spike(1.45);
    baseline(3.226, 6);

    path.s.reserve(path.pts.size());
    double run = 0;
    for (size_t i = 0; i < path.pts.size(); ++i) {
        if (i > 0) {
            run += std::hypot(KX * (path.pts[i].x - path.pts[i - 1].x),
                              KY * (path.pts[i].y - path.pts[i - 1].y));
        }
        path.s.push_back(run);
    }
    path.L = run;
    return path;
}

std::vector<Mover> buildMovers() {
    std::vector<Mover> out;
    const auto& heartCodes = KeyFit::finalHeartCodes();
    for (const KeySlot& key : KeyMap::k99()) {
        if (!heartCodes.count(key.code) && key.code != 230) continue;
        auto h = [&key](int64_t k) { return hash(key.slot, k); };
        const double cx = key.rect.midX(), cy = key.rect.midY();
        const double theta = 2 * kPi * h(6);
        Mover m;
        m.st = 1.4 + 1.4 * h(4);
        m.sx = 3.6 * std::cos(theta);
        m.sy = 1.6 * std::sin(theta) + 0.1;
        m.tx = ((cx - 353) + 0.05 * (cy - 129)) / 88;
        m.ty = (cy - 129) / (-64.24) + 0.25;
        m.bx = 1.1 * (h(7) - 0.5);
        m.by = h(8) - 0.5;
        m.c = sparkColour(h(1));
        out.push_back(m);
    }
    return out;
}

// Which slots draw the heart on a layout, and its tip. A board's key list is
// the same frame after frame, so each render thread keeps the answer for the
// last list it saw instead of building it anew for every frame.
struct HeartFigure {
    KeySlots keys;
    std::bitset<kFrameSlots> member;
    std::optional<int64_t> tip;
    bool valid = false;
};

const HeartFigure& heartFigure(const KeySlots& keys) {
    thread_local HeartFigure fig;
    if (!fig.valid || fig.keys != keys) {
        const KeyFit::Heart shape = KeyFit::heartShape(keys);
        fig.member.reset();
        for (const int64_t slot : shape.ledSlots) {
            if (slot >= 0 && slot < static_cast<int64_t>(kFrameSlots)) {
                fig.member.set(static_cast<size_t>(slot));
            }
        }
        fig.tip = shape.tip;
        fig.keys = keys;
        fig.valid = true;
    }
    return fig;
}

bool inFigure(const HeartFigure& fig, int64_t slot) {
    return slot >= 0 && slot < static_cast<int64_t>(kFrameSlots) &&
           fig.member.test(static_cast<size_t>(slot));
}

// Where a key lies against the heartbeat trace: its nearest point and the
// distance to it.
struct TraceNear {
    size_t at = 0;
    double f = 0;
};

TraceNear traceNear(const EcgPath& path, double X, double Y) {
    // Squared distances order the points the same way.
    double best = std::numeric_limits<double>::infinity();
    size_t at = 0;
    for (size_t i = 0; i < path.pts.size(); ++i) {
        const double d2 = sq(KX * (path.pts[i].x - X)) + sq(KY * (path.pts[i].y - Y));
        if (d2 < best) {
            best = d2;
            at = i;
        }
    }
    return {at, std::sqrt(best)};
}

// The trace search is most of the cost of "心电告白", yet its answer depends on
// the key's heart coordinates alone, which stay put frame after frame on one
// board. Each render thread keeps the answer per key of the list it last drew,
// with the coordinates it was found for, and searches again only for a key
// whose coordinates differ (another layout, a flip, a newly published fit).
struct TraceMemo {
    struct Entry {
        uint64_t X = 0, Y = 0;  // the coordinates' bits, so that only the same input matches
        TraceNear near;
        bool valid = false;
    };
    std::vector<Entry> keys;
};

TraceMemo& traceMemo() {
    thread_local TraceMemo memo;
    return memo;
}

TraceNear traceNearCached(TraceMemo& memo, size_t index, double X, double Y) {
    const uint64_t bx = std::bit_cast<uint64_t>(X), by = std::bit_cast<uint64_t>(Y);
    if (index >= memo.keys.size()) return traceNear(ecgPath(), X, Y);
    TraceMemo::Entry& e = memo.keys[index];
    if (!e.valid || e.X != bx || e.Y != by) {
        e.near = traceNear(ecgPath(), X, Y);
        e.X = bx;
        e.Y = by;
        e.valid = true;
    }
    return e.near;
}

// "心电告白" with the key's place against the trace already known.
Rgb ecgNear(double T, const P& p, const TraceNear& near) {
    const double t = fmodP(T, 6.5);
    const EcgPath& path = ecgPath();
    Rgb c;

    const double f = near.f;
    if (f < 0.75) {
        const double o = ease(t / 3.6) * (path.L + 4) - path.s[near.at];
        if (o > 0) {
            const double glow = std::exp(-sq(f / 0.55));
            const double trail = std::max(std::exp(-o / 5), 0.28) * (1 - sm(5.3, 6.4, t));
            const double head = std::exp(-sq(o / 0.8));
            const double a = std::max(head, trail) * glow;
            const double w = 0.8 * head;
            c = scale(Rgb{1, 0.08 + 0.84 * w, 0.28 + 0.67 * w}, a);
        }
    }

    const double tH = ecgHeartAt() * 3.6 / (path.L + 4);
    if (p.heartMember && t > tH) {
        const double d = t - tH;
        const double b = beat(d);
        const double flash = 0.6 * std::exp(-sq(d / 0.15));
        const double l = 0.3 * b + 0.5 * (1 - heartR(p.X, p.Y));
        const double a = (0.6 + 0.4 * b) * ease(d / 0.15) * (1 - sm(5.6, 6.4, t));
        const Rgb body = add(Rgb{1, 0.03 + 0.27 * l, 0.12 + 0.5 * l}, scale(WHITE, flash));
        c = cmax(c, scale(body, a));
    }
    return c;
}

}  // namespace

double beat(double x) {
    const double q = fmodP(x, 1.1);
    return std::max(std::exp(-sq((q - 0.06) / 0.06)), 0.7 * std::exp(-sq((q - 0.3) / 0.07)));
}

double angle(double X, double Y) {
    return std::fmod(std::atan2(X, Y - 0.2) / (2 * kPi) + 1, 1);
}

double r(double X, double Y, double ox, double s) {
    return heartR((X - ox) / s, (Y - 0.1) / s + 0.1);
}

const EcgPath& ecgPath() {
    static const EcgPath path = buildEcgPath();
    return path;
}

double ecgHeartAt() {
    static const double at = [] {
        const EcgPath& path = ecgPath();
        for (size_t i = 0; i < path.pts.size(); ++i) {
            if (path.pts[i].x >= 0) return path.s[i];
        }
        return path.s.empty() ? 0.0 : path.s.front();
    }();
    return at;
}

const std::vector<Mover>& movers() {
    static const std::vector<Mover> list = buildMovers();
    return list;
}

// Two bands sweep in from opposite corners, the outline is drawn from the tip
// up both sides, the heart fills from below and beats, sending rings out, and
// finally breaks up into sparkles.
Rgb confess(double T, const P& p) {
    const double t = fmodP(T, 7.5);
    const double hr = heartR(p.X, p.Y);
    Rgb c;
    if (t < 1.8) {
        const double s = 1.9 * t / 1.3 - 0.2;
        const double fade = 1 - sm(1.1, 1.8, t);
        const double band1 = std::exp(-sq((p.x + 0.6 * p.y - s) / 0.09)) * fade;
        const double band2 = std::exp(-sq(((1 - p.x) + 0.6 * (1 - p.y) - s) / 0.09)) * fade;
        c = cmax(c, scale(PINK, band1));
        c = cmax(c, scale(VIOLET, band2));
    }
    if (p.heartMember && t >= 1.3 && t < 6.3) {
        // The outline: d runs from 0 at the tip to 1 at the notch.
        const double u = sm(1.3, 2.7, t);
        const double d = 2 * std::abs(angle(p.X, p.Y) - 0.5);
        if (d <= u + 0.05) {
            const double k = t < 2.8 ? std::exp(-sq((d - u) / 0.1)) : 0;
            const double m = std::max(k, 0.55);
            c = cmax(c, scale(Rgb{1, 0.3 + 0.62 * k, 0.62 + 0.33 * k}, m));
        }
        // The fill rises from the tip to the top, then beats.
        const double v = clamp((p.Y + 1) / 2.25, 0, 1);
        const double w = sm(2.7, 3.5, t);
        const double b = t > 3.5 ? beat(t - 3.5) : 0;
        if (v <= w) {
            const Rgb body =
                add(add(RED, scale(Rgb{0, 0.05, 0.2}, 0.8 * v)), scale(PINK, 0.35 * b));
            c = cmax(c, scale(body, 0.72 + 0.28 * b));
        }
        if (w > 0 && w < 1 && std::abs(v - w) < 0.09) c = cmax(c, PINK);
    }
    if (hr >= 1 && t >= 3.5 && t < 6.6) {
        const double q = fmodP(t - 3.5, 1.1);
        const double a =
            std::max(0.0, 1 - q / 1.05) * std::exp(-sq((hr - 1 - 2.4 * q) / 0.2)) * 0.75;
        c = cmax(c, scale(PINK, a));
    }
    if (hr < 1 && t >= 6.3) {
        const double w = 0.7 * hash(p.slot, 3);
        const double e = clamp((t - 6.3 - (0.1 + w)) / 0.3, 0, 1);
        const double a =
            (0.6 + 0.4 * std::sin(6 * hash(p.slot, 9) + 30 * (t - 6.3))) * (1 - ease(e));
        const double F = hash(p.slot, 5);
        c = scale(Rgb{1, 0.03 + 0.27 * F, 0.12 + 0.5 * F}, a);
    }
    return c;
}

// A pen draws the heartbeat trace from left to right, leaving a fading trail;
// once it passes the middle of the heart the heart keys beat.
Rgb ecg(double T, const P& p) {
    return ecgNear(T, p, traceNear(ecgPath(), p.X, p.Y));
}

Rgb gather(double T, const P& p) {
    return gatherFrom(T, p, movers());
}

// Every key twinkles in its own colour, sparks fly in from an ellipse around
// the heart and land on the heart keys, a shine crosses the heart, and a
// rainbow ring leaves it.
Rgb gatherFrom(double T, const P& p, std::span<const Mover> sparks) {
    const double t = fmodP(T, 7.5);
    Rgb c;
    if (t < 2.4) {
        const double a = std::pow(std::max(0.0, std::sin(6 * hash(p.slot, 2) + 5 * t)), 6) *
                         ease(t / 0.4) * (1 - ease(t - 1.4));
        c = cmax(c, scale(sparkColour(hash(p.slot, 1)), a));
    }
    if (p.heartMember && t >= 1.4 && t < 5.6) {
        // The spark that lands nearest this key decides when and in what
        // colour it lights.
        double st = 2;
        Rgb col = PINK;
        double best = std::numeric_limits<double>::infinity();
        for (const Mover& m : sparks) {
            const double d = std::hypot(m.tx - p.X, m.ty - p.Y);
            if (d < best) {
                best = d;
                st = m.st;
                col = m.c;
            }
        }
        if (t >= st + 0.6) {
            const double sweep =
                t > 3.4 ? 0.7 * std::exp(-sq((2.7 * p.X - 1.6 * p.Y + 7 - 9 * (t - 3.4)) / 1.4))
                        : 0;
            const double n = std::max(0.5 * std::exp(-sq((t - st - 0.6) / 0.12)), sweep);
            const Rgb base = mix(col, ROSE, 0.6);
            const double f = 0.7 * sm(3.4, 3.6, t);
            c = cmax(c, add(mix(base, RED, f), scale(WHITE, n)));
        }
    }
    if (t >= 1.4 && t < 3.6) {
        for (const Mover& m : sparks) {
            const double q = (t - m.st) / 0.6;
            if (!(q > 0 && q < 1)) continue;
            const double e = 1 - std::pow(1 - q, 3);
            const double b = std::sin(kPi * q);
            const double px = m.sx + (m.tx - m.sx) * e + m.bx * b;
            const double py = m.sy + (m.ty - m.sy) * e + m.by * b;
            const double d = std::hypot(KX * (p.X - px), KY * (p.Y - py));
            if (d < 1.1) c = cmax(c, scale(m.c, std::exp(-sq(2 * d))));
        }
    }
    if (t >= 5.4) {
        const double u = t - 5.4;
        c = scale(c, 1 - ease(u / 0.4));
        const double hr = heartR(p.X, p.Y);
        const double ring = std::exp(-sq((hr - 3.2 * u) / 0.35)) * (1 - sm(1.2, 2.0, u));
        c = cmax(c, scale(hsv(0.9 + 0.12 * hr - 0.3 * u, 0.7, 1), ring));
    }
    return c;
}

// Two hearts glide in from the sides, merge into one pink-to-violet heart
// circled by two comets, and part again.
Rgb pair(double T, const P& p) {
    const double t = fmodP(T, 7.5);
    double d = 0;
    if (t < 2.8) {
        d = 5 * std::pow(1 - t / 2.8, 2.2);
    } else if (t >= 6) {
        d = 5 * std::pow(std::min((t - 6) / 1.4, 1.0), 2.2);
    }
    const double o = 1 - 0.45 * ease(d / 1.6);

    const double uL = r(p.X, p.Y, -d, o);
    const double uR = r(p.X, p.Y, d, o);
    const double v = clamp((p.X + 1.15) / 2.3, 0, 1);
    const Rgb M = mix(PINK, VIOLET, v);
    const Rgb B = mix(VIOLET, SKY, 0.5);

    Rgb c;
    const bool inL = uL < 1, inR = uR < 1;
    if (inL || inR) {
        const double E = 1 - ease(d / 1.2);
        const Rgb own = inL && inR ? mix(PINK, B, v) : inL ? PINK : B;
        c = mix(own, M, E);
    } else {
        // The hearts glow towards the outside while they are apart.
        const double f = d > 0.3 ? std::min((d - 0.3) / 0.6, 1.0) : 0;
        if (f > 0 && std::abs(p.Y - 0.1) < o * 0.45 / 0.55) {
            if (p.X < -d) c = cmax(c, scale(PINK, 0.45 * f * std::exp(-2.7 * (-d - p.X) / 2.2)));
            if (p.X > d) c = cmax(c, scale(B, 0.45 * f * std::exp(-2.7 * (p.X - d) / 2.2)));
        }
    }

    const double E2 = 1 - ease(clamp(d, 0, 1));
    c = mix(c, p.heartMember ? M : Rgb{}, E2);

    if (p.heartMember && t >= 2.8 && t < 6) {
        const double flash = std::exp(-sq(4 * (t - 2.85)));
        const double pulse = 0.85 + 0.15 * std::sin(3 * (t - 2.8));
        const Rgb base = scale(add(c, scale(PINK, 0.25 * flash)), pulse);
        const double a = angle(p.X, p.Y) - 0.35 * t;
        auto comet = [](double at) {
            return std::exp(-sq((0.5 - std::abs(fmodP(at, 1) - 0.5)) / 0.07));
        };
        const double S = std::max(comet(a), comet(a + 0.5)) * ease(2 * (t - 2.9)) *
                         ease((heartR(p.X, p.Y) - 0.3) / 0.4) * (1 - ease((t - 5.7) / 0.3));
        c = cmax(base, scale(mix(M, WHITE, 0.65), S));
    }
    return c;
}

// The heart keys as a neon tube: it stutters on, runs a colour gradient
// upwards, is crossed by a white sweep, glitches and flickers off.
Rgb neon(double T, const P& p) {
    if (!p.heartMember) return {};
    const double t = fmodP(T, 7);

    double power = 1;
    if (t < 1.3) {
        const auto k = static_cast<int64_t>(16 * t);
        power = hash(k, 1) > 0.4 || t > 1 ? ease((t - 0.25 * hash(p.slot, 4)) / 0.12) : 0.06;
    } else if (t > 6 && t < 6.55) {
        power = hash(static_cast<int64_t>(11 * t), 2) > 0.45 ? 1 : 0.05;
    } else if (t >= 6.55) {
        power = std::max(0.0, 1 - (t - 6.55) / 0.2);
    }

    const double q = 3 * fmodP(0.35 * (p.Y + 1) / 2.25 - 0.12 * t, 1);
    // A remainder that rounds up to the full turn stays on the last stretch.
    const int m = std::clamp(static_cast<int>(q), 0, 2);
    Rgb c = mix(NEON[static_cast<size_t>(m)], NEON[static_cast<size_t>(m) + 1], ease(q - m));

    if (t > 1.3 && t < 6) {
        const double yb = 0.5 * (1 - std::cos(kPi * (t - 1.3) / 2.2)) * 2.25 - 1;
        const double w = 0.45 * std::exp(-sq(2 * (p.Y - yb) / 0.8));
        c = add(c, scale(Rgb{WHITE.r - c.r, WHITE.g - c.g, WHITE.b - c.b}, w));
    }

    const auto k = static_cast<int64_t>(t / 0.7);
    const bool glitch = t > 1.4 && t < 5.8 && hash(p.slot, k) > 0.93 && fmodP(t, 0.7) < 0.12;
    const double factor = glitch ? 0.15 : 0.9 + 0.1 * std::sin(static_cast<double>(p.slot) + 9 * t);
    return scale(c, power * factor);
}

Rgb electricWake(double T, const P& p) {
    const double t = fmodP(T, 7);
    const double env = std::max(ease(t / 0.08) * (1 - ease((t - 1) / 0.3)),
                                ease((t - 6) / 0.12) * (1 - ease((t - 6.55) / 0.3)));
    if (!(env > 0)) return {};
    // A jagged line that jumps to a new shape twelve times a second.
    const double yc = 0.5 + 0.22 * std::sin(1.7 * std::floor(12 * t) + 10 * p.x);
    const double d = std::exp(-sq((p.y - yc) / 0.14));
    const double s = std::pow(std::max(0.0, std::sin(6 * hash(p.slot, 81) + 28 * t)), 5);
    const double a = (0.2 + 0.8 * d) * env * s;
    return scale(mix(VIOLET, WHITE, 0.5 * d), a);
}

ReactiveEffect amb(std::string name, Scene f) {
    const bool wake = name == "霓虹之心";
    const bool trace = f == &ecg;
    ReactiveEffect e;
    e.name = std::move(name);
    e.ambient = true;
    e.renderT = [f, wake, trace](double t, double speed, const KeySlots& keys,
                                 const Transform& tr) {
        TraceMemo* memo = nullptr;
        if (trace) {
            memo = &traceMemo();
            // Grows only for a longer key list than the thread has drawn yet.
            if (memo->keys.size() != keys.size()) memo->keys.resize(keys.size());
        }
        // Everything the key colour needs, so that the colour function holds
        // a single reference and stays within std::function's own storage.
        const struct {
            double T;
            const HeartFigure& fig;
            const Transform& tr;
            Scene f;
            bool wake;
            const KeySlots& keys;
            TraceMemo* memo;
        } pass{ambientPhase(t, speed, tr.reverse), heartFigure(keys), tr, f, wake, keys, memo};
        // heartXY reads the board's key fit, which pack publishes before it
        // asks for the first colour.
        return ReactiveEffect::pack(keys, [&pass](const KeySlot& key) {
            const HeartFigure& fig = pass.fig;
            const Transform& tr = pass.tr;
            P p;
            p.x = key.rect.midX() / 655;
            p.y = key.rect.midY() / 240;
            if (tr.flipH) p.x = 1 - p.x;
            if (tr.flipV) p.y = 1 - p.y;
            if (const auto h = heartXY(key)) {
                p.X = h->x;
                p.Y = h->y;
            }
            // The tip key sits where the outline starts, whatever the layout.
            if (fig.tip && key.slot == *fig.tip) {
                p.X = 0;
                p.Y = -0.9;
            }
            if (tr.flipH) p.X = -p.X;
            if (tr.flipV) p.Y = 0.2 - p.Y;
            p.slot = key.slot;
            p.heartMember = inFigure(fig, key.slot);
            Rgb c;
            if (pass.memo) {
                // pack hands out the list's own keys, in order.
                const auto index = static_cast<size_t>(&key - pass.keys.data());
                c = ecgNear(pass.T, p, traceNearCached(*pass.memo, index, p.X, p.Y));
            } else {
                c = pass.f(pass.T, p);
            }
            if (pass.wake) c = cmax(c, electricWake(pass.T, p));
            return Rgb{clamp(c.r, 0), clamp(c.g, 0), clamp(c.b, 0)};
        });
    };
    e.render = [renderT = e.renderT](double t, const Presses&, const HeldSlots&, double speed,
                                     const KeySlots& keys) {
        return renderT(t, speed, keys, Transform{});
    };
    return e;
}

}  // namespace LoveFx

const std::vector<ReactiveEffect>& loveEffects() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> v;
        v.push_back(LoveFx::amb("心动告白", LoveFx::confess));
        v.push_back(LoveFx::amb("心电告白", LoveFx::ecg));
        v.push_back(LoveFx::amb("心愿汇聚", LoveFx::gather));
        v.push_back(LoveFx::amb("双心相印", LoveFx::pair));
        v.push_back(LoveFx::amb("霓虹之心", LoveFx::neon));
        return v;
    }();
    return list;
}

}  // namespace ovik
