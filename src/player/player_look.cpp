/*
 * Keeps the adjustable look of one player: brightness fade, saturation override, music look, key
 * ramps, overlay style and level read-out. Setters store values under lookLock_, some of them
 * limited first; the player's step takes copies through methods such as fadedAt(), baseFields()
 * and overlayFields() and draws from those. Calls to the settings, the shared saturation, the
 * clock and the light strips are made while lookLock_ is free.
 */
#include "player/player_look.h"

#include <algorithm>
#include <cmath>

#include "boards/board.h"
#include "platform/files/settings.h"
#include "platform/threads/clock.h"
#include "platform/threads/frame_path.h"
#include "player/frame_shaping.h"
#include "player/level_readout.h"
#include "strips/hive_strip.h"

namespace ovik {

namespace {

// A brightness or gain below 0 (or not a number) would turn bytes negative.
double nonNegative(double v) {
    return v > 0 ? v : 0.0;
}

// No colour stays no colour, which is different from black.
std::optional<Rgb> limited(std::optional<Rgb> c, double top) {
    if (!c) return c;
    // Testing v > 0 also turns NaN into 0; with top 255, (300, -5, 128) becomes (255, 0, 128).
    const auto lim = [top](double v) { return v > 0 ? std::min(v, top) : 0.0; };
    return Rgb{lim(c->r), lim(c->g), lim(c->b)};
}

}  // namespace

PlayerLook::PlayerLook(const Board& board, platform::Clock& clock)
    : lookBoard_(board), lookClock_(clock) {}

// ---------------------------------------------------------------- brightness

double PlayerLook::brightness() const {
    // The level last asked for, even while a fade is still on its way there; fadedAt() gives the
    // level in between.
    return guarded(look_.fade.bright);
}

void PlayerLook::setBrightness(double v) {
    v = nonNegative(v);
    {
        std::lock_guard g(lookLock_);
        look_.fade.set(v);  // ends any fade at once
    }
    // The board's light strips follow, outside the player lock.
    if (!lookBoard_.strips.empty()) HiveStrip::setGlobal(lookBoard_.prefix, v);
}

void PlayerLook::fadeBrightness(double target) {
    target = nonNegative(target);
    const double now = lookClock_.now();
    {
        std::lock_guard g(lookLock_);
        look_.fade.fadeTo(target, now);
    }
    // The strips get the target at once, whatever level the fade has reached.
    if (!lookBoard_.strips.empty()) HiveStrip::setGlobal(lookBoard_.prefix, target);
}

// ---------------------------------------------------------------- saturation

double PlayerLook::saturation() {
    return shaping::SaturationSetting::shared().get();
}

// Reaches each PlayerLook that has no override, since baseSat() falls back to this shared value.
void PlayerLook::setSaturation(double v) {
    shaping::SaturationSetting::shared().set(v);
}

std::optional<double> PlayerLook::satOverride() const {
    return guarded(look_.satOverride);
}

void PlayerLook::setSatOverride(std::optional<double> v) {
    setGuarded(look_.satOverride, v);
}

OVIK_FRAME_PATH double PlayerLook::baseSat() const {
    // Presence decides, not the value: an override of 0 is used as 0 and does not fall back.
    const std::optional<double> own = guarded(look_.satOverride);
    // The shared value has a lock of its own, taken with the player's let go.
    return own ? *own : saturation();
}

// ---------------------------------------------------------------- music look

bool PlayerLook::musFollow() const {
    return guarded(music_.follow);
}
void PlayerLook::setMusFollow(bool on) {
    setGuarded(music_.follow, on);
}
double PlayerLook::musBright() const {
    return guarded(music_.bright);
}
void PlayerLook::setMusBright(double v) {
    setGuarded(music_.bright, nonNegative(v));
}
double PlayerLook::musSat() const {
    return guarded(music_.sat);
}
void PlayerLook::setMusSat(double v) {
    setGuarded(music_.sat, v);
}
bool PlayerLook::autoMusic() const {
    return guarded(music_.autoChose);
}
void PlayerLook::setAutoMusic(bool on) {
    setGuarded(music_.autoChose, on);
}
std::optional<Rgb> PlayerLook::baseBg() const {
    return guarded(music_.baseBg);
}
void PlayerLook::setBaseBg(std::optional<Rgb> c) {
    setGuarded(music_.baseBg, limited(c, 255));
}
std::optional<Rgb> PlayerLook::autoBg() const {
    return guarded(music_.autoBg);
}
void PlayerLook::setAutoBg(std::optional<Rgb> c) {
    setGuarded(music_.autoBg, limited(c, 255));
}

std::optional<Rgb> PlayerLook::musicBg(bool on) const {
    if (!on) return std::nullopt;
    std::lock_guard g(lookLock_);
    // The flag and the colour are read under one lock so that they belong together. While the
    // automatic mode chose, an unset autoBg means no background; baseBg does not step in.
    return music_.autoChose ? music_.autoBg : music_.baseBg;
}

// ---------------------------------------------------------------- key ramps

double PlayerLook::keyRise() const {
    return guarded(keyRamp_.rise);
}
void PlayerLook::setKeyRise(double v) {
    setGuarded(keyRamp_.rise, v);
}
double PlayerLook::keyFall() const {
    return guarded(keyRamp_.fall);
}
void PlayerLook::setKeyFall(double v) {
    setGuarded(keyRamp_.fall, v);
}
bool PlayerLook::keyRampOn() const {
    return guarded(keyRamp_.on);
}
void PlayerLook::setKeyRampOn(bool on) {
    setGuarded(keyRamp_.on, on);
}

// ---------------------------------------------------------------- overlay

double PlayerLook::overlaySpeed() const {
    return guarded(ovStyle_.speed);
}
void PlayerLook::setOverlaySpeed(double v) {
    setGuarded(ovStyle_.speed, v);
}
double PlayerLook::overlayGain() const {
    return guarded(ovStyle_.gain);
}
void PlayerLook::setOverlayGain(double v) {
    setGuarded(ovStyle_.gain, nonNegative(v));
}
bool PlayerLook::ovFollow() const {
    return guarded(ovStyle_.follow);
}
void PlayerLook::setOvFollow(bool on) {
    setGuarded(ovStyle_.follow, on);
}
double PlayerLook::ovSat() const {
    return guarded(ovStyle_.sat);
}
void PlayerLook::setOvSat(double v) {
    setGuarded(ovStyle_.sat, v);
}
std::optional<Rgb> PlayerLook::overlayColor() const {
    return guarded(ovStyle_.color);
}
void PlayerLook::setOverlayColor(std::optional<Rgb> c) {
    // Limited to 1, not 255: recolourOverlay() multiplies these fractions by a 0..255 channel.
    setGuarded(ovStyle_.color, limited(c, 1));
}
bool PlayerLook::ovExclusive() const {
    return guarded(ovStyle_.exclusive);
}
void PlayerLook::setOvExclusive(bool on) {
    setGuarded(ovStyle_.exclusive, on);
}

// ---------------------------------------------------------------- read-outs

void PlayerLook::showBrightOSD() {
    // The switch is read before the lock: the settings lock their own.
    const std::optional<shaping::OsdFields> r = shaping::brightOsdRequest(lookClock_.now());
    // No request leaves the stored read-out untouched.
    if (!r) return;
    std::lock_guard g(lookLock_);
    look_.osd = *r;
}

void PlayerLook::showLevelOSD(double level) {
    const std::optional<shaping::OsdFields> r = shaping::levelOsdRequest(level, lookClock_.now());
    if (!r) return;
    std::lock_guard g(lookLock_);
    look_.osd = *r;
}

bool PlayerLook::smooth() {
    // Counts as on until a value is stored; the key names no board, so the choice is shared by all
    // of them.
    return platform::settings().boolean("lights.smooth", true);
}

void PlayerLook::setSmooth(bool on) {
    platform::settings().set("lights.smooth", on);
}

// ---------------------------------------------------------------- for the step

OVIK_FRAME_PATH double PlayerLook::fadedAt(double now) const {
    std::lock_guard g(lookLock_);
    return look_.fade.at(now);
}

OVIK_FRAME_PATH shaping::LookFields PlayerLook::baseFields(shaping::RampFields& ramps) const {
    shaping::LookFields f;
    // One hold of the lock covers all the fields, so a frame never mixes the look from before a
    // setter with the ramps from after it. The base brightness is not copied here; fadedAt() gives
    // it.
    std::lock_guard g(lookLock_);
    ramps = keyRamp_;
    f.satOverride = look_.satOverride;
    f.musFollow = music_.follow;
    f.musBright = music_.bright;
    f.musSat = music_.sat;
    f.autoMusic = music_.autoChose;
    f.baseBg = music_.baseBg;
    f.autoBg = music_.autoBg;
    return f;
}

shaping::OverlayFields PlayerLook::overlayFields() const {
    shaping::OverlayFields f;
    std::lock_guard g(lookLock_);
    f.speed = ovStyle_.speed;
    f.color = ovStyle_.color;
    f.follow = ovStyle_.follow;
    f.gain = ovStyle_.gain;
    f.sat = ovStyle_.sat;
    // This is the target, so a following overlay takes a new brightness at once instead of fading
    // to it. baseNoRamp keeps its default, false, for the caller to set.
    f.bright = look_.fade.bright;
    f.satOverride = look_.satOverride;
    f.ramp = keyRamp_;
    return f;
}

bool PlayerLook::soloExclusive() const {
    return guarded(ovStyle_.exclusive);
}

std::optional<Rgb> PlayerLook::barLook(bool music, double& osdAt) const {
    std::optional<Rgb> bg;
    std::lock_guard g(lookLock_);
    // The same choice as in musicBg(), made here so that one lock covers it and the read-out time.
    // osdAt is written even when music is false.
    if (music) bg = music_.autoChose ? music_.autoBg : music_.baseBg;
    osdAt = look_.osd.at;
    return bg;
}

bool PlayerLook::lookBusy(double now) const {
    std::lock_guard g(lookLock_);
    // A fade and a read-out both change with time alone, so either one counts, judged at the same
    // now.
    return look_.fade.running(now) || shaping::osdShowing(look_.osd.at, now);
}

OVIK_FRAME_PATH void PlayerLook::readoutInto(shaping::ReadoutInput& in) const {
    std::lock_guard g(lookLock_);
    // Fills only these two fields and leaves the rest of in to the caller; bright is the target,
    // not the faded level.
    in.bright = look_.fade.bright;
    in.osd = look_.osd;
}

}  // namespace ovik
