#include "effects/screen_frame.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ovik {

namespace {

// trunc of a fraction scaled to a grid size, kept inside 0..n-1 (a value that
// is not a number counts as 0).
int64_t cellIndex(double v, int64_t n) {
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<int64_t>(v);
}

}  // namespace

bool ScreenFrame::valid() const {
    return gw > 0 && gh > 0 && static_cast<int64_t>(px.size()) >= gw * gh * 3;
}

Rgb ScreenFrame::at(int64_t x, int64_t y) const {
    if (!valid()) return {};
    x = std::clamp<int64_t>(x, 0, gw - 1);
    y = std::clamp<int64_t>(y, 0, gh - 1);
    const size_t i = static_cast<size_t>((y * gw + x) * 3);
    return {px[i], px[i + 1], px[i + 2]};
}

Rgb ScreenFrame::avg(double x0, double x1, double y0, double y1, RowWeight wy) const {
    if (!valid()) return {};
    const auto w = static_cast<double>(gw), h = static_cast<double>(gh);
    const int64_t c0 = cellIndex(std::trunc(x0 * w), gw);
    const int64_t c1 = std::max(c0, std::min(cellIndex(std::ceil(x1 * w) - 1, gw), gw - 1));
    const int64_t r0 = cellIndex(std::trunc(y0 * h), gh);
    const int64_t r1 = std::max(r0, std::min(cellIndex(std::ceil(y1 * h) - 1, gh), gh - 1));
    double sr = 0, sg = 0, sb = 0, total = 0;
    for (int64_t r = r0; r <= r1; ++r) {
        const double weight = wy ? wy((static_cast<double>(r) + 0.5) / h) : 1.0;
        const float* row = px.data() + static_cast<size_t>(r * gw * 3);
        for (int64_t c = c0; c <= c1; ++c) {
            sr += weight * row[c * 3];
            sg += weight * row[c * 3 + 1];
            sb += weight * row[c * 3 + 2];
            total += weight;
        }
    }
    if (!(total > 0)) return {};
    return {sr / total, sg / total, sb / total};
}

Rgb screenMainColor(std::span<const float> px) {
    struct Bin {
        double r = 0, g = 0, b = 0, w = 0;
    };
    std::array<Bin, 12> bins{};
    const size_t n = px.size() / 3;
    double sumR = 0, sumG = 0, sumB = 0, binned = 0;
    for (size_t i = 0; i < n; ++i) {
        const double r = px[3 * i], g = px[3 * i + 1], b = px[3 * i + 2];
        sumR += r;
        sumG += g;
        sumB += b;
        const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
        const double delta = mx - mn;
        const double s = mx > 0 ? delta / mx : 0;
        // Saturated and bright cells decide; greys and dark cells barely count.
        const double w = s * s * mx;
        if (!(w > 0.01)) continue;
        double hue;
        if (r == mx) {
            hue = (g - b) / delta;
        } else if (g == mx) {
            hue = (b - r) / delta + 2;
        } else {
            hue = (r - g) / delta + 4;
        }
        if (hue < 0) hue += 6;
        const auto bin = std::min<size_t>(11, static_cast<size_t>(hue / 6 * 12));
        bins[bin].r += w * r;
        bins[bin].g += w * g;
        bins[bin].b += w * b;
        bins[bin].w += w;
        binned += w;
    }
    if (n == 0) return {};
    const auto count = static_cast<double>(n);
    if (binned <= 0.02 * count) return {sumR / count, sumG / count, sumB / count};
    // A hue that spills into its neighbouring bins still wins as one.
    auto neighbour = [&bins](size_t i, int step) -> const Bin& {
        return bins[(i + 12 + step) % 12];
    };
    size_t best = 0;
    double bestScore = -1;
    for (size_t i = 0; i < 12; ++i) {
        const double score = bins[i].w + 0.5 * (neighbour(i, -1).w + neighbour(i, 1).w);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    double r = 0, g = 0, b = 0, w = 0;
    for (int step = -1; step <= 1; ++step) {
        const Bin& bin = neighbour(best, step);
        r += bin.r;
        g += bin.g;
        b += bin.b;
        w += bin.w;
    }
    return {r / w, g / w, b / w};
}

ScreenFrame screenDemo(double t) {
    struct Blob {
        double speed, p, q, sigma;
    };
    static constexpr std::array<Blob, 4> blobs = {{
        {0.31, 0, 0, 0.26},
        {0.23, 2.1, 3.57, 0.22},
        {0.17, 4.2, 7.14, 0.18},
        {0.27, 1.3, 2.21, 0.14},
    }};
    constexpr int64_t gw = 32, gh = 18;
    const double tt = std::fmod(t, 10000.0);
    std::array<double, 4> cx{}, cy{};
    for (size_t k = 0; k < blobs.size(); ++k) {
        cx[k] = 0.5 + 0.38 * std::sin(blobs[k].speed * tt + blobs[k].p);
        cy[k] = 0.5 + 0.35 * std::cos(1.3 * blobs[k].speed * tt + blobs[k].q);
    }
    ScreenFrame f;
    f.gw = gw;
    f.gh = gh;
    f.px.reserve(static_cast<size_t>(gw * gh * 3));
    for (int64_t j = 0; j < gh; ++j) {
        for (int64_t i = 0; i < gw; ++i) {
            const double u = (static_cast<double>(i) + 0.5) / gw;
            const double v = (static_cast<double>(j) + 0.5) / gh;
            std::array<double, 4> I{};
            for (size_t k = 0; k < blobs.size(); ++k) {
                // x is stretched to the picture's 16:9 shape so that blobs are round.
                const double d = std::hypot(1.78 * (u - cx[k]), v - cy[k]);
                I[k] = std::exp(-d * d / (2 * blobs[k].sigma * blobs[k].sigma));
            }
            f.px.push_back(static_cast<float>(
                std::min(1.0, 0.03 + I[0] + 0.1 * I[1] + 0.2 * I[2] + 0.9 * I[3])));
            f.px.push_back(static_cast<float>(
                std::min(1.0, 0.03 + 0.25 * I[0] + 0.5 * I[1] + I[2] + 0.2 * I[3])));
            f.px.push_back(
                static_cast<float>(std::min(1.0, 0.05 + 0.1 * I[0] + I[1] + 0.45 * I[2] + I[3])));
        }
    }
    f.main = screenMainColor(f.px);
    return f;
}

}  // namespace ovik
