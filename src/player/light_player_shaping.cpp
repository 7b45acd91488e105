// Where the step shapes its frames and keeps its statistics. The step calls
// each of these at the point where it belongs; what they apply lands with the
// frame shaping work (key ramps, music background, look, overlay styling and
// composite, solo gate, layer hint, brightness read-out) and the game-load and
// latency work. Until then each leaves the frame as rendered.
#include "player/light_player.h"

namespace ovik {

void LightPlayer::shapeBase(Frame& /*frame*/, const ReactiveEffect& /*fx*/, double /*t*/) {
    // Key ramp (on `ramp`) and music background of a rendered base frame.
}

void LightPlayer::lookBase(Frame& /*frame*/, double /*brightness*/, bool /*music*/) {
    // The base look: brightness and saturation, or the automatic music look.
}

void LightPlayer::look(Frame& /*frame*/, double /*brightness*/) {
    // Brightness, then the player's saturation (not on single-colour boards).
}

void LightPlayer::musicBackground(Frame& /*frame*/, const Rgb& /*color*/) {
    // Dark keys take the music background colour.
}

Frame LightPlayer::overlayFrame(const ReactiveEffect& ov, double t, const Presses& presses,
                                const HeldSlots& held) {
    double speed = 1.0;
    {
        std::lock_guard g(lock);
        speed = _ovSpeed;
    }
    // An overlay is a key layer: always rendered with `render`, never `renderT`.
    Frame frame = ov.render ? ov.render(t, presses, held, speed, board->keys) : Frame{};
    frame.resize(kFrameBytes, 0);
    // Its colour, look and key ramp (on `ovRamp`) are applied here.
    return frame;
}

void LightPlayer::composite(Frame& /*frame*/, const Frame& /*ov*/, bool /*premul*/) {
    // The overlay laid over the base, by its own light when premultiplied.
}

void LightPlayer::applySolo(Frame& /*frame*/, const Frame& /*ov*/, bool /*frozen*/) {
    // The solo gate: the overlay takes the whole keyboard while it is lit.
}

void LightPlayer::layerHint(Frame& /*frame*/) {
    // The keys of a held keymap layer.
}

void LightPlayer::brightOSD(Frame& /*frame*/) {
    // The brightness or level read-out on the number row.
}

bool LightPlayer::layerHintOn() {
    return false;
}

bool LightPlayer::layerHintBusy() {
    return false;
}

void LightPlayer::latTrack(const Presses& /*presses*/) {
    // Press-to-send latency and frame gaps of the measured boards.
}

void LightPlayer::ecoPace() {
    // Scheduling and frame statistics under game load reduction. What stays
    // is the per-step bookkeeping they read.
    sentStep = false;
}

}  // namespace ovik
