/*
 * Prepares what the pictures work with: which canvas pixels each key covers, and what the music is
 * doing. stage() fits the layout to the canvas through keyPitch(), boxSide() and keyPixels().
 * Analyser::bytes() spreads the spectrum bands over linear frequency bins with two tables built on
 * first use, and smooths the result over successive calls. BeatG::detect() compares each bass
 * level with the recent ones. Both audio parts keep state between calls, so an analyser or
 * detector has to serve a single stream, fed in time order.
 */
#include "effects/vendor/ipi_stage.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "effects/music.h"
#include "effects/vendor/ipi_canvas.h"

namespace ovik::IpiCore {

namespace {

// Element n / 2 of the values sorted ascending.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The key pitch: the distance of the first neighbour pair found on the main
// rows, else a little more than a typical key's width.
double keyPitch(std::span<const StageKey> keys, double tolerance, double medianWidth) {
    static constexpr std::pair<int64_t, int64_t> pairs[] = {{20, 26}, {4, 22}, {29, 27}, {30, 31}};
    auto first = [&](int64_t code) -> const StageKey* {
        for (const StageKey& k : keys) {
            if (k.code == code) return &k;
        }
        return nullptr;
    };
    for (const auto& [c1, c2] : pairs) {
        const StageKey* a = first(c1);
        const StageKey* b = first(c2);
        if (a && b && std::abs(b->x - a->x) > tolerance) return std::abs(b->x - a->x);
    }
    return std::max(1.05 * medianWidth, 1.0);
}

// The one pixel under (px, py), or none off the canvas.
std::vector<int> nearestPixel(double px, double py) {
    const double i = std::floor(px), j = std::floor(py);
    if (i < 0 || i > W - 1 || j < 0 || j > H - 1) return {};
    return {static_cast<int>(j) * W + static_cast<int>(i)};
}

// A key's box size in pixels, 1..20.
int boxSide(double size, double scale) {
    // The small addition keeps a product that rounding left just under a whole number, such as
    // 4.99999999, from losing a pixel.
    const double v = std::floor(size * scale + 1e-7);
    if (v < 1) return 1;
    if (v >= 20) return 20;
    return static_cast<int>(v);
}

std::vector<int> keyPixels(double px, double py, int bw, int bh) {
    if (bw == 1 && bh == 1) return nearestPixel(px, py);
    const double l = px - bw / 2.0, r = px + bw / 2.0;
    const double t = py - bh / 2.0, b = py + bh / 2.0;
    const double c0 = std::max(0.0, std::floor(l)), c1 = std::min(W - 1.0, std::ceil(r) - 1);
    const double r0 = std::max(0.0, std::floor(t)), r1 = std::min(H - 1.0, std::ceil(b) - 1);
    if (c0 > c1 || r0 > r1) return nearestPixel(px, py);

    struct Hit {
        double d;
        int index;
    };
    std::vector<Hit> hits;
    for (int j = static_cast<int>(r0); j <= static_cast<int>(r1); ++j) {
        const double yc = j + 0.5;
        if (!(t < yc && yc <= b)) continue;
        for (int i = static_cast<int>(c0); i <= static_cast<int>(c1); ++i) {
            const double xc = i + 0.5;
            if (!(l < xc && xc <= r)) continue;
            hits.push_back({(xc - px) * (xc - px) + (yc - py) * (yc - py), j * W + i});
        }
    }
    if (hits.empty()) return nearestPixel(px, py);
    // Equal distances keep the row-major visiting order.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& x, const Hit& y) { return x.d < y.d; });
    // Keeps each list within the 512 places that Sim::sample() can tell apart by score.
    if (hits.size() > 400) hits.resize(400);
    std::vector<int> out;
    out.reserve(hits.size());
    for (const Hit& h : hits) out.push_back(h.index);
    return out;
}

}  // namespace

Stage stage(std::span<const StageKey> keys, std::string tag) {
    Stage st;
    st.tag = std::move(tag);
    const size_t n = keys.size();
    st.n = static_cast<int64_t>(n);
    // median() and keys[0] below need at least one key.
    if (n == 0) return st;

    std::vector<double> heights, widths;
    heights.reserve(n);
    widths.reserve(n);
    for (const StageKey& k : keys) {
        heights.push_back(k.h);
        widths.push_back(k.w);
    }
    const double u = keyPitch(keys, median(heights) / 2, median(widths));

    double minX = keys[0].x - keys[0].w / 2, maxX = keys[0].x + keys[0].w / 2;
    double minY = keys[0].y - keys[0].h / 2, maxY = keys[0].y + keys[0].h / 2;
    for (const StageKey& k : keys) {
        minX = std::min(minX, k.x - k.w / 2);
        maxX = std::max(maxX, k.x + k.w / 2);
        minY = std::min(minY, k.y - k.h / 2);
        maxY = std::max(maxY, k.y + k.h / 2);
    }
    // Only the width sets the scale, and it serves both axes, so keys keep their shape. With u 1
    // and a layout 15 wide, s is about 13.5 pixels per unit.
    const double s = 213.33333333333334 / (0.76 * u + (maxX - minX));
    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;

    st.idx.reserve(n);
    for (const StageKey& k : keys) {
        const double px = (k.x - cx) * s + W / 2.0;
        const double py = (k.y - cy) * s + H / 2.0;
        st.idx.push_back(keyPixels(px, py, boxSide(k.w, s), boxSide(k.h, s)));
    }
    return st;
}

const std::array<int, nBins>& binRaw() {
    static const std::array<int, nBins> table = [] {
        std::array<int, nBins> t{};
        const double span = std::log(Music::rawHi / Music::rawLo);
        for (int i = 0; i < nBins; ++i) {
            const double f = i * binHz;
            if (f >= Music::rawHi) {
                t[static_cast<size_t>(i)] = -1;
            } else if (f < Music::rawLo) {
                t[static_cast<size_t>(i)] = 0;
            } else {
                const double band = std::trunc(Music::rawN * std::log(f / Music::rawLo) / span);
                t[static_cast<size_t>(i)] = std::min(Music::rawN - 1, static_cast<int>(band));
            }
        }
        return t;
    }();
    return table;
}

const std::array<double, nBins>& binOct() {
    static const std::array<double, nBins> table = [] {
        std::array<double, nBins> t{};
        for (int i = 0; i < nBins; ++i) {
            // Bin 0 gives log2(0), minus infinity, which the maximum turns into 0 like each bin up
            // to rawHi.
            t[static_cast<size_t>(i)] = std::max(0.0, std::log2(i * binHz / Music::rawHi));
        }
        return t;
    }();
    return table;
}

void Analyser::bytes(std::span<const double> raw, std::vector<double>& out) {
    const std::array<int, nBins>& bands = binRaw();
    const std::array<double, nBins>& octaves = binOct();
    // A spectrum too short to hold the top band counts as silence rather than
    // being read past its end.
    bool silent = raw.size() < static_cast<size_t>(Music::rawN);
    double top = 0;
    if (!silent) {
        silent = *std::max_element(raw.begin(), raw.end()) <= -119;
        top = raw[Music::rawN - 1];
    }
    out.resize(nBins);
    for (size_t i = 0; i < nBins; ++i) {
        double level = -400;
        if (!silent) {
            const int band = bands[i];
            // Above the top band the level falls by 40 dB for each octave.
            level = (band < 0 ? top - 40 * octaves[i] : raw[static_cast<size_t>(band)]) - dbOffset;
        }
        // mag carries over, so each call counts as a new analysis, and silence fades out by a
        // factor of about 0.6 a call instead of cutting off.
        mag[i] = 0.6 * mag[i] + 0.4 * std::pow(10.0, level / 20);
        // -85 dB maps to 0 and -25 dB to 255. A magnitude of zero has no logarithm and takes the
        // value that -1000 dB would give.
        const double v = mag[i] > 0 ? (20 * std::log10(mag[i]) + 85) * 4.25 : -3888.75;
        out[i] = std::clamp(std::floor(v), 0.0, 255.0);
    }
}

std::vector<double> Analyser::bytes(std::span<const double> raw) {
    std::vector<double> out;
    bytes(raw, out);
    return out;
}

bool BeatG::detect(double time, double bass, double sensitivity) {
    // A time already seen is ignored without touching the state, so several steps handed the same
    // analysis report its beat once.
    if (!std::isfinite(time) || time <= t || !std::isfinite(bass)) return false;
    if (time - t > 250) {
        // After a pause the old levels say nothing about the new ones.
        s.clear();
        r.reset();
        i.reset();
        a.reset();
        armed = true;
        n = -std::numeric_limits<double>::infinity();
    }
    t = time;
    const double v = std::clamp(bass, 0.0, 1.0);

    size_t drop = 0;
    while (drop < s.size() && s[drop].time < time - merge) ++drop;
    s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(drop));
    const size_t count = s.size();
    double mean = 0;
    for (const Level& e : s) mean += e.value;
    if (count > 0) mean /= static_cast<double>(count);

    // Lower sensitivity raises the threshold: 100 gives q 0.025 and 50 gives about 0.041.
    const double p = sensitivity < 100 ? (100 - std::max(0.0, sensitivity)) / 30 : 0;
    const double q = 0.025 * std::pow(1.35, p);

    // While the level keeps rising, measure the rise from before it began.
    double baseline = mean;
    if (r && i && *r > *i && v > *r && a) baseline = std::min(*a, mean);
    const double rise = v - baseline;

    const bool wasArmed = armed;
    // Unless a long pause resets it, the detector rearms only once the rise has sunk to half the
    // threshold, so a level wavering around q counts as one beat.
    if (!armed && rise <= q / 2) armed = true;
    const bool beat = wasArmed && count >= 2 && time - n > merge && rise >= q;

    s.push_back({time, v});
    if (beat) n = time;
    // Also disarms when the beat was refused for coming too soon after the last, so a level that
    // stays high does not fire late.
    if (count >= 2 && rise >= q) armed = false;

    i = r;
    r = v;
    a = mean;
    return beat;
}

}  // namespace ovik::IpiCore
