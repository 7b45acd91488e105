#include "effects/vendor/marzel_effects.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/color_routines.h"
#include "effects/meters.h"
#include "effects/vendor/marzel_core.h"

namespace ovik {

namespace {

// The one analysis every board's thread shares; it keeps a state per board.
MarzelCore::Tracker& tracker() {
    static MarzelCore::Tracker t;
    return t;
}

// Pink, violet and cyan, looping.
const Stops& bandStops() {
    static const Stops s = hsvStops({"#FF4FA8", "#9B40FF", "#00D8FF"});
    return s;
}

// The band moves by one whole loop in this many seconds.
constexpr double kDriftSeconds = 40;
// Rows of keys: a hill's soft edge is a quarter of a row either side.
constexpr double kEdge = 0.05;

Frame render(double t, const KeySlots& keys, const Transform& transform) {
    if (keys.empty()) return Frame(kFrameBytes, 0);
    double minX = keys.front().rect.midX(), maxX = minX;
    double minY = keys.front().rect.midY(), maxY = minY;
    for (const KeySlot& k : keys) {
        minX = std::min(minX, k.rect.midX());
        maxX = std::max(maxX, k.rect.midX());
        minY = std::min(minY, k.rect.midY());
        maxY = std::max(maxY, k.rect.midY());
    }
    const double w = std::max(maxX - minX, 1.0), h = std::max(maxY - minY, 1.0);
    // Previews and thumbnails hear the demo music; the board's own thread
    // the computer's.
    const Music music = AudioMeter::shared().read(t);
    return ReactiveEffect::pack(keys, [&](const KeySlot& k) {
        double x = (k.rect.midX() - minX) / w;
        double up = (maxY - k.rect.midY()) / h;
        if (transform.flipH) x = 1 - x;
        if (transform.flipV) up = 1 - up;
        const double level = tracker().band(music, t, x) / MarzelCore::outGain;
        const double v = MarzelLook::lit(level, up);
        const Rgb c = MarzelLook::band(x, t);
        return Rgb{c.r * v, c.g * v, c.b * v};
    });
}

}  // namespace

namespace MarzelLook {

double lit(double level, double up) {
    if (!std::isfinite(level) || !std::isfinite(up)) return 0;
    const double top = std::clamp(level, 0.0, 1.0);
    // No sound, no hill: the bottom row stays dark too.
    if (top <= 0) return 0;
    return std::clamp((top - up) / (2 * kEdge) + 0.5, 0.0, 1.0);
}

Rgb band(double x, double t) {
    const double drift = std::isfinite(t) ? std::fmod(t, kDriftSeconds) / kDriftSeconds : 0;
    return hgrad(bandStops(), 0.6 * x - drift);
}

}  // namespace MarzelLook

const std::vector<ReactiveEffect>& marzelEffects() {
    static const std::vector<ReactiveEffect> list = [] {
        ReactiveEffect e;
        e.name = "Marzel同款";
        e.ambient = true;
        e.music = true;
        e.renderT = [](double t, double, const KeySlots& keys, const Transform& transform) {
            return render(t, keys, transform);
        };
        e.render = [](double t, const Presses&, const HeldSlots&, double, const KeySlots& keys) {
            return render(t, keys, Transform{});
        };
        return std::vector<ReactiveEffect>{e};
    }();
    return list;
}

}  // namespace ovik
