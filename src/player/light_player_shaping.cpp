// Where the step shapes its frames. The step calls
// each of these at the point where it belongs; each copies what it needs of
// the player's parts under their locks, lets go of them and then works on the
// thread's own copy of the frame (the shared saturation takes its own lock,
// never under the player's).
#include "platform/threads/clock.h"
#include "boards/frame_pool.h"
#include "platform/threads/frame_path.h"
#include "player/frame_shaping.h"
#include "player/level_readout.h"
#include "player/light_player.h"
#include "player/overlay.h"

namespace ovik {

// ---------------------------------------------------------------- base shaping

OVIK_FRAME_PATH void LightPlayer::shapeBase(Frame& frame, const ReactiveEffect& fx, double t,
                                            const shaping::RampFields& r,
                                            const shaping::LookFields& f) {
    // Whether an effect leaves keys dark is only asked when there is a
    // background to lay under them (the first ask renders the effect).
    const bool dim = !fx.music && shaping::musicBg(true, f) && ReactiveEffect::dimBase(fx);
    shaping::rampAndBackground(frame, fx, r, ramp, t, f, dim, board->keys);
}

OVIK_FRAME_PATH shaping::Look LightPlayer::baseLookOf(double brightness, bool music,
                                                      const shaping::LookFields& f) {
    const double globalSat = shaping::SaturationSetting::shared().get();
    return shaping::baseLook(f, brightness, music, globalSat);
}

// ---------------------------------------------------------------- overlay

Frame LightPlayer::overlayFrame(const ReactiveEffect& ov, double t, const Presses& presses) {
    shaping::OverlayFields f = look_.overlayFields();
    f.baseNoRamp = state_.baseNoRamp();
    return overlay_.render(ov, t, presses, feed_.held(), f, *board);
}

void LightPlayer::overlayOnto(Frame& frame, const ReactiveEffect& ov, double t,
                              const Presses& presses, bool frozen) {
    Frame ovFrame;
    if (frozen && frozen_.overlay) {
        ovFrame = FramePool::take();
        ovFrame.assign(frozen_.overlay->begin(), frozen_.overlay->end());
    } else {
        ovFrame = overlayFrame(ov, t, presses);
        if (frozen) frozen_.overlay = ovFrame;
    }
    const bool exclusive = look_.soloExclusive();
    overlay_.layOver(frame, ovFrame, ov.premul(), frozen, exclusive, clock_.now());
    FramePool::giveBack(std::move(ovFrame));
}

// ---------------------------------------------------------------- shipping

OVIK_FRAME_PATH void LightPlayer::overlays(Frame& frame, shaping::ReadoutInput osd, double now) {
    // One look at the start-up tracker serves both drawings.
    osd.bootRunning = boot.isRunning();
    const shaping::LayerHintInput in{osd.playing, osd.bootRunning, osd.bright};
    // The layer hint, then the read-out over it.
    shaping::layerHint(frame, hint, layerHints_, *board, in, now);
    if (!shaping::osdShowing(osd.osd.at, now)) return;
    shaping::brightOSD(frame, osd, board->keys, board->mono, now, settings_.osdColor);
}

bool LightPlayer::layerHintOn() {
    return shaping::layerHintOn(hint, layerHints_, *board, state_.playing());
}

bool LightPlayer::layerHintBusy() {
    return shaping::layerHintBusy(hint, layerHints_, *board);
}

}  // namespace ovik
