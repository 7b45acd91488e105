/*
 * Catches a fixed-step simulation up with the render clock, draws its grid and lets keys read
 * their colours from it. frame() runs any reset first, then the due steps, then the draw, so a
 * draw sees settled state and a lag within one step. Key lookups go through the board's fit to a
 * column and row, with bounds checked before the grid is indexed.
 */
#include "effects/grid_sim.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "effects/reactive_effect.h"

namespace ovik {

double FcRand::next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and never 1.
    return static_cast<double>(s >> 11) * 0x1.0p-53;
}

int64_t FcRand::integer(int64_t n) {
    const double u = next();
    // The cap catches a product that rounds up to n. n must be at least 1, as 0 would give -1.
    return std::min(n - 1, static_cast<int64_t>(static_cast<double>(n) * u));
}

const Grid& GridSim::frame(double t) {
    if (t == frameT_) return frame_;
    if (std::isnan(simT_) || simT_ - 0.5 > t || t > simT_ + 30) {
        reset();
        simT_ = t - 8;
    }
    while (simT_ + dt <= t) {
        step();
        simT_ += dt;
    }
    // After a small jump back t can lie before simT_; no step runs then and the lag is 0.
    lag_ = std::min(std::max(t - simT_, 0.0), dt);
    frame_ = Grid{};
    draw(frame_);
    frameT_ = t;
    return frame_;
}

namespace FcGrid {

namespace {

// Nearest integer, halves away from 0.
int64_t nearest(double v) {
    return static_cast<int64_t>(std::round(v));
}

double rowPitch() {
    return ReactiveEffect::keyBox().h / 5;
}

double colPitch() {
    return 0.925 * rowPitch();
}

int64_t column(const KeyFit& fit, double x) {
    return nearest((x * fit.ax + fit.bx - ReactiveEffect::keyBox().x) / colPitch());
}

}  // namespace

std::unique_ptr<GridSim>& slot(std::string_view key) {
    thread_local std::map<std::string, std::unique_ptr<GridSim>, std::less<>> sims;
    if (auto it = sims.find(key); it != sims.end()) return it->second;
    // A new key gets a null pointer. Map nodes stay put, so the reference survives later
    // insertions.
    return sims[std::string(key)];
}

std::pair<int64_t, int64_t> cell(const KeyFit& fit, double x, double y) {
    const Rect& box = ReactiveEffect::keyBox();
    return {column(fit, x), nearest((y * fit.ay + fit.by - box.y) / rowPitch())};
}

Rgb at(const Grid& grid, const KeySlot& key) {
    const KeyFit& fit = KeyFit::current();
    const auto [c, r] = cell(fit, key.rect.midX(), key.rect.midY());
    if (r < 0 || r >= R) return {};
    const auto& row = grid[static_cast<size_t>(r)];
    // The column pitch is divided by the fit's scale to get board units. Adding 0.3 before
    // truncation makes a key 1.7 columns wide count as 2, and one of 1.6 as 1.
    const int64_t n =
        static_cast<int64_t>(key.rect.w / (colPitch() / std::max(fit.ax, 0.01)) + 0.3);
    if (n > 1) {
        // A wide key: the brightest of the cells along its width.
        std::optional<Rgb> best;
        for (int64_t i = 0; i < n; ++i) {
            const double x =
                key.rect.x + key.rect.w * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
            const int64_t ci = column(fit, x);
            if (ci < 0 || ci >= C) continue;
            const Rgb& v = row[static_cast<size_t>(ci)];
            if (!best || v.r + v.g + v.b > best->r + best->g + best->b) best = v;
        }
        return best.value_or(Rgb{});
    }
    if (c < 0 || c >= C) return {};
    return row[static_cast<size_t>(c)];
}

}  // namespace FcGrid

}  // namespace ovik
