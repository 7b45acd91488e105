/*
 * Joins the overlay steps for one player: render() yields a styled frame of kFrameBytes, and
 * layOver() first blends it over the base, then lets the gate fade out what is left of the base.
 */
#include "player/overlay_layer.h"

#include "boards/board.h"
#include "platform/threads/thread_check.h"

namespace ovik {

Frame OverlayLayer::render(const ReactiveEffect& ov, double t, const Presses& presses,
                           const HeldSlots& held, const shaping::OverlayFields& f,
                           const Board& board) {
    platform::assertPlayerThread();
    // An overlay is a key layer: always rendered with `render`, never `renderT`.
    Frame frame = ov.render ? ov.render(t, presses, held, f.speed, board.keys) : Frame{};
    frame.resize(kFrameBytes, 0);
    // The colour lookup runs only when a colour is set and the overlay's name changed; the name
    // test below keeps an older overlay's answer from being used.
    if (f.color && ov.name != colorName_) {
        colorName_ = ov.name;
        ownsColor_ = ReactiveEffect::ownsColor(ov.name);
    }
    const double globalSat = shaping::SaturationSetting::shared().get();
    shaping::styleOverlay(frame, f, ownsColor_ && colorName_ == ov.name, globalSat, board.mono,
                          ramp_, t);
    return frame;
}

void OverlayLayer::layOver(Frame& frame, const Frame& ov, bool premul, bool frozen, bool exclusive,
                           double now) {
    shaping::compositeOverlay(frame, ov, premul);
    shaping::applySolo(frame, ov, frozen, exclusive, gate_, now);
}

}  // namespace ovik
