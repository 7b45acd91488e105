/*
 * Turns a frame of per-key colours into the single hue, saturation and brightness the board can
 * show, and decides which reports may go out. Mixer::mix carries the last hue bin and colour from
 * frame to frame, so frames go through one Mixer in order, with reset() between take-overs.
 * allowed() judges the short request; padded() then brings it to report size, and owedReport()
 * checks kept reports in that padded form.
 */
#include "drivers/smart875/smart875_proto.h"

#include <algorithm>
#include <cmath>

#include "boards/unit_key_map.h"

namespace ovik::Smart875Via {

const KeySlots& keys() {
    static const KeySlots k = UnitKeyMap::load("smart875via_map").keys;
    return k;
}

// Speed can be read but not written: 08 03 03 passes, 07 03 03 is refused.
bool allowed(std::span<const uint8_t> r) {
    if (r.empty()) return false;
    if (r[0] == 0x01) return true;
    if (r.size() < 3 || r[1] != 0x03) return false;
    if (r[0] == 0x07) return r[2] == 1 || r[2] == 2 || r[2] == 4;
    if (r[0] == 0x08) return r[2] >= 1 && r[2] <= 4;
    return false;
}

bool owedReport(const OwedReport& r) {
    const auto& b = r.bytes;
    if (r.type != platform::HidReportType::output || r.id != 0 || b.size() != 32) return false;
    if (b[0] != 0x07 || b[1] != 0x03) return false;
    // Length before the padding: three command bytes plus two values for colour or one for the
    // others. 07 03 01 B4 must be followed by 28 zeros to pass.
    const size_t n = b[2] == 4 ? 5 : (b[2] == 1 || b[2] == 2) ? 4 : 0;
    if (n == 0) return false;
    return std::all_of(b.begin() + std::ptrdiff_t(n), b.end(), [](uint8_t v) { return v == 0; }) &&
           allowed(std::span(b).first(n));
}

double Mixer::hue(double r, double g, double b) {
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double c = mx - mn;
    if (c == 0) return 0;
    double h;
    if (mx == r) {
        h = (g - b) / c;
    } else if (mx == g) {
        h = (b - r) / c + 2;
    } else {
        h = (r - g) / c + 4;
    }
    h *= 60;
    // Reds leaning to blue come out negative: (255, 0, 128) gives about -30, which becomes 330.
    if (h < 0) h += 360;
    return h;
}

void Mixer::reset() {
    lastBin_.reset();
    lastHS_ = {0, 0};
}

Mixer::HSV Mixer::mix(std::span<const uint8_t> frame, std::span<const int64_t> keySlots) {
    struct Rec {
        double r, g, b, value;
        int bin;
    };
    double hist[24] = {};
    std::vector<double> values;
    std::vector<Rec> recs;
    double valueSum = 0, sr = 0, sg = 0, sb = 0, weightSum = 0;
    for (const int64_t slot : keySlots) {
        if (slot < 0 || frame.size() < size_t(3 * slot + 3)) continue;
        const double r = frame[size_t(3 * slot)], g = frame[size_t(3 * slot + 1)],
                     b = frame[size_t(3 * slot + 2)];
        const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
        const double value = mx / 255;
        values.push_back(value);
        // A dark key has already lowered the brightness through values, but has no say in the
        // colour.
        if (mx <= 0) continue;
        const double c = mx - mn;
        const double h = c == 0 ? 0 : hue(r, g, b);
        const int bin = std::min(23, int(h / 15));
        // Weighted by colourfulness, so greys, which land in bin 0 with hue 0, add nothing to the
        // histogram.
        const double weight = c / 255;
        hist[bin] += weight;
        recs.push_back({r, g, b, value, bin});
        valueSum += value;
        sr += value * r;
        sg += value * g;
        sb += value * b;
        weightSum += weight;
    }
    if (values.empty()) return {lastHS_.first, lastHS_.second, 0};

    std::sort(values.begin(), values.end(), std::greater<double>());
    const size_t n = values.size() >= 4 ? values.size() / 4 : 1;
    double top = 0, mean = 0;
    for (size_t i = 0; i < n; ++i) top += values[i];
    top /= double(n);
    for (double v : values) mean += v;
    mean /= double(values.size());
    // The brightest quarter counts more than the mean, so a few lit keys stay visible. Ten keys
    // with two at full: n = 2, top = 1, mean = 0.2, giving 0.68 * 255, rounded to 173.
    const uint8_t bright =
        uint8_t(std::clamp(std::round((0.6 * top + 0.4 * mean) * 255), 0.0, 255.0));

    // Black keeps the last hue and saturation, so the link has just the brightness to write; it
    // also keeps the divisions below from a zero sum.
    if (valueSum == 0) return {lastHS_.first, lastHS_.second, 0};
    double cr = sr / valueSum, cg = sg / valueSum, cb = sb / valueSum;
    const double share = weightSum / valueSum;
    // Mostly grey frames take the average of all lit keys. One red and four white keys at full
    // give a share of 0.2 and the colour (255, 204, 204).
    if (share < 0.3) {
        lastBin_.reset();
    } else {
        const auto score = [&](int b) {
            // Neighbours wrap round, so reds on both sides of hue 0, in bins 23 and 0, count
            // together.
            return hist[(b + 23) % 24] + hist[b] + hist[(b + 1) % 24];
        };
        int best = 0;
        for (int b = 1; b < 24; ++b) {
            if (score(b) > score(best)) best = b;
        }
        // The previous bin holds until it falls under three quarters of the best, which stops
        // flicker between two similar hues: against a best of 4.0, 3.0 stays and 2.9 gives way.
        const int chosen = lastBin_ && score(*lastBin_) >= 0.75 * score(best) ? *lastBin_ : best;
        lastBin_ = chosen;
        double vs = 0, vr = 0, vg = 0, vb = 0;
        for (const Rec& rec : recs) {
            // Distance round the circle: bins 23 and 0 differ by 23, but 24 - 23 = 1 keeps them
            // together.
            const int d = std::abs(rec.bin - chosen);
            if (std::min(d, 24 - d) > 1) continue;
            vs += rec.value;
            vr += rec.value * rec.r;
            vg += rec.value * rec.g;
            vb += rec.value * rec.b;
        }
        if (vs > 0) {
            cr = vr / vs;
            cg = vg / vs;
            cb = vb / vs;
        }
    }
    const double mx = std::max({cr, cg, cb}), mn = std::min({cr, cg, cb});
    // A full turn is 256 steps, so 120 degrees becomes 85, and a hue that rounds up to 256 wraps
    // to 0.
    const uint8_t h = uint8_t(int(std::round(hue(cr, cg, cb) / 360 * 256)) % 256);
    const uint8_t s =
        mx <= 0 ? 0 : uint8_t(std::clamp(std::round((mx - mn) / mx * 255), 0.0, 255.0));
    lastHS_ = {h, s};
    return {h, s, bright};
}

std::vector<uint8_t> padded(std::span<const uint8_t> r) {
    // Input beyond 32 bytes is cut off; a shorter request is filled with zeros.
    std::vector<uint8_t> out(r.begin(), r.begin() + std::ptrdiff_t(std::min<size_t>(r.size(), 32)));
    out.resize(32, 0);
    return out;
}

}  // namespace ovik::Smart875Via
