#include "player/bar_effect.h"

#include <algorithm>
#include <cmath>

#include "effects/reactive_effect.h"

namespace ovik {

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

int BarEffect::col(double x) {
    const double c = x / 655.0 * kColumns;
    if (!(c > 0)) return 0;
    if (c >= kColumns - 1) return kColumns - 1;
    return int(c);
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
    if (!(yMax - yMin > 0)) return frame;
    for (const KeySlot& k : keys) {
        if (k.slot < 0 || size_t(k.slot) >= kFrameSlots) continue;
        const int c = col(k.rect.midX());
        const double row = std::round((yMax - k.rect.midY()) / (yMax - yMin) * 5);
        if (size_t(c) >= heights.size() || double(heights[size_t(c)]) < row + 1) continue;
        const Rgb rgb = ReactiveEffect::hsv(double(c) / kColumns, 1, 1);
        const size_t at = size_t(k.slot) * 3;
        frame[at] = uint8_t(std::clamp(rgb.r * 255, 0.0, 255.0));
        frame[at + 1] = uint8_t(std::clamp(rgb.g * 255, 0.0, 255.0));
        frame[at + 2] = uint8_t(std::clamp(rgb.b * 255, 0.0, 255.0));
    }
    return frame;
}

}  // namespace ovik
