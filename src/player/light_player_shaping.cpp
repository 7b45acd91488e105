// Where the step shapes its frames and keeps its statistics. The step calls
// each of these at the point where it belongs; each copies what it needs of
// the player's fields under the lock, lets go of it and then works on the
// thread's own copy of the frame (the shared saturation takes its own lock,
// never under the player's).
#include <algorithm>
#include <cstdio>

#include "boards/game_eco.h"
#include "log/lights_log.h"
#include "platform/threads/clock.h"
#include "platform/threads/frame_path.h"
#include "platform/threads/thread_util.h"
#include "player/frame_shaping.h"
#include "player/level_readout.h"
#include "player/light_player.h"
#include "player/overlay.h"

namespace ovik {

namespace {

constexpr int64_t kMaxLatLines = 240;  // latency lines one player writes at most

// The entry at index min(n - 1, n x p) of the list sorted ascending; 0 for an
// empty list. Sorts in place: the lists are emptied right after.
double quantile(std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const size_t n = sorted.size();
    return sorted[std::min(n - 1, size_t(double(n) * p))];
}

}  // namespace

// ---------------------------------------------------------------- base shaping

OVIK_FRAME_PATH void LightPlayer::shapeBase(Frame& frame, const ReactiveEffect& fx, double t,
                                            const shaping::RampFields& r,
                                            const shaping::LookFields& f) {
    // Whether an effect leaves keys dark is only asked when there is a
    // background to lay under them (the first ask renders the effect).
    const bool dim = !fx.music && shaping::musicBg(true, f) && ReactiveEffect::dimBase(fx);
    shaping::rampAndBackground(frame, fx, r, ramp, t, f, dim, board->keys);
}

OVIK_FRAME_PATH void LightPlayer::lookBase(Frame& frame, double brightness, bool music,
                                           const shaping::LookFields& f) {
    const double globalSat = shaping::SaturationSetting::shared().get();
    shaping::look(frame, shaping::baseLook(f, brightness, music, globalSat), board->mono);
}

OVIK_FRAME_PATH void LightPlayer::look(Frame& frame, double brightness) {
    shaping::look(frame, brightness, baseSat(), board->mono);
}

void LightPlayer::musicBackground(Frame& frame, const Rgb& color) {
    shaping::applyMusicBg(frame, color, &board->keys.list());
}

// ---------------------------------------------------------------- overlay

Frame LightPlayer::overlayFrame(const ReactiveEffect& ov, double t, const Presses& presses,
                                const HeldSlots& held) {
    shaping::OverlayFields f = overlayFields();
    {
        std::lock_guard g(lock);
        // The base key effect decides, not the overlay's own name.
        f.baseNoRamp = shaping::noRamp(play_.reactive.get());
    }
    // An overlay is a key layer: always rendered with `render`, never `renderT`.
    Frame frame = ov.render ? ov.render(t, presses, held, f.speed, board->keys) : Frame{};
    frame.resize(kFrameBytes, 0);
    if (f.color && ov.name != ovColorName_) {
        ovColorName_ = ov.name;
        ovOwnsColor_ = ReactiveEffect::ownsColor(ov.name);
    }
    const double globalSat = shaping::SaturationSetting::shared().get();
    shaping::styleOverlay(frame, f, ovOwnsColor_ && ovColorName_ == ov.name, globalSat, board->mono,
                          ovRamp, t);
    return frame;
}

void LightPlayer::composite(Frame& frame, const Frame& ov, bool premul) {
    shaping::compositeOverlay(frame, ov, premul);
}

void LightPlayer::applySolo(Frame& frame, const Frame& ov, bool frozen) {
    shaping::applySolo(frame, ov, frozen, soloExclusive(), soloGate, clock_.now());
}

// ---------------------------------------------------------------- shipping

OVIK_FRAME_PATH void LightPlayer::overlays(Frame& frame, shaping::ReadoutInput osd, double now) {
    // One look at the start-up tracker serves both drawings.
    osd.bootRunning = boot.isRunning();
    const shaping::LayerHintInput in{osd.playing, osd.bootRunning, osd.bright};
    // The layer hint, then the read-out over it.
    shaping::layerHint(frame, hint, layerHints_, *board, in, now);
    if (!shaping::osdShowing(osd.osd.at, now)) return;
    shaping::brightOSD(frame, osd, board->keys, board->mono, now, osdColor_);
}

bool LightPlayer::layerHintOn() {
    bool playing = false;
    {
        std::lock_guard g(lock);
        playing = play_.playing;
    }
    return shaping::layerHintOn(hint, layerHints_, *board, playing);
}

bool LightPlayer::layerHintBusy() {
    return shaping::layerHintBusy(hint, layerHints_, *board);
}

// ---------------------------------------------------------------- statistics

OVIK_FRAME_PATH void LightPlayer::latTrack(const Presses& presses) {
    if (latLines >= kMaxLatLines || !latBoard_) return;
    const double now = clock_.now();
    if (outAt > 0 && now - outAt < 1) outGap.push_back((now - outAt) * 1000);
    outAt = now;
    // Each press is measured once, at the first frame shipped after it.
    for (const Press& p : presses) {
        if (p.t <= latLastT) continue;
        lat.push_back((now - p.t) * 1000);
        latLastT = p.t;
    }
    if (latAt == 0) latAt = now;
    if (now - latAt < 60) return;
    if (!lat.empty()) logLatency();
    lat.clear();
    outGap.clear();
    latAt = now;
}

void LightPlayer::logLatency() {
    std::sort(lat.begin(), lat.end());
    std::sort(outGap.begin(), outGap.end());
    const double gapMax = outGap.empty() ? 0 : outGap.back();
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "[卡顿] %s 按键到发出 1 分钟 %d 次:p50 %.0fms、p95 %.0fms、最长 %.0fms;"
                  "出画面间隔 p50 %.0fms、p95 %.0fms、最长 %.0fms",
                  board->id.c_str(), int(lat.size()), quantile(lat, 0.5), quantile(lat, 0.95),
                  lat.back(), quantile(outGap, 0.5), quantile(outGap, 0.95), gapMax);
    LightsLog::write(buf);
    ++latLines;
}

OVIK_FRAME_PATH void LightPlayer::ecoPace() {
    const bool eco = gameEco_ ? gameEco_() : GameEco::active();
    // The usual frame, with load reduction off before and after: nothing to
    // count and no clock to read.
    if (!eco && !ecoWas) {
        sentStep = false;
        return;
    }
    const double now = clock_.now();
    if (eco != ecoWas) {
        ecoWas = eco;
        ecoFrames = 0;
        ecoLines = 0;
        ecoStatAt = now;
        if (schedule_) {
            schedule_(eco);
        } else if (spawnThread_) {
            // Under load reduction the thread gives way to the game; the
            // class changes nothing while a real-time policy holds, so the
            // policy goes first on the way down and last on the way up.
            if (eco) {
                makeStandard();
                (void)platform::setCurrentThreadPriority(platform::ThreadPriority::batch);
            } else {
                (void)platform::setCurrentThreadPriority(platform::ThreadPriority::interactive);
                makeRealtime();
            }
        }
        if (!eco) {
            sentStep = false;
            return;
        }
    }
    if (!eco) {
        sentStep = false;
        return;
    }
    if (sentStep) {
        sentStep = false;
        ++ecoFrames;
    }
    // The first three lines of a period come 10 s apart, then one a minute.
    const double period = ecoLines <= 2 ? 10 : 60;
    if (now - ecoStatAt < period) return;
    // A line due while the link is not in use is skipped, but counted.
    if (active) logEco(now);
    ++ecoLines;
    ecoFrames = 0;
    ecoStatAt = now;
}

void LightPlayer::logEco(double now) {
    const double secs = now - ecoStatAt;
    char buf[256];
    std::snprintf(buf, sizeof buf, "[游戏降载] %s 游戏降载中 %.0f 秒:发了 %d 帧(%.1f 帧/秒)",
                  board->id.c_str(), secs, int(ecoFrames), double(ecoFrames) / secs);
    LightsLog::write(std::string(buf) + GameEco::tail());
}

}  // namespace ovik
