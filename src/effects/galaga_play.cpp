// "小蜜蜂(互动)": the keyboard becomes a shooter's screen; the arrow keys move
// the ship and the space bar fires. Each rendering thread plays its own game,
// kept for the life of the thread: leaving the effect and coming back goes on
// with the same game.
#include <memory>

#include "effects/centre_bodies.h"
#include "effects/galaga_sim.h"
#include "effects/press_frame.h"
#include "effects/press_order.h"

namespace ovik {

using namespace pressfx;

namespace {

constexpr int64_t kSpace = 44;
constexpr int64_t kRight = 79;
constexpr int64_t kLeft = 80;

// The HID usage of the first key on this slot; a space bar the map gives no
// usage counts by its name. 0 for anything else.
int64_t codeOf(const KeySlots& keys, int64_t slot) {
    for (const KeySlot& k : keys) {
        if (k.slot != slot) continue;
        if (k.code != 0) return k.code;
        return k.name == "Space" ? kSpace : 0;
    }
    return 0;
}

}  // namespace

Frame galagaPlayFrame(GalagaSim& game, double t, const Presses& presses, const HeldSlots& held,
                      const KeySlots& keys) {
    int64_t taps = 0, shots = 0;
    for (const Press& p : pressesInTimeOrder(presses)) {
        if (!(p.t > game.lastPress)) continue;
        game.lastPress = p.t;
        switch (codeOf(keys, p.slot)) {
            case kSpace:
                ++shots;
                break;
            case kRight:
                ++taps;
                break;
            case kLeft:
                --taps;
                break;
            default:
                break;
        }
    }
    bool right = false, left = false, fire = false;
    for (int64_t slot : held) {
        const int64_t code = codeOf(keys, slot);
        right = right || code == kRight;
        left = left || code == kLeft;
        fire = fire || code == kSpace;
    }
    game.input(taps, (right ? 1 : 0) - (left ? 1 : 0), shots, fire);
    const Grid& grid = game.frame(t);
    return packWith(keys, [&grid](const KeySlot& key) { return FcGrid::at(grid, key); });
}

const ReactiveEffect& ReactiveEffect::eGalagaPlay() {
    static const ReactiveEffect e = keyPress(
        "小蜜蜂(互动)",
        [](double t, const Presses& presses, const HeldSlots& held, double, const KeySlots& keys) {
            GalagaSim& game = FcGrid::sim<GalagaSim>(
                "ovik.galagaPlay", [] { return std::make_unique<GalagaSim>(true); });
            return galagaPlayFrame(game, t, presses, held, keys);
        });
    return e;
}

}  // namespace ovik
