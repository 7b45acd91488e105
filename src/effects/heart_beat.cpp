// "按键心跳": a heart of keys in the middle of the board beats once at every
// key press (a strong beat, then a weaker one 0.24 s later) and, when its
// ripple is on, sends a heart-shaped ring outwards. Nothing is kept between
// frames.
#include <algorithm>
#include <cmath>

#include "effects/centre_bodies.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "effects/press_frame.h"
#include "effects/render_routines.h"

namespace ovik {

using namespace pressfx;

Frame heartBeatFrame(bool ripple, double beat, double age, const Rgb& colour,
                     const KeySlots& keys) {
    const Rgb pale{0.25 + 0.75 * colour.r, 0.25 + 0.75 * colour.g, 0.25 + 0.75 * colour.b};
    return packWith(keys, [&](const KeySlot& key) {
        const double g = heartK(key);
        if (g < 1) return scaled(colour, 0.28 + 0.72 * beat);
        if (ripple && age < 1.1) {
            // The ring leaves the outline at 2.6 heart sizes per age unit.
            const double z = (g - 1 - 2.6 * age) / 0.22;
            const double m = std::max(0.0, 0.7 * std::exp(-z * z) * (1 - age / 1.1));
            return scaled(pale, m);
        }
        return Rgb{};
    });
}

const ReactiveEffect& ReactiveEffect::eHeartBeat() {
    static const ReactiveEffect e = keyPress("按键心跳", [](double t, const Presses& presses,
                                                            const HeldSlots&, double s,
                                                            const KeySlots& keys) {
        const Rgb colour = optColor(oBeatHeart());
        const bool ripple = optOn(oBeatRipple());
        // The youngest press that has happened; none leaves the heart
        // resting.
        double age = 99;
        for (const Press& p : presses) {
            const double a = (t - p.t) * s;
            if (a >= 0) age = std::min(age, a);
        }
        const double first = age / 0.07;
        const double second = (age - 0.24) / 0.08;
        const double beat = std::max(std::exp(-first * first), 0.65 * std::exp(-second * second));
        return heartBeatFrame(ripple, beat, age, colour, keys);
    });
    return e;
}

}  // namespace ovik
