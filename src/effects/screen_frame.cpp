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

// The weighted mean of the cells cols x rows of a valid frame, row r weighted
// by weight(r).
template <typename Weight>
Rgb meanOf(const ScreenFrame& f, ScreenFrame::Cells cols, ScreenFrame::Cells rows, Weight weight) {
    double sr = 0, sg = 0, sb = 0, total = 0;
    for (int64_t r = rows.first; r <= rows.last; ++r) {
        const double w = weight(r);
        const float* row = f.px.data() + static_cast<size_t>(r * f.gw * 3);
        for (int64_t c = cols.first; c <= cols.last; ++c) {
            sr += w * row[c * 3];
            sg += w * row[c * 3 + 1];
            sb += w * row[c * 3 + 2];
            total += w;
        }
    }
    if (!(total > 0)) return {};
    return {sr / total, sg / total, sb / total};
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

ScreenFrame::Cells ScreenFrame::cells(double lo, double hi, int64_t n) {
    const auto size = static_cast<double>(n);
    const int64_t first = cellIndex(std::trunc(lo * size), n);
    return {first, std::max(first, std::min(cellIndex(std::ceil(hi * size) - 1, n), n - 1))};
}

Rgb ScreenFrame::avg(double x0, double x1, double y0, double y1, RowWeight wy) const {
    if (!valid()) return {};
    const auto h = static_cast<double>(gh);
    return meanOf(*this, cells(x0, x1, gw), cells(y0, y1, gh),
                  [wy, h](int64_t r) { return wy ? wy((static_cast<double>(r) + 0.5) / h) : 1.0; });
}

Rgb ScreenFrame::mean(Cells cols, Cells rows, const double* rowWeights) const {
    if (!valid()) return {};
    return meanOf(*this, cols, rows,
                  [rowWeights](int64_t r) { return rowWeights ? rowWeights[r] : 1.0; });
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

void screenDemoCells(double t, ScreenFrame& out) {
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
    constexpr size_t nb = blobs.size();
    const double tt = std::fmod(t, 10000.0);
    std::array<double, nb> cx{}, cy{}, spread{};
    for (size_t k = 0; k < nb; ++k) {
        cx[k] = 0.5 + 0.38 * std::sin(blobs[k].speed * tt + blobs[k].p);
        cy[k] = 0.5 + 0.35 * std::cos(1.3 * blobs[k].speed * tt + blobs[k].q);
        spread[k] = 2 * blobs[k].sigma * blobs[k].sigma;
    }
    // A round blob's glow is exp(-(dx² + dy²) / spread), the product of one
    // factor per column and one per row: worked out once per column and row,
    // not once per cell. x is stretched to the picture's 16:9 shape so that
    // blobs are round.
    std::array<std::array<double, nb>, gw> gx{};
    std::array<std::array<double, nb>, gh> gy{};
    for (int64_t i = 0; i < gw; ++i) {
        const double u = (static_cast<double>(i) + 0.5) / gw;
        for (size_t k = 0; k < nb; ++k) {
            const double dx = 1.78 * (u - cx[k]);
            gx[static_cast<size_t>(i)][k] = std::exp(-dx * dx / spread[k]);
        }
    }
    for (int64_t j = 0; j < gh; ++j) {
        const double v = (static_cast<double>(j) + 0.5) / gh;
        for (size_t k = 0; k < nb; ++k) {
            const double dy = v - cy[k];
            gy[static_cast<size_t>(j)][k] = std::exp(-dy * dy / spread[k]);
        }
    }
    out.gw = gw;
    out.gh = gh;
    out.px.resize(static_cast<size_t>(gw * gh * 3));
    float* cell = out.px.data();
    for (size_t j = 0; j < gh; ++j) {
        for (size_t i = 0; i < gw; ++i, cell += 3) {
            std::array<double, nb> I{};
            for (size_t k = 0; k < nb; ++k) I[k] = gx[i][k] * gy[j][k];
            cell[0] = static_cast<float>(
                std::min(1.0, 0.03 + I[0] + 0.1 * I[1] + 0.2 * I[2] + 0.9 * I[3]));
            cell[1] = static_cast<float>(
                std::min(1.0, 0.03 + 0.25 * I[0] + 0.5 * I[1] + I[2] + 0.2 * I[3]));
            cell[2] =
                static_cast<float>(std::min(1.0, 0.05 + 0.1 * I[0] + I[1] + 0.45 * I[2] + I[3]));
        }
    }
}

ScreenFrame screenDemo(double t) {
    ScreenFrame f;
    screenDemoCells(t, f);
    f.main = screenMainColor(f.px);
    return f;
}

}  // namespace ovik
