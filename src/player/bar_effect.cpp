/*
 * Turns a time, the recent presses and a speed into one bar height per keyboard column. An
 * effect's render function computes levels through cols(), which bounds them to 0..1, and
 * heights() scales these to whole steps. preview() then paints heights onto the keys as a frame,
 * and demo() runs the whole path with one made-up press. The effects here keep no state between
 * calls: apart from the music one, which reads the shared meter, the same inputs give the same
 * bars.
 */
#include "player/bar_effect.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/meters.h"
#include "effects/reactive_effect.h"

namespace ovik {

namespace {

// A held key keeps its column at full level and a released one decays from p.up, with up to two
// columns on either side following at 0.55 and 0.2. The strongest press wins instead of a sum. For
// example, 0.2 s after release at speed 1, a neighbouring column stands at exp(-0.7) * 0.55, about
// 0.27.
double pressedColumns(double t, const Presses& presses, double speed, int i) {
    static constexpr std::array<double, 3> w{1.0, 0.55, 0.2};
    double best = 0;
    for (const Press& p : presses) {
        const int d = std::abs(i - BarEffect::col(p.x));
        if (d > 2) continue;
        const double g = p.up ? std::exp(-3.5 * (t - *p.up) * speed) : 1.0;
        best = std::max(best, g * w[size_t(d)]);
    }
    return best;
}

// Timed from the press alone, so releasing the key changes nothing. The ring's radius grows by 22
// columns per unit of f while its strength falls linearly to zero at f = 1.2. At f = 0.25 the
// radius is 5.5, so a column 5 away gets 0.79 * exp(-0.125), about 0.70.
double shockwave(double t, const Presses& presses, double speed, int i) {
    double best = 0;
    for (const Press& p : presses) {
        const double f = (t - p.t) * speed;
        if (f > 1.2) continue;
        const int c = BarEffect::col(p.x);
        const double ring = std::abs(i - c) - 22 * f;
        double v = (1 - f / 1.2) * std::exp(-0.5 * ring * ring);
        // The struck column flashes as well, which makes v reach 2 at f = 0; cols() cuts that back
        // to 1.
        if (i == c) v += std::exp(-6 * f);
        best = std::max(best, v);
    }
    return best;
}

// The music entry must stay first, since musicBar() returns the front of this list.
std::vector<BarEffect> catalogue() {
    using P = const Presses&;
    std::vector<BarEffect> out;
    out.push_back({"音乐频谱", true, [](double t, P, double) {
                       // The 18 spectrum bands of the music frame, low to
                       // high: what plays on a keyboard, the demo groove in
                       // thumbnails and previews.
                       const Music m = AudioMeter::shared().read(t);
                       // The meter is read once per call, so all columns show the same moment;
                       // speed has no effect here.
                       return BarEffect::cols([&](int i) { return m.bands[size_t(i)]; });
                   }});
    out.push_back({"波浪", false, [](double t, P, double speed) {
                       const double tau = t * speed;
                       // The crest travels towards higher columns at 5 / 0.55, about 9 columns a
                       // second at speed 1.
                       return BarEffect::cols(
                           [&](int i) { return 0.5 + 0.5 * std::sin(0.55 * i - 5 * tau); });
                   }});
    out.push_back({"双波对撞", false, [](double t, P, double speed) {
                       const double tau = t * speed;
                       return BarEffect::cols([&](int i) {
                           return 0.9 * std::max(0.5 + 0.5 * std::sin(0.6 * i - 4 * tau),
                                                 0.5 + 0.5 * std::sin(0.6 * i + 4 * tau));
                       });
                   }});
    out.push_back({"中心扩散", false, [](double t, P, double speed) {
                       const double tau = t * speed;
                       return BarEffect::cols([&](int i) {
                           // 8.5 lies between the two middle columns of 18, so both halves mirror
                           // each other.
                           return 0.5 + 0.5 * std::sin(0.8 * std::abs(i - 8.5) - 6 * tau);
                       });
                   }});
    out.push_back({"扫描", false, [](double t, P, double speed) {
                       const double c = 8.5 + 8.5 * std::sin(2 * t * speed);
                       return BarEffect::cols(
                           [&](int i) { return std::exp(-(i - c) * (i - c) / 2.5); });
                   }});
    out.push_back({"心跳", false, [](double t, P, double speed) {
                       const double p = std::fmod(1.1 * t * speed, 1.0);
                       // Two narrow peaks per cycle, a full one at phase 0.08 and a weaker one at
                       // 0.26, give the double beat.
                       const double beat =
                           std::min(1.0, std::exp(-(p - 0.08) * (p - 0.08) / 0.002) +
                                             0.7 * std::exp(-(p - 0.26) * (p - 0.26) / 0.002));
                       return BarEffect::cols(
                           [&](int i) { return (1 - 0.65 * std::abs(i - 8.5) / 9) * beat; });
                   }});
    out.push_back({"弹跳雨", false, [](double t, P, double speed) {
                       const double tau = t * speed;
                       return BarEffect::cols([&](int i) {
                           // The whole part of phi numbers the bounce and picks its height, while
                           // the fraction is how far it has decayed. The random offset keeps
                           // columns from bouncing together.
                           const double phi = 10 * BarEffect::rnd(i, 7) + 2.2 * tau;
                           const double n = std::floor(phi);
                           return std::exp(-3.2 * (phi - n)) *
                                  (0.35 + 0.65 * BarEffect::rnd(i, int64_t(n)));
                       });
                   }});
    out.push_back(
        {"均衡器", false, [](double t, P, double speed) {
             const double tau = t * speed;
             return BarEffect::cols([&](int i) {
                 using B = BarEffect;
                 const double a = std::sin(6 * B::rnd(i, 2) + (3.1 + 4 * B::rnd(i, 1)) * tau);
                 const double b = std::sin(6 * B::rnd(i, 4) + (7 + 6 * B::rnd(i, 3)) * tau);
                 // The weighted sines span -1..1, so the first factor spans 0.1..1. Column 0
                 // therefore moves between 0.225 and 0.9, and column 17, tilted down, between 0.19
                 // and 0.55.
                 return (0.55 + 0.45 * (0.55 * a + 0.45 * b)) * (0.75 - 0.35 * i / 17.0) + 0.15;
             });
         }});
    out.push_back({"按键弹起(跟手)", false, [](double t, P presses, double speed) {
                       return BarEffect::cols(
                           [&](int i) { return pressedColumns(t, presses, speed, i); });
                   }});
    out.push_back({"按键冲击波", false, [](double t, P presses, double speed) {
                       return BarEffect::cols(
                           [&](int i) { return shockwave(t, presses, speed, i); });
                   }});
    out.push_back({"打字能量", false, [](double t, P presses, double speed) {
                       // Typing speed over the last 1.2 s of effect time, full
                       // at 7 presses a second.
                       const auto n = std::count_if(
                           presses.begin(), presses.end(),
                           [&](const Press& p) { return t - p.t >= 0 && t - p.t < 1.2; });
                       // The window is not scaled by speed. Four presses in it give 4 / 8.4, about
                       // 0.48, and nine are needed to reach the cap.
                       const double e = std::min(1.0, double(n) / 1.2 / 7);
                       const double tau = t * speed;
                       return BarEffect::cols([&](int i) {
                           return e * (0.75 + 0.25 * std::sin(0.9 * i + 9 * tau)) -
                                  0.15 * e * std::abs(i - 9) / 9.0;
                       });
                   }});
    return out;
}

}  // namespace

// Without a render function the result is empty, which preview() accepts and shows as a dark
// frame.
Bars BarEffect::heights(double t, const Presses& presses, double speed) const {
    Bars out;
    if (!render) return out;
    const std::vector<double> levels = render(t, presses, speed);
    out.reserve(levels.size());
    for (double v : levels) {
        const double h = std::round(double(kMaxHeight) * v);  // NaN fails both tests: 0
        out.push_back(uint8_t(h >= kMaxHeight ? kMaxHeight : (h > 0 ? h : 0)));
    }
    return out;
}

// The press is on the middle key of the list, not of the board, and is sampled 0.2 s after it
// began, so press-driven effects have something to show. At that age the shockwave's ring has a
// radius of 4.4 columns.
Frame BarEffect::demo(const KeySlots& keys) const {
    if (keys.empty()) return Frame(kFrameBytes, 0);
    const KeySlot& k = keys[keys.size() / 2];
    Press p;
    p.slot = k.slot;
    p.x = k.rect.midX();
    p.y = k.rect.midY();
    p.t = 1.1;
    p.hue = 0;
    return preview(heights(1.3, Presses{p}, 1.0), keys);
}

// Built once on first use and kept, so references into the list stay valid while the program runs.
const std::vector<BarEffect>& BarEffect::all() {
    static const std::vector<BarEffect> list = catalogue();
    return list;
}

const BarEffect& BarEffect::musicBar() {
    return all().front();
}

int BarEffect::col(double x) {
    const double c = x / 655.0 * kColumns;
    // Written as a negated test so that NaN also lands in column 0; converting NaN to int would be
    // undefined. With 18 columns, x = 100 gives 2.75 and so column 2.
    if (!(c > 0)) return 0;
    if (c >= kColumns - 1) return kColumns - 1;
    return int(c);
}

// A fixed hash, not a generator: the same pair gives the same value in 0..0.9999, so a column
// keeps its character from frame to frame. Unsigned arithmetic lets the products wrap harmlessly.
double BarEffect::rnd(int64_t a, int64_t b) {
    uint64_t h = (uint64_t(a) * 73856093u) ^ (uint64_t(b) * 19349663u);
    h ^= h >> 13;
    h *= 1540483477u;
    h ^= h >> 15;
    return double(h % 10000) / 10000.0;
}

std::vector<double> BarEffect::cols(const std::function<double(int)>& f) {
    std::vector<double> out(kColumns);
    for (int i = 0; i < kColumns; ++i) {
        const double v = f(i);
        out[size_t(i)] = v > 0 ? std::min(v, 1.0) : 0.0;  // not-a-number counts as 0
    }
    return out;
}

Frame BarEffect::preview(const Bars& heights, const KeySlots& keys) {
    Frame frame(kFrameBytes, 0);
    if (keys.empty()) return frame;
    double yMin = keys.front().rect.midY();
    double yMax = yMin;
    for (const KeySlot& k : keys) {
        yMin = std::min(yMin, k.rect.midY());
        yMax = std::max(yMax, k.rect.midY());
    }
    // Keys that all share one height leave no range to divide by, so the frame stays black.
    if (!(yMax - yMin > 0)) return frame;
    for (const KeySlot& k : keys) {
        if (k.slot < 0 || size_t(k.slot) >= kFrameSlots) continue;
        const int c = col(k.rect.midX());
        // Rows count from 0 at the largest y to 5 at the smallest, and a key lights once the bar
        // reaches row + 1. A key 40% of the way up is row 2 and needs a height of 3; height 0
        // lights nothing.
        const double row = std::round((yMax - k.rect.midY()) / (yMax - yMin) * 5);
        if (size_t(c) >= heights.size() || double(heights[size_t(c)]) < row + 1) continue;
        // Dividing by kColumns, not by the last index, keeps the hue below 1, so the last column
        // does not repeat the first one's colour.
        const Rgb rgb = ReactiveEffect::hsv(double(c) / kColumns, 1, 1);
        const size_t at = size_t(k.slot) * 3;
        frame[at] = uint8_t(std::clamp(rgb.r * 255, 0.0, 255.0));
        frame[at + 1] = uint8_t(std::clamp(rgb.g * 255, 0.0, 255.0));
        frame[at + 2] = uint8_t(std::clamp(rgb.b * 255, 0.0, 255.0));
    }
    return frame;
}

}  // namespace ovik
