// The settings a player's frames are shaped by: brightness and its fade,
// saturation, the music look and background, key ramps, the overlay's styling
// and the read-out requests. Each takes the player lock for its own field and
// returns; the player thread reads them at its next frame.
#include <algorithm>
#include <cmath>

#include "strips/hive_strip.h"
#include "platform/threads/clock.h"
#include "player/frame_shaping.h"
#include "player/level_readout.h"
#include "player/light_player.h"

namespace ovik {

namespace {

// A brightness or gain below 0 (or not a number) would turn bytes negative.
double nonNegative(double v) {
    return v > 0 ? v : 0.0;
}

std::optional<Rgb> limited(std::optional<Rgb> c, double top) {
    if (!c) return c;
    const auto lim = [top](double v) { return v > 0 ? std::min(v, top) : 0.0; };
    return Rgb{lim(c->r), lim(c->g), lim(c->b)};
}

}  // namespace

// ---------------------------------------------------------------- brightness

double LightPlayer::brightness() const {
    return guarded(look_.fade.bright);
}

void LightPlayer::setBrightness(double v) {
    v = nonNegative(v);
    {
        std::lock_guard g(lock);
        look_.fade.set(v);  // ends any fade at once
    }
    // The board's light strips follow, outside the player lock.
    if (!board->strips.empty()) HiveStrip::setGlobal(board->prefix, v);
}

void LightPlayer::fadeBrightness(double target) {
    target = nonNegative(target);
    const double now = clock_.now();
    {
        std::lock_guard g(lock);
        look_.fade.fadeTo(target, now);
    }
    if (!board->strips.empty()) HiveStrip::setGlobal(board->prefix, target);
}

// ---------------------------------------------------------------- saturation

double LightPlayer::saturation() {
    return shaping::SaturationSetting::shared().get();
}

void LightPlayer::setSaturation(double v) {
    shaping::SaturationSetting::shared().set(v);
}

std::optional<double> LightPlayer::satOverride() const {
    return guarded(look_.satOverride);
}

void LightPlayer::setSatOverride(std::optional<double> v) {
    setGuarded(look_.satOverride, v);
}

double LightPlayer::baseSat() const {
    const std::optional<double> own = guarded(look_.satOverride);
    // The shared value has a lock of its own, taken with the player's let go.
    return own ? *own : saturation();
}

// ---------------------------------------------------------------- music look

bool LightPlayer::musFollow() const {
    return guarded(music_.follow);
}
void LightPlayer::setMusFollow(bool on) {
    setGuarded(music_.follow, on);
}
double LightPlayer::musBright() const {
    return guarded(music_.bright);
}
void LightPlayer::setMusBright(double v) {
    setGuarded(music_.bright, nonNegative(v));
}
double LightPlayer::musSat() const {
    return guarded(music_.sat);
}
void LightPlayer::setMusSat(double v) {
    setGuarded(music_.sat, v);
}
bool LightPlayer::autoMusic() const {
    return guarded(music_.autoChose);
}
void LightPlayer::setAutoMusic(bool on) {
    setGuarded(music_.autoChose, on);
}
std::optional<Rgb> LightPlayer::baseBg() const {
    return guarded(music_.baseBg);
}
void LightPlayer::setBaseBg(std::optional<Rgb> c) {
    setGuarded(music_.baseBg, limited(c, 255));
}
std::optional<Rgb> LightPlayer::autoBg() const {
    return guarded(music_.autoBg);
}
void LightPlayer::setAutoBg(std::optional<Rgb> c) {
    setGuarded(music_.autoBg, limited(c, 255));
}

std::optional<Rgb> LightPlayer::musicBg(bool on) const {
    if (!on) return std::nullopt;
    std::lock_guard g(lock);
    return music_.autoChose ? music_.autoBg : music_.baseBg;
}

// ---------------------------------------------------------------- key ramps

double LightPlayer::keyRise() const {
    return guarded(keyRamp_.rise);
}
void LightPlayer::setKeyRise(double v) {
    setGuarded(keyRamp_.rise, v);
}
double LightPlayer::keyFall() const {
    return guarded(keyRamp_.fall);
}
void LightPlayer::setKeyFall(double v) {
    setGuarded(keyRamp_.fall, v);
}
bool LightPlayer::keyRampOn() const {
    return guarded(keyRamp_.on);
}
void LightPlayer::setKeyRampOn(bool on) {
    setGuarded(keyRamp_.on, on);
}

// ---------------------------------------------------------------- overlay

double LightPlayer::overlaySpeed() const {
    return guarded(ovStyle_.speed);
}
void LightPlayer::setOverlaySpeed(double v) {
    setGuarded(ovStyle_.speed, v);
}
double LightPlayer::overlayGain() const {
    return guarded(ovStyle_.gain);
}
void LightPlayer::setOverlayGain(double v) {
    setGuarded(ovStyle_.gain, nonNegative(v));
}
bool LightPlayer::ovFollow() const {
    return guarded(ovStyle_.follow);
}
void LightPlayer::setOvFollow(bool on) {
    setGuarded(ovStyle_.follow, on);
}
double LightPlayer::ovSat() const {
    return guarded(ovStyle_.sat);
}
void LightPlayer::setOvSat(double v) {
    setGuarded(ovStyle_.sat, v);
}
std::optional<Rgb> LightPlayer::overlayColor() const {
    return guarded(ovStyle_.color);
}
void LightPlayer::setOverlayColor(std::optional<Rgb> c) {
    setGuarded(ovStyle_.color, limited(c, 1));
}
bool LightPlayer::ovExclusive() const {
    return guarded(ovStyle_.exclusive);
}
void LightPlayer::setOvExclusive(bool on) {
    setGuarded(ovStyle_.exclusive, on);
}

// ---------------------------------------------------------------- read-outs

void LightPlayer::showBrightOSD() {
    // The switch is read before the lock: the settings lock their own.
    const std::optional<shaping::OsdFields> r = shaping::brightOsdRequest(clock_.now());
    if (!r) return;
    std::lock_guard g(lock);
    look_.osd = *r;
}

void LightPlayer::showLevelOSD(double level) {
    const std::optional<shaping::OsdFields> r = shaping::levelOsdRequest(level, clock_.now());
    if (!r) return;
    std::lock_guard g(lock);
    look_.osd = *r;
}

void LightPlayer::previewBoot() {
    boot.preview(board->id);
}

}  // namespace ovik
