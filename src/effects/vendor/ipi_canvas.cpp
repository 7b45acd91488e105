#include "effects/vendor/ipi_canvas.h"

#include <algorithm>
#include <cmath>

#include "effects/frame_rules.h"

namespace ovik::IpiCore {

namespace {

constexpr size_t kPixels = static_cast<size_t>(W) * H;

// A clipped, inclusive index range along one axis; empty when lo > hi. Worked
// out in doubles first so that far-off coordinates cannot overflow an int.
struct Span {
    int lo = 0, hi = -1;
    bool empty() const { return lo > hi; }
};

Span clip(double lo, double hi, int last) {
    const double l = std::max(0.0, lo);
    const double h = std::min(static_cast<double>(last), hi);
    if (!(l <= h)) return {};
    return {static_cast<int>(l), static_cast<int>(h)};
}

}  // namespace

double roundStore(double v) {
    return std::round(v);
}

Canvas::Canvas() : r(kPixels, 0.0), g(kPixels, 0.0), b(kPixels, 0.0) {}

void Canvas::blend(size_t i, const Rgb& c, double k, bool lighter) {
    if (lighter) {
        r[i] = std::min(255.0, roundStore(r[i] + c.r * k));
        g[i] = std::min(255.0, roundStore(g[i] + c.g * k));
        b[i] = std::min(255.0, roundStore(b[i] + c.b * k));
    } else {
        r[i] = roundStore(r[i] + (c.r - r[i]) * k);
        g[i] = roundStore(g[i] + (c.g - g[i]) * k);
        b[i] = roundStore(b[i] + (c.b - b[i]) * k);
    }
}

void Canvas::put(int i, const Rgb& c, double a, bool lighter) {
    if (i < 0 || static_cast<size_t>(i) >= kPixels) return;
    blend(static_cast<size_t>(i), c, a, lighter);
}

void Canvas::fillAll(const Rgb& c, double a) {
    for (size_t i = 0; i < kPixels; ++i) blend(i, c, a, false);
}

void Canvas::fillRect(double x, double y, double w, double h, const Rgb& c, double a, bool lighter,
                      const ColFn& col) {
    if (!(a > 0)) return;
    const double x0 = std::min(x, x + w), x1 = std::max(x, x + w);
    const double y0 = std::min(y, y + h), y1 = std::max(y, y + h);
    const Span cols = clip(std::floor(x0), std::ceil(x1) - 1, W - 1);
    const Span rows = clip(std::floor(y0), std::ceil(y1) - 1, H - 1);
    if (cols.empty() || rows.empty()) return;
    for (int j = rows.lo; j <= rows.hi; ++j) {
        const double ky = std::min(y1, j + 1.0) - std::max(y0, static_cast<double>(j));
        if (ky <= 0) continue;
        const size_t row = static_cast<size_t>(j) * W;
        for (int i = cols.lo; i <= cols.hi; ++i) {
            const double kx = std::min(x1, i + 1.0) - std::max(x0, static_cast<double>(i));
            if (kx <= 0) continue;
            blend(row + static_cast<size_t>(i), col ? col(i) : c, kx * a * ky, lighter);
        }
    }
}

void Canvas::strokeRect(double x, double y, double w, double h, double lw, const Rgb& c, double a) {
    const double hw = lw / 2;
    if (lw > w || lw > h) {
        fillRect(x - hw, y - hw, w + lw, h + lw, c, a);
        return;
    }
    // The side bands stop where the top and bottom bands begin, so no pixel
    // is covered twice except along fractional edges.
    fillRect(x - hw, y - hw, w + lw, lw, c, a);
    fillRect(x - hw, y + h - hw, w + lw, lw, c, a);
    fillRect(x - hw, y + hw, lw, h - lw, c, a);
    fillRect(x + w - hw, y + hw, lw, h - lw, c, a);
}

void Canvas::fillCircle(double cx, double cy, double rad, const Rgb& c, bool lighter) {
    if (!(rad > 0)) return;
    const Span cols = clip(std::floor(cx - rad), std::ceil(cx + rad), W - 1);
    const Span rows = clip(std::floor(cy - rad), std::ceil(cy + rad), H - 1);
    if (cols.empty() || rows.empty()) return;
    for (int j = rows.lo; j <= rows.hi; ++j) {
        const double dy = j + 0.5 - cy;
        for (int i = cols.lo; i <= cols.hi; ++i) {
            const double dx = i + 0.5 - cx;
            double k = rad + 0.5 - std::sqrt(dx * dx + dy * dy);
            if (k <= 0) continue;
            if (k >= 1) k = 1;
            blend(static_cast<size_t>(j) * W + static_cast<size_t>(i), c, k, lighter);
        }
    }
}

Rgb hex(int v) {
    return {static_cast<double>((v >> 16) & 255), static_cast<double>((v >> 8) & 255),
            static_cast<double>(v & 255)};
}

Rgb hsl(double h, double s, double l) {
    s = std::clamp(s / 100, 0.0, 1.0);
    l = std::clamp(l / 100, 0.0, 1.0);
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    const double t = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0) / 360.0;
    auto f = [p, q](double u) {
        if (u < 0) u += 1;
        if (u > 1) u -= 1;
        if (u < 1.0 / 6) return p + (q - p) * 6 * u;
        if (u < 0.5) return q;
        if (u < 2.0 / 3) return p + (q - p) * (2.0 / 3 - u) * 6;
        return p;
    };
    return {f(t + 1.0 / 3) * 255, f(t) * 255, f(t - 1.0 / 3) * 255};
}

double Rng::next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<double>(s >> 11) * 0x1.0p-53;
}

double hash(int64_t a, int64_t b) {
    // The same wrapping 32-bit mix as the key-press renderers' hash.
    return keyHash(a, b);
}

}  // namespace ovik::IpiCore
