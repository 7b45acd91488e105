/*
 * Computes the stripe, sunset and flame colours from time and grid position alone, so the
 * functions can run on several threads without locking. The constant tables sit in function-local
 * statics, built on first call and only read afterwards. Colour texts pass through hex, while the
 * looks themselves work on Rgb values and blend neighbouring table entries with lerp. Time or
 * positions that are not finite are caught before a double is cast to an index.
 */
#include "effects/showcase/ref_looks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/color_routines.h"
#include "effects/frame_rules.h"

namespace ovik::RefCore {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// v limited to 0..1; not-a-number counts as 0.
double clamp01(double v) {
    // Written as a negated comparison because not-a-number fails v > 0 and so lands here; v <= 0
    // would let it through.
    if (!(v > 0)) return 0;
    return v < 1 ? v : 1;
}

double smoothstep(double e) {
    return e * e * (3 - 2 * e);
}

Rgb scaled(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes of the UTF-8 sequence that starts with this byte (1 for a stray one).
size_t leadLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

const std::array<Rgb, 4>& stripeRef() {
    static const std::array<Rgb, 4> p{{
        {0.9959, 0.7474, 0.0539},
        {0.0033, 0.7076, 0.8182},
        {0.6841, 0.2437, 0.9928},
        {0.9992, 0.1425, 0.233},
    }};
    return p;
}

// Row j belongs to palette position j whatever the palette, so the row order matters. Base plus
// amplitude can pass 1 (0.6539 + 0.429 = 1.0829), where stripes holds full brightness for a
// moment; no row drops to 0.
const std::array<Breath, 4>& stripeBreath() {
    static const std::array<Breath, 4> b{{
        {0.5918, 0.4021, 8.9583, 0.4329},
        {0.6539, 0.429, 7.8667, -1.1228},
        {0.5903, 0.411, 9.2417, -3.9692},
        {0.541, 0.4619, 10.5417, 2.3078},
    }};
    return b;
}

const std::vector<StripeSet>& stripeSets() {
    static const std::vector<StripeSet> sets = {
        {"马卡龙", {"#FFB3C7", "#A8E6CF", "#FFD3A5", "#B5B9FF"}},
        {"莫兰迪", {"#C9A9A6", "#9DB4AB", "#D8C3A5", "#8E9AAF"}},
        {"复古", {"#E07A5F", "#F2CC8F", "#81B29A", "#3D405B"}},
        {"电竞", {"#FF0040", "#00FF66", "#0080FF", "#FFE600"}},
        {"圣诞", {"#E3001B", "#00A651", "#FFD700", "#FFFFFF"}},
        {"万圣", {"#FF7518", "#7F00FF", "#39FF14", "#2B0A3D"}},
        {"海盐", {"#00B4D8", "#90E0EF", "#CAF0F8", "#0077B6"}},
        {"可可", {"#7B3F00", "#C68642", "#FFDDA1", "#F28C28"}},
        {"黑白", {"#FFFFFF", "#7A7A7A", "#2A2A2A", "#C8C8C8"}},
        {"玫瑰金", {"#B76E79", "#E8C4B8", "#F7E7CE", "#D4A373"}},
    };
    return sets;
}

// One stop per half grid row, top to bottom. The limits 13 and 12 in sunset are tied to the 14
// entries here.
const std::array<Rgb, 14>& sunsetStops() {
    static const std::array<Rgb, 14> s{{
        {0.1757, 0.027, 0.0114},
        {0.2638, 0.0509, 0.0089},
        {0.3423, 0.1079, 0.0162},
        {0.4189, 0.1682, 0.0195},
        {0.4868, 0.2381, 0.0186},
        {0.5559, 0.3055, 0.0242},
        {0.6217, 0.3873, 0.0268},
        {0.6857, 0.4662, 0.0282},
        {0.7471, 0.5551, 0.0334},
        {0.8054, 0.6413, 0.0394},
        {0.8624, 0.7413, 0.049},
        {0.9212, 0.8337, 0.0491},
        {0.9815, 0.9439, 0.0582},
        {1.0, 1.0, 0.0637},
    }};
    return s;
}

const std::vector<FireSet>& fireSets() {
    // The texts are converted once here, so fire, which runs per key and frame, only handles ready
    // colours.
    static const std::vector<FireSet> sets = [] {
        const std::vector<std::pair<std::string, std::vector<std::string>>> texts = {
            {"原版", {"#6B0F00", "#C21E00", "#FF5A00", "#FFA000", "#FFE890"}},
            {"冰蓝火", {"#0A2A6B", "#1F5FD0", "#2FA8FF", "#7FE0FF", "#E8FCFF"}},
            {"紫焰", {"#3A0A6B", "#7A1FD0", "#C040FF", "#FF80F0", "#FFE6FF"}},
        };
        std::vector<FireSet> out;
        for (const auto& [name, hexes] : texts) {
            FireSet set{name, {}};
            for (const std::string& h : hexes) set.stops.push_back(hex(h));
            out.push_back(std::move(set));
        }
        return out;
    }();
    return sets;
}

Rgb hex(std::string_view text) {
    if (text.empty()) return {};
    // The prefix is capped at the text length because a cut-off multi-byte character may announce
    // more bytes than follow, and removing more than there is would be undefined.
    text.remove_prefix(std::min(leadLength(static_cast<unsigned char>(text.front())), text.size()));
    // One signed run of hex digits and nothing else; parseHex then reads it
    // (its trimming of "#" and blanks has nothing left to trim).
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    // The empty test is needed because all_of is true for an empty range, so "#" or "#+" would
    // otherwise pass as digits.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isHexDigit)) return {};
    return parseHex(text).value_or(Rgb{});
}

double hash(int64_t a, int64_t b) {
    return keyHash(a, b);
}

Rgb clip(const Rgb& c) {
    return {clamp01(c.r), clamp01(c.g), clamp01(c.b)};
}

Rgb lerp(const Rgb& a, const Rgb& b, double w) {
    return {a.r + (b.r - a.r) * w, a.g + (b.g - a.g) * w, a.b + (b.b - a.b) * w};
}

Rgb stripes(const std::array<Rgb, 4>& palette, double t, double x, double y) {
    // A band is 1 / 0.8 = 1.25 columns wide. Since v grows with both t and x, the pattern moves
    // towards lower columns.
    const double v = 0.612 * t + 0.8 * x - 1.12 * y + 0.6;
    const double band = std::floor(v);
    // Floored modulo, so bands left of zero continue the cycle: band -1 gives -1 + 4 = 3, where %
    // on integers would give -1.
    const double m = band - 4 * std::floor(band / 4);
    const int k = std::isfinite(m) ? std::clamp(static_cast<int>(m), 0, 3) : 0;
    const int next = (k + 1) % 4;
    // The blend starts at 0.65 of the band: a fraction of 0.6 gives 0, 0.825 gives 0.5.
    const double s = smoothstep(clamp01((v - band - 0.65) / 0.35));
    auto lit = [&](int j) {
        const Breath& br = stripeBreath()[static_cast<size_t>(j)];
        const double a =
            clamp01(br.base + br.amplitude * std::cos(kTwoPi * (t - br.phase) / br.period));
        return scaled(palette[static_cast<size_t>(j)], a);
    };
    const Rgb here = lit(k);
    // Skips the second cosine for the part of the band that shows a single colour.
    if (s <= 0) return here;
    return lerp(here, lit(next), s);
}

Rgb sunset(double t, double x, double y) {
    const double centre = 4.95 - t * 20 / 24;
    // Row 0 spans -0.02 to 3.02 and row 5 spans 9.98 to 13.02, so the limits below trim only the
    // very tips of the wave.
    const double v = 2 * (0.76 * std::cos(kTwoPi * (x - centre) / 20) + y + 0.75);
    const double vc = std::isnan(v) ? 0 : std::clamp(v, 0.0, 13.0);
    // Stops at 12 so that i + 1 stays inside the table; at vc = 13 the weight is 1 and gives the
    // last stop.
    const int i = std::min(static_cast<int>(vc), 12);
    const auto& s = sunsetStops();
    return lerp(s[static_cast<size_t>(i)], s[static_cast<size_t>(i) + 1], vc - i);
}

Rgb fire(const std::vector<Rgb>& stops, double t, double nx, double ny, int64_t slot) {
    if (stops.empty()) return {};
    const double h = 1 - ny;
    // Height of the flame front as a share of the board: the sines add up to at most 0.42, so it
    // moves between 0.2 and 1.04.
    const double H = 0.62 + 0.2 * std::sin(2.3 * t + 10.7 * nx + 1.2 * std::sin(3 * nx + 0.9 * t)) +
                     0.14 * std::sin(23.1 * nx - 3.7 * t) + 0.08 * std::sin(5.3 * t + 41 * nx);
    const double T =
        0.5 * std::sin(17 * nx + 7 * h - 4.6 * t) + 0.3 * std::sin(9 * nx - 4 * h - 3.1 * t);
    // 1 at the bottom edge and 0 at the front, before the turbulence T shifts it by up to 0.144
    // either way.
    const double v = (H - h) / std::max(H, 0.2) + 0.18 * T;
    const double q = v <= 0 ? 0 : v >= 1 ? 1 : smoothstep(clamp01(v));
    Rgb colour = stops.front();
    if (stops.size() >= 2) {
        const double pos = static_cast<double>(stops.size() - 1) * q;
        // With five stops q = 0.5 gives pos 2, and q = 1 gives pos 4 with i held at 3 and weight
        // 1, the last stop.
        const size_t i = std::min(static_cast<size_t>(pos), stops.size() - 2);
        colour = lerp(stops[i], stops[i + 1], pos - static_cast<double>(i));
    }
    // Hashing the slot gives a key the same rate (1.2 to 2.5 flickers per unit of time) and phase
    // in every frame without stored state; the two constants keep rate and phase independent.
    const double r1 = hash(slot, 71);
    const double r2 = hash(slot, 72);
    const double flicker = 1 + 0.05 * std::sin(kTwoPi * t * (1.2 + 1.3 * r1) + 6.28 * r2);
    // The flicker can lift a full channel to 1.05, hence the clip.
    return clip(scaled(colour, flicker));
}

}  // namespace ovik::RefCore

namespace ovik {

std::array<Rgb, 4> four(const std::vector<std::string>& hexes) {
    std::array<Rgb, 4> out{};
    if (hexes.empty()) return out;
    // The index stays below the count because i is at most 3; a single text fills all four places.
    for (size_t i = 0; i < 4; ++i) out[i] = RefCore::hex(hexes[(i * hexes.size()) / 4]);
    return out;
}

}  // namespace ovik
