#include "effects/ecg_looks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "boards/key_fit.h"
#include "effects/ambient_list.h"
#include "effects/color_routines.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "effects/render_routines.h"

namespace ovik {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int64_t kEnter = 40;
constexpr int64_t kPadPlus = 87;
constexpr int64_t kPageUp = 75;
constexpr int64_t kPadPlusColumn = 16;
constexpr int64_t kPadFourColumn = 13;

// The trace, one HID usage per column; -1 is the heart's place.
constexpr std::array<int64_t, 17> kPath = {57, 4,  29, 226, 27, 7,  21, 34, 23,
                                           10, 11, -1, 40,  92, 93, 94, 87};

// How tall the spike of each column stands when the scan passes it.
constexpr std::array<double, 17> kAmp = {0.18, 0.28, 0.75, 0.9, 0.6,  0.8,  1.0,  1.0, 0.75,
                                         0.45, 0.3,  1.0,  0.3, 0.22, 0.18, 0.15, 0.13};

const std::unordered_map<int64_t, int64_t>& pathColumn() {
    static const std::unordered_map<int64_t, int64_t> table = [] {
        std::unordered_map<int64_t, int64_t> m;
        for (size_t i = 0; i < kPath.size(); ++i) {
            if (kPath[i] >= 0) m.emplace(kPath[i], static_cast<int64_t>(i));
        }
        return m;
    }();
    return table;
}

// 8 9 - =, U I O P [ ], J K L ; ', M , . / and Right Alt.
const std::unordered_set<int64_t>& heartCodes() {
    static const std::unordered_set<int64_t> codes = {37, 38, 45, 46, 24, 12, 18, 19, 47, 48,
                                                      13, 14, 15, 51, 52, 16, 54, 55, 56, 230};
    return codes;
}

// The height of Enter's row on the K99 layout, when the map has Enter.
const std::optional<double>& enterY() {
    static const std::optional<double> y = []() -> std::optional<double> {
        const auto& pos = k99Pos();
        if (const auto it = pos.find(kEnter); it != pos.end()) return it->second.y;
        return std::nullopt;
    }();
    return y;
}

Rgb scaled(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

double frac(double a) {
    return a - std::floor(a);
}

// A hue that moves on by the golden ratio with every cycle n.
Rgb cycleHue(double n) {
    return hsv(frac(0.618 * n), 1, 1);
}

double waveHz() {
    return optNum(oEcgWaveHz());
}

// The trace colour of cycle n: the cycle's hue when the trace changes colour
// by itself, else the chosen wave colour.
Rgb waveColour(double n) {
    return optOn(oEcgWaveHue()) ? cycleHue(n) : optColor(oEcgWave());
}

Rgb plainHeart(double p) {
    return ecgHeartAt(p, std::nullopt);
}

// "心电爱心": the whole trace in one colour, breathing when asked to.
Rgb breathingTrace(double p, int64_t) {
    const double hz = waveHz();
    if (optOn(oEcgWaveBr())) {
        const Rgb c = waveColour(std::floor(hz * p));
        return scaled(c, 0.12 + 0.88 * (0.5 - 0.5 * std::cos(kTwoPi * hz * p)));
    }
    return waveColour(std::floor(0.3 * p));
}

// "心电流光": colour flowing along the trace, or a new hue wiping along it
// once per cycle.
Rgb flowingTrace(double p, int64_t i) {
    const double hz = waveHz();
    const double col = static_cast<double>(i);
    const bool hue = optOn(oEcgWaveHue());
    if (hue && optOn(oEcgWipe())) {
        const double v = hz * p;
        const double n = std::floor(v);
        const double head = 19 * (v - n) - 1;
        const double w = std::clamp(head - col + 0.5, 0.0, 1.0);
        return mix(cycleHue(n - 1), cycleHue(n), w);
    }
    const double q = 0.12 * col - hz * p;
    if (hue) return hsv(frac(q), 1, 1);
    const double s = 0.5 + 0.5 * std::sin(kTwoPi * q);
    return scaled(mix(optColor(oEcgWave()), optColor(oEcgHeart()), s), 0.9);
}

// Where the scan head stands, in trace columns: -1.5 to 18.5 once per cycle.
double scanHead(double p) {
    return 20 * frac(waveHz() * p) - 1.5;
}

// "心电扫描": the heart flares as the head passes its column, then fades.
Rgb scannedHeart(double p) {
    const double s = scanHead(p) - 11;
    return ecgHeartAt(p, s >= 0 ? std::exp(-0.9 * s) : 0.0);
}

Rgb scannedTrace(double p, int64_t i) {
    const double head = scanHead(p);
    const Rgb c = waveColour(std::floor(waveHz() * p));
    const double col = static_cast<double>(i);
    if (optIs(oEcgScanStyle(), "1")) {
        // A dot running along the line.
        const double d = (col - head) / 0.9;
        return scaled(c, 0.12 + 0.88 * std::exp(-d * d));
    }
    // A monitor's spike: dark until swept, a white flash right behind the
    // head (strongest at tall spikes), then a slow fade.
    const double a = head - col;
    if (a < 0) return scaled(c, 0.05);
    const double amp = kAmp[static_cast<size_t>(std::min<int64_t>(i, 16))];
    const double e1 = std::exp(-0.45 * a), e2 = std::exp(-3 * a);
    const Rgb lit = mix(c, Rgb{1, 1, 1}, 0.6 * amp * e2);
    return scaled(lit, std::min(0.05 + 0.95 * std::max(amp * e1, 0.35 * e2), 1.0));
}

Rgb ecgKey(const EcgHeartFn& heart, const EcgTraceFn& trace, double p, const KeySlot& key) {
    const int64_t hc = KeyFit::heartCode(key);
    if (heartCodes().count(hc) != 0 && KeyFit::heartDrop().count(hc) == 0) return heart(p);

    const int64_t c = key.code;
    const KeyFit& fit = KeyFit::current();
    const std::optional<double>& enter = enterY();
    if (c == kPadPlus) {
        // A two-row keypad + spans Enter's row with room to spare.
        if (!enter) return {};
        const double top = key.rect.y * fit.ay + fit.by;
        const double bottom = (key.rect.y + key.rect.h) * fit.ay + fit.by;
        if (top + 4 < *enter && *enter < bottom - 4) return trace(p, kPadPlusColumn);
        return {};
    }
    const auto& columns = pathColumn();
    if (const auto it = columns.find(c); it != columns.end()) return trace(p, it->second);
    if (c == kPageUp && enter && std::abs(key.rect.midY() * fit.ay + fit.by - *enter) < 12) {
        return trace(p, kPadFourColumn);
    }
    return {};
}

}  // namespace

ReactiveEffect ecg(std::string name, EcgHeartFn heart, EcgTraceFn trace) {
    return amb(std::move(name), [heart = std::move(heart), trace = std::move(trace)](
                                    double p, const KeySlot& key, double, double) {
        return ecgKey(heart, trace, p, key);
    });
}

const std::vector<ReactiveEffect>& ambientEcg() {
    static const std::vector<ReactiveEffect> list = {
        ecg("心电爱心", plainHeart, breathingTrace),
        ecg("心电流光", plainHeart, flowingTrace),
        ecg("心电扫描", scannedHeart, scannedTrace),
    };
    return list;
}

}  // namespace ovik
