/*
 * Turns a show definition into a timed plan, and a time in that plan into the segment playing, the
 * one coming in and the progress of the blend. makePlan() settles segment order, transitions and
 * start times, state() looks a time up in them, and trans() mixes a single key from the transition
 * number and progress state() returns. Nothing here keeps state between calls except the caller's
 * Rng, so the same definition, generator state and arguments give the same plan.
 */
#include "light_show/show_def.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

namespace ovik {

namespace {

std::vector<std::string> allTransIds() {
    std::vector<std::string> ids;
    for (const auto& t : ShowCore::transInfo) ids.emplace_back(t.id);
    return ids;
}

std::string f3(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// Stays in 0 to 1 for negative input too: -0.25 gives 0.75.
double frac(double z) {
    return z - std::floor(z);
}

}  // namespace

ShowDef::ShowDef() : trans(allTransIds()) {}

double ShowDef::dur(size_t i) const {
    if (every) return *every;
    return i < segs.size() ? segs[i].sec : 0;
}

double ShowDef::total() const {
    double t = 0;
    for (size_t i = 0; i < segs.size(); ++i) t += dur(i);
    return t;
}

// Effect names are left out, so swapping one effect for another keeps the signature. Lengths go
// through dur(), so with `every` set the segments' own seconds don't count either.
std::string ShowDef::planSig() const {
    std::string s;
    for (size_t i = 0; i < segs.size(); ++i) {
        if (i) s += ",";
        s += f3(dur(i));
    }
    s += "|";
    for (size_t i = 0; i < trans.size(); ++i) {
        if (i) s += ",";
        s += trans[i];
    }
    s += "|" + f3(trSec) + "|";
    s += std::string(loop ? "true" : "false") + (shuffle ? "true" : "false");
    s += "|" + std::string(fixed ? "true" : "false") + trFixed;
    return s;
}

bool ShowDef::sameContent(const ShowDef& other) const {
    return ShowCore::toJSON({clone()}) == ShowCore::toJSON({other.clone()});
}

namespace ShowCore {

// The position in this table is the transition's number in plans and in the switch of trans(), and
// enabled() falls back on these positions, so reordering rows means changing both.
const std::array<TransInfo, 8> transInfo{{
    {"fade", "淡入淡出", "整块慢慢从前一个换成后一个"},
    {"wipe", "光刃横扫", "一道白光从左扫到右，扫过的地方换成新灯效"},
    {"iris", "中心绽开", "从键盘中心一圈圈开出新灯效"},
    {"dissolve", "像素溶解", "一颗颗键随机翻面换成新灯效"},
    {"ripple", "空格涟漪", "从空格荡起一圈白色涟漪，涟漪过后是新灯效"},
    {"flash", "闪白切换", "全板亮成白光，再从白光里浮出新灯效"},
    {"blinds", "百叶翻页", "从上到下一排排翻过去"},
    {"spin", "雷达扫过", "像雷达一样从 12 点顺时针扫一圈"},
}};

std::string withDecimal(double v) {
    std::ostringstream s;
    s << v;
    std::string t = s.str();
    // The letters let exponents, inf and nan through unchanged: 1e+06 gets no ".0".
    if (t.find_first_of(".eEni") == std::string::npos) t += ".0";
    return t;
}

double clampSec(double x) {
    // Only finite values reach the rounding to half seconds, where 7.3 becomes 7.5.
    if (!std::isfinite(x)) return 10;
    return std::min(std::max(std::round(x * 2) / 2, minSec), maxSec);
}

double clampEvery(double x) {
    if (!std::isfinite(x)) return defEvery;
    return std::min(std::max(std::round(x), minEvery), maxEvery);
}

// Large values snap to multiples of bigStep: 62 goes up to 65 and down to 60. At exactly 60 the
// step up is big and the step down small, hence >= in one branch and > in the other.
double nudge(double v, bool up, double small, double lo, double hi) {
    double r;
    if (up) {
        r = v >= bigFrom ? std::floor(v / bigStep) * bigStep + bigStep : v + small;
    } else {
        r = v > bigFrom ? std::ceil(v / bigStep) * bigStep - bigStep : v - small;
    }
    if (std::isnan(r) || r < lo) r = lo;
    return std::min(r, hi);
}

int transIndex(const std::string& id) {
    for (size_t i = 0; i < transInfo.size(); ++i) {
        if (id == transInfo[i].id) return int(i);
    }
    return -1;
}

double clamp(double v, double lo, double hi) {
    if (std::isnan(v) || v < lo) v = lo;
    return std::min(v, hi);
}

// The edges may come reversed: with a > b the curve falls, which gives weight 1 behind a moving
// front and 0 ahead of it. Equal edges make a hard step, and 0/0 counts as 0.
double sm(double a, double b, double x) {
    double t = (x - a) / (b - a);
    t = std::isnan(t) ? 0 : std::min(std::max(t, 0.0), 1.0);
    return t * t * (3 - 2 * t);
}

double hash(double x, double y) {
    const double h = std::sin(x * 127.1 + y * 311.7) * 43758.5453;
    return h - std::floor(h);
}

uint64_t Rng::next() {
    s += 0x9E3779B97F4A7C15ULL;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

int Rng::below(int n) {
    // Returns without drawing, so the generator does not move on.
    if (n < 2) return 0;
    return int(next() % uint64_t(n));
}

std::vector<int> enabled(const ShowDef& d) {
    if (d.fixed) {
        const int i = transIndex(d.trFixed);
        return {i < 0 ? 0 : i};
    }
    std::vector<int> out;
    for (const auto& id : d.trans) {
        const int i = transIndex(id);
        // Duplicates must go: pick() would never end on a list holding nothing but copies of the
        // number to avoid.
        if (i >= 0 && std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    }
    if (out.empty()) out = {0, 1, 2, 3, 4, 5, 6, 7};
    return out;
}

// Needs a non-empty list, which enabled() guarantees. A single entry is returned even when it
// equals `avoid`.
int pick(const std::vector<int>& list, Rng& rng, int avoid) {
    if (list.size() == 1) return list[0];
    // Two or more distinct entries: a draw other than `avoid` always exists.
    for (;;) {
        const int v = list[size_t(rng.below(int(list.size())))];
        if (v != avoid) return v;
    }
}

Plan makePlan(const ShowDef& d, Rng& rng, int prevTr, int prevLast, double inOff) {
    Plan p;
    const int n = int(d.segs.size());
    p.inOff = inOff;
    if (n == 0) return p;
    for (int i = 0; i < n; ++i) p.order.push_back(i);
    if (n >= 2 && d.shuffle) {
        for (int i = n - 1; i >= 1; --i) {
            const int j = rng.below(i + 1);
            if (j != i) std::swap(p.order[size_t(i)], p.order[size_t(j)]);
        }
        // Keeps a segment from playing twice in a row across the seam of two plans. With four
        // segments k is 1 to 3, so the first always changes.
        if (p.order[0] == prevLast) {
            const int k = n < 3 ? 1 : 1 + rng.below(n - 1);
            std::swap(p.order[0], p.order[size_t(k)]);
        }
    }
    const auto en = enabled(d);
    for (int i = 0; i < n; ++i) p.tr.push_back(pick(en, rng, i == 0 ? prevTr : p.tr.back()));
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double len = d.dur(size_t(p.order[size_t(i)]));
        p.starts.push_back(sum);
        // A transition runs in the last part of the segment it leaves; the cap keeps the first
        // half free of it. A 3 s segment with trSec 3 gets 1.5 s.
        p.trLen.push_back(std::min(len / 2, d.trSec));
        sum += len;
    }
    p.total = sum;
    return p;
}

At state(const ShowDef& d, const Plan& cur, const Plan* next, double t) {
    At at;
    const size_t n = cur.order.size();
    if (n == 0) return at;
    // Written as a negation so that NaN also becomes 0.
    if (!(t >= 0)) t = 0;
    size_t h = 0;
    for (size_t i = 1; i < n; ++i) {
        if (cur.starts[i] <= t) h = i;
    }
    const double inLen = h > 0 ? cur.trLen[h - 1] : cur.inOff;
    const int seg = cur.order[h];
    const double local = t - cur.starts[h];
    const double left = d.dur(size_t(seg)) - local;
    const double len = cur.trLen[h];
    at.a = seg;
    // The segment already ran during the blend into it, so its clock carries on. With two 10 s
    // segments and 1.6 s transitions, t = 9.2 gives tb 0.8 and p 0.5, and t = 10 starts the second
    // at ta 1.6.
    at.ta = local + inLen;
    at.pos = int(h);
    if (len > 0 && left < len) {
        int b = -1;
        if (h + 1 < n) {
            b = cur.order[h + 1];
        } else if (d.loop) {
            // Without a usable next plan the loop blends into this plan's own first segment.
            const Plan& nx = next && !next->order.empty() ? *next : cur;
            b = nx.order[0];
        }
        if (b >= 0) {
            at.b = b;
            at.tb = std::max(len - left, 0.0);
            at.p = clamp(1 - left / len);
            at.tr = cur.tr[h];
        }
    }
    return at;
}

std::pair<double, double> trans(int tr, double p, double x, double y, double seed, const Geo& g) {
    const double dx = x - g.cx;
    const double dy = (y - (g.y0 + g.y1) / 2) * 1.1;
    const double r = std::hypot(dx, dy);
    const double pi = std::numbers::pi;
    auto sq = [](double v) { return v * v; };
    switch (tr) {
        case 0: {
            const double s = clamp(p);
            return {s * s * (3 - 2 * s), 0};
        }
        case 1: {
            // The front c starts before the left edge and ends past the right one, so every key in
            // the area has weight 0 at p = 0 and 1 at p = 1.
            const double u = (x - g.x0) / g.W, c = 1.24 * p - 0.12;
            return {sm(c + 0.06, c - 0.06, u), 0.85 * std::exp(-sq((u - c) / 0.05))};
        }
        case 2: {
            const double R = std::hypot(0.5 * g.W, 0.55 * g.H), q = r / R, c = 1.25 * p - 0.1;
            return {sm(c + 0.08, c - 0.08, q), 0.7 * std::exp(-sq((q - c) / 0.07))};
        }
        case 3: {
            const double n = frac(std::sin(127.1 * seed + 283335.3) * 43758.5453);
            // Each key turns over a fifth of the progress, starting at its own n / 1.25: n = 0.5
            // runs from p 0.4 to 0.6.
            const double v = std::max(4 * (1.25 * p - n), 0.0);
            const double w = std::min(v, 1.0);
            return {w, (v < 1 && w > 0) ? 0.9 * std::sin(pi * w) : 0};
        }
        case 4: {
            const double q =
                std::hypot(dx, 1.2 * (y - (g.y1 - 0.5))) / std::hypot(0.5 * g.W, 1.2 * g.H);
            const double c = 1.2 * p - 0.08;
            return {sm(c + 0.05, c - 0.05, q), std::exp(-sq((q - c) / 0.06))};
        }
        case 5: {
            // The weight jumps from 0 to 1 at 0.42, where the white peaks at 0.9 and covers the
            // switch.
            if (p < 0.42) {
                const double s = clamp(p / 0.42);
                return {0, 0.9 * s * s * (3 - 2 * s)};
            }
            const double s = clamp((p - 0.42) / 0.58);
            return {1, 0.9 * (1 - s * s * (3 - 2 * s))};
        }
        case 6: {
            const double v = std::max((-0.5 * (y - g.y0) / g.H + 1.5 * p) / 0.35, 0.0);
            const double w = std::min(v, 1.0);
            return {w, (v < 1 && w > 0) ? 0.5 * std::sin(pi * w) : 0};
        }
        default: {
            // The added quarter turn puts 0 at the top; with y growing downwards the angle then
            // runs clockwise.
            const double a = frac(frac(std::atan2(dy, dx) / (2 * pi) + 1) + 0.25);
            const double c = 1.1 * p - 0.05;
            return {sm(c + 0.03, c - 0.03, a),
                    0.8 * std::exp(-sq((a - c) / 0.03)) * std::min(r / 3, 1.0)};
        }
    }
}

}  // namespace ShowCore

}  // namespace ovik
