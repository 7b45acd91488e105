// Per-effect looks, backgrounds and the handlers of the look, background,
// overlay, music-layer, ramp and transform controls, with the copy of a
// board's look to the other boards.
#include "lights/lights_looks.h"

#include <QCoreApplication>
#include <QThread>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "effects/effect_families.h"
#include "effects/music_ease.h"
#include "lights/lights.h"
#include "platform/threads/main_queue.h"
#include "platform/files/settings.h"
#include "platform/threads/thread_check.h"

namespace ovik {

namespace {

platform::Settings& S() {
    return platform::settings();
}

// Without an application object every thread counts as the main one, so the hooks below then run
// in place instead of being queued.
bool onMainThread() {
    auto* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

double roundHalfAway(double v) {
    return std::round(v);  // std::round takes halves away from 0
}

// Snapping of the look sliders: sticks to 1 within 0.04 of it, else steps of
// 0.05.
double snapLook(double v) {
    // The catch around 1 is wider than the grid alone would give: 1.03 × 20 = 20.6 rounds to 21,
    // which would land on 1.05.
    if (std::abs(v - 1.0) < 0.04) return 1.0;
    return Looks::step5(v);
}

}  // namespace

// --- Reading looks ------------------------------------------------------------

bool Looks::unifiedFx() {
    return S().boolean("lights.fxUnified", false);
}

// Effects of one family share the family's prefix and so one stored look; others go by their own
// name. The result ends in a dot, ready for a field such as "speed". clearFxLooks() finds these
// keys by the same "fx." prefix, so the two must change together.
std::string Looks::fxKey(const std::string& name) const {
    const auto fam = family(name);
    return lights_.board->prefix + "fx." + (fam ? fam->prefix : name) + ".";
}

// Gives channels from 0 to 1: "#3D5AFE" becomes 61/255, 90/255 and 254/255, about 0.24, 0.35 and
// 1.0. Only the lowest 24 bits of a longer number count.
Rgb Looks::rgbOf(const std::string& hex) {
    std::string t = hex;
    while (!t.empty() && t.front() == '#') t.erase(t.begin());
    while (!t.empty() && t.back() == '#') t.pop_back();
    // This colour stands in when the text is empty, has leading whitespace or trailing characters,
    // or overflows the parse.
    int64_t v = 0xFF3CAC;
    if (!t.empty()) {
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old error would
        // otherwise reject a good colour.
        errno = 0;
        const long long parsed = std::strtoll(t.c_str(), &end, 16);
        // The whole text must be a number; whitespace before it is not.
        const bool whole =
            end != nullptr && *end == '\0' && !std::isspace(static_cast<unsigned char>(t[0]));
        if (whole && errno == 0) v = parsed;
    }
    return Rgb{static_cast<double>((v >> 16) & 0xFF) / 255.0,
               static_cast<double>((v >> 8) & 0xFF) / 255.0, static_cast<double>(v & 0xFF) / 255.0};
}

// Unlike rgbOf(), the result runs from 0 to 255. NaN is tested first because std::clamp would let
// it through; it counts as 1, full level or full saturation.
Rgb Looks::bgRGB(const std::string& hex, double level, double sat) {
    const Rgb c = rgbOf(hex);
    const double lv = std::isnan(level) ? 1.0 : std::clamp(level, 0.0, 1.0);
    const double scale = 255.0 * lv;
    const double s = std::isnan(sat) ? 1.0 : std::clamp(sat, 0.0, 1.0);
    const double m = std::max({c.r, c.g, c.b});
    // Lower saturation lifts the weaker channels towards the strongest, so the peak keeps its
    // brightness and 0 gives grey. For (1, 0.5, 0) at level 0.3 and saturation 0.5 the scale is
    // 76.5 and the result about (76.5, 57.4, 38.3).
    const auto ch = [&](double x) { return (m - (m - x) * s) * scale; };
    return Rgb{ch(c.r), ch(c.g), ch(c.b)};
}

// Names the effect whose own background settings apply, or nothing when the base is not a music
// effect and does not satisfy dimBase().
std::optional<std::string> Looks::baseMusicName() const {
    const auto fromReactive = [](const ReactiveEffect& e) -> std::optional<std::string> {
        if (e.music || ReactiveEffect::dimBase(e)) return e.name;
        return std::nullopt;
    };
    // An automatic daily effect decides alone: if it does not qualify the answer is empty,
    // whatever the player is running.
    if (lights_.autoMusic.autoDaily()) {
        if (const auto* r = std::get_if<ReactiveEffect>(&*lights_.autoMusic.autoDaily()))
            return fromReactive(*r);
        if (const auto* b = std::get_if<BarEffect>(&*lights_.autoMusic.autoDaily())) {
            return b->music ? std::optional(b->name) : std::nullopt;
        }
        return std::nullopt;
    }
    if (!lights_.player->state().playing()) return std::nullopt;
    if (const auto r = lights_.player->state().currentReactive()) return fromReactive(*r);
    if (const auto b = lights_.player->state().currentBar(); b && b->music) return b->name;
    return std::nullopt;
}

// Each field falls back by itself from the effect's key to the board's and then to the default. An
// effect that stores only bgLevel 0.5 keeps that level and takes its colour from musBgColor, or
// "#3D5AFE" if that is missing too. With unified looks, or no music effect, the effect's keys are
// skipped.
Looks::BgLook Looks::baseBgLook(const std::optional<std::string>& given) const {
    const std::optional<std::string> name = given ? given : baseMusicName();
    std::optional<std::string> f;
    if (!unifiedFx() && name) f = fxKey(*name);
    auto& s = S();
    const auto textOf = [&](const std::string& k) -> std::optional<std::string> {
        const QVariant v = s.value(k);
        // A stored value of another type counts as missing, so the next fallback is used instead
        // of a converted text.
        if (!v.isValid() || v.typeId() != QMetaType::QString) return std::nullopt;
        return v.toString().toStdString();
    };
    BgLook look;
    look.on = (f ? lights_.flag(*f + "bgOn") : std::nullopt)
                  .value_or(s.boolean(lights_.key("musBgOn"), false));
    look.hex = (f ? textOf(*f + "bgColor") : std::nullopt)
                   .value_or(textOf(lights_.key("musBgColor")).value_or(kBgDefaultHex));
    look.level = (f ? lights_.num(*f + "bgLevel") : std::nullopt)
                     .value_or(lights_.num(lights_.key("musBgLevel")).value_or(kBgDefaultLevel));
    look.sat = (f ? lights_.num(*f + "bgSat") : std::nullopt)
                   .value_or(lights_.num(lights_.key("musBgSat")).value_or(1.0));
    return look;
}

// This background has only board-wide keys, with no per-effect layer, and its saturation is fixed
// at 1.
Looks::BgLook Looks::autoBgLook() const {
    auto& s = S();
    BgLook look;
    look.on = s.boolean(lights_.key("autoBgOn"), false);
    const QVariant hex = s.value(lights_.key("autoBgColor"));
    look.hex = hex.isValid() && hex.typeId() == QMetaType::QString ? hex.toString().toStdString()
                                                                   : kBgDefaultHex;
    look.level = lights_.num(lights_.key("autoBgLevel")).value_or(kBgDefaultLevel);
    look.sat = 1.0;
    return look;
}

// Applies the stored look of an effect to the player. Speed and brightness fall back to the
// board's value and then to the default, and are clamped because the stored numbers may lie
// outside the sliders' range.
void Looks::loadFxLook(const std::string& name) {
    // Unified looks leave speed and brightness as the player has them; only a saturation left over
    // from per-effect mode has to go.
    if (unifiedFx()) {
        if (lights_.player->look().satOverride())
            lights_.player->look().setSatOverride(std::nullopt);
        return;
    }
    const std::string f = fxKey(name);
    const double speed =
        lights_.num(f + "speed").value_or(lights_.num(lights_.key("speed")).value_or(kSpeed.def));
    lights_.player->setSpeed(kSpeed.clamp(speed));
    const double bright = lights_.num(f + "bright")
                              .value_or(lights_.num(lights_.key("bright")).value_or(kBright.def));
    lights_.player->look().setBrightness(kBright.clamp(bright));
    lights_.player->look().setSatOverride(
        lights_.num(f + "sat").value_or(PlayerLook::saturation()));
    // The page's sliders follow on the main thread; the hook may run on
    // another.
    std::weak_ptr<Lights> weak = lights_.weak_from_this();
    // Holds the controller weakly, since a queued refresh may run after it is gone.
    auto refresh = [weak] {
        if (auto self = weak.lock(); self && self->hooks.syncLookSliders)
            self->hooks.syncLookSliders();
    };
    if (onMainThread()) {
        refresh();
    } else {
        platform::dispatchMain(std::move(refresh));
    }
}

void Looks::loadBaseBg(const std::optional<std::string>& name) {
    // While a daily effect runs, the base background follows that effect, so a load for some other
    // named effect is ignored. A call without a name still goes through and resolves to the daily
    // one.
    if (lights_.autoMusic.autoDaily() && name) return;
    const BgLook look = baseBgLook(name);
    lights_.player->look().setBaseBg(look.on ? std::optional(bgRGB(look.hex, look.level, look.sat))
                                             : std::nullopt);
    std::weak_ptr<Lights> weak = lights_.weak_from_this();
    auto refresh = [weak, name] {
        if (auto self = weak.lock(); self && self->hooks.syncBgControls)
            self->hooks.syncBgControls(name);
    };
    if (onMainThread()) {
        refresh();
    } else {
        platform::dispatchMain(std::move(refresh));
    }
}

// --- Look handlers -------------------------------------------------------------

double Looks::step5(double v) {
    // Rounds to the nearest twentieth: 0.33 × 20 = 6.6 becomes 7, which gives 0.35. There is no
    // clamping here; callers that need bounds add them.
    return roundHalfAway(v * 20.0) / 20.0;
}

// The player is set before saveFxLook(), which stores what the player holds and not an argument.
// Only one place is written: the board's key when looks are unified, otherwise the effect's, as
// saveFxLook() returns at once in unified mode.
double Looks::speedChanged(double v) {
    const double speed = kSpeed.clamp(snapLook(v));
    lights_.player->setSpeed(speed);
    if (unifiedFx()) S().set(lights_.key("speed"), speed);
    saveFxLook();
    lights_.sync.autoSyncParams();
    return speed;
}

double Looks::speedSlid(double v, bool enabled) {
    const double speed = speedChanged(v);
    if (enabled && S().boolean("lights.osdOn", true)) {
        // The read-out takes the position within the slider's range, not the speed: speed 1 gives
        // 0.75 / 2.75, about 0.27.
        lights_.player->look().showLevelOSD(
            std::clamp((speed - kSpeed.lo) / (kSpeed.hi - kSpeed.lo), 0.0, 1.0));
    }
    return speed;
}

double Looks::brightChanged(double v) {
    // The control stops at 0.05, although kBright itself allows 0 and loadFxLook() accepts a
    // stored 0.
    const double bright = kBright.clamp(std::max(snapLook(v), 0.05));
    lights_.player->look().setBrightness(bright);
    if (unifiedFx()) S().set(lights_.key("bright"), bright);
    saveFxLook();
    lights_.sync.autoSyncParams();
    return bright;
}

double Looks::brightSlid(double v) {
    const double bright = brightChanged(v);
    lights_.player->look().showBrightOSD();
    return bright;
}

// Per-effect mode keeps the value as this player's override and saves it with the effect. Unified
// mode changes one saturation shared by all boards.
double Looks::satChanged(double v) {
    const double sat = std::clamp(snapLook(v), 0.0, 1.0);
    if (!unifiedFx()) {
        lights_.player->look().setSatOverride(sat);
        saveFxLook();
        return sat;
    }
    PlayerLook::setSaturation(sat);
    S().set("lights.saturation", sat);
    for (const auto& other : Lights::all()) {
        // The other boards' sliders show the same shared value and must follow; this board's
        // control gets it as the return value.
        if (other.get() != &lights_ && other->hooks.syncLookSliders) other->hooks.syncLookSliders();
    }
    return sat;
}

double Looks::satSlid(double v) {
    const double sat = satChanged(v);
    lights_.player->look().showLevelOSD(sat);
    return sat;
}

// Stores the player's present speed, brightness and saturation under the current effect, so a
// handler must push its value into the player first. Does nothing when looks are unified or no
// effect is current.
void Looks::saveFxLook() {
    if (unifiedFx()) return;
    const auto name = lights_.player->state().currentName();
    if (!name) return;
    const std::string f = fxKey(*name);
    S().set(f + "speed", lights_.player->state().speed());
    S().set(f + "bright", lights_.player->look().brightness());
    S().set(f + "sat", lights_.player->look().satOverride().value_or(PlayerLook::saturation()));
}

// Switches all boards between one look per board and one per effect, carrying over what each shows
// now. The steps depend on their order, as the flag decides which keys the other methods read.
void Looks::fxUnifiedChanged(bool on) {
    const auto boards = Lights::all();
    std::vector<BgLook> before;
    before.reserve(boards.size());
    // Taken for every board before the flag changes, because baseBgLook() stops reading the
    // per-effect keys once looks are unified.
    for (const auto& l : boards) before.push_back(l->looks.baseBgLook(std::nullopt));
    S().set("lights.fxUnified", on);
    for (size_t i = 0; i < boards.size(); ++i) {
        Lights& l = *boards[i];
        if (on) {
            // What each board showed becomes its board-wide background, so loadBaseBg() below
            // finds the same look again.
            S().set(l.key("musBgOn"), before[i].on);
            S().set(l.key("musBgColor"), before[i].hex);
            S().set(l.key("musBgLevel"), before[i].level);
            S().set(l.key("musBgSat"), before[i].sat);
        }
        l.looks.loadBaseBg(std::nullopt);
    }
    if (on) {
        // The board whose control was used supplies the shared saturation. This must come before
        // the loop below, which drops the overrides it is read from.
        const double sat = std::clamp(
            lights_.player->look().satOverride().value_or(PlayerLook::saturation()), 0.0, 1.0);
        PlayerLook::setSaturation(sat);
        S().set("lights.saturation", sat);
    }
    for (const auto& l : boards) {
        if (on) {
            S().set(l->key("speed"), l->player->state().speed());
            S().set(l->key("bright"), l->player->look().brightness());
            l->player->look().setSatOverride(std::nullopt);
        } else {
            // Each board starts per-effect mode from the shared saturation; it is set first so
            // that saveFxLook() stores it for the current effect.
            l->player->look().setSatOverride(PlayerLook::saturation());
            l->looks.saveFxLook();
        }
        if (l->hooks.syncLookSliders) l->hooks.syncLookSliders();
    }
}

void Looks::clearFxLooks() {
    const auto boards = Lights::all();
    std::vector<std::string> prefixes;
    for (const auto& l : boards) prefixes.push_back(l->board->prefix + "fx.");
    static const char* const kSuffixes[] = {".speed", ".bright",  ".sat",
                                            ".bgOn",  ".bgColor", ".bgLevel"};
    auto& s = S();
    for (const std::string& k : s.keys()) {
        const bool under =
            std::ranges::any_of(prefixes, [&](const std::string& p) { return k.starts_with(p); });
        if (!under) continue;
        // Both tests are needed: the prefix limits the removal to a board's effects, and the
        // suffix spares other settings kept under the same prefix.
        if (std::ranges::any_of(kSuffixes, [&](const char* x) { return k.ends_with(x); })) {
            s.remove(k);
        }
    }
    // Set before the backgrounds are loaded, so that baseBgLook() goes straight to the board-wide
    // keys.
    s.set("lights.fxUnified", true);
    for (const auto& l : boards) {
        l->player->look().setSatOverride(std::nullopt);
        l->looks.loadBaseBg(std::nullopt);
        if (l->hooks.syncLookSliders) l->hooks.syncLookSliders();
    }
}

// --- Background handlers -------------------------------------------------------

Looks::BgLook Looks::bgChanged(bool on, const std::string& hex, double level, double sat) {
    // The level is held at 0.05 or more, so 0.02, which rounds to 0, becomes 0.05; saturation may
    // reach 0.
    BgLook look{on, hex, std::max(step5(level), 0.05), step5(sat)};
    const auto name = baseMusicName();
    // The look goes to the board's keys when looks are unified or no music effect is the base,
    // otherwise to that effect's. Colour and level are stored even when the background is off, so
    // they are there when it is switched on again.
    if (!name || unifiedFx()) {
        S().set(lights_.key("musBgOn"), look.on);
        S().set(lights_.key("musBgColor"), look.hex);
        S().set(lights_.key("musBgLevel"), look.level);
        S().set(lights_.key("musBgSat"), look.sat);
    } else {
        const std::string f = fxKey(*name);
        S().set(f + "bgOn", look.on);
        S().set(f + "bgColor", look.hex);
        S().set(f + "bgLevel", look.level);
        S().set(f + "bgSat", look.sat);
    }
    lights_.player->look().setBaseBg(on ? std::optional(bgRGB(look.hex, look.level, look.sat))
                                        : std::nullopt);
    lights_.sync.autoSyncParams();
    return look;
}

// Picking a colour also switches the background on.
Looks::BgLook Looks::bgPicked(const std::string& hex, double level, double sat) {
    return bgChanged(true, hex, level, sat);
}

// Always written to the board's own keys, whether looks are unified or not, as autoBgLook() reads
// no others. Saturation is returned as 1 and not stored.
Looks::BgLook Looks::abgChanged(bool on, const std::string& hex, double level) {
    BgLook look{on, hex, std::max(step5(level), 0.05), 1.0};
    S().set(lights_.key("autoBgOn"), look.on);
    S().set(lights_.key("autoBgColor"), look.hex);
    S().set(lights_.key("autoBgLevel"), look.level);
    lights_.player->look().setAutoBg(on ? std::optional(bgRGB(look.hex, look.level, 1.0))
                                        : std::nullopt);
    lights_.sync.autoSyncParams();
    return look;
}

Looks::BgLook Looks::abgPicked(const std::string& hex, double level) {
    return abgChanged(true, hex, level);
}

// --- Overlay and music layer handlers ---------------------------------------------

void Looks::ovSpeedChanged(double v) {
    lights_.player->look().setOverlaySpeed(v);
    S().set(lights_.key("ovSpeed"), v);
    lights_.sync.autoSyncParams();
}

void Looks::ovGainChanged(double v) {
    lights_.player->look().setOverlayGain(v);
    S().set(lights_.key("ovGain"), v);
    lights_.sync.autoSyncParams();
}

double Looks::ovSatChanged(double v) {
    const double sat = step5(v);
    lights_.player->look().setOvSat(sat);
    S().set(lights_.key("ovSat"), sat);
    lights_.sync.autoSyncParams();
    return sat;
}

void Looks::ovExclusiveChanged(bool on) {
    lights_.player->look().setOvExclusive(on);
    S().set(lights_.key("ovExclusive"), on);
    lights_.sync.autoSyncParams();
}

std::optional<std::pair<double, double>> Looks::ovFollowChanged(bool follow, double baseBright,
                                                                double baseSat) {
    lights_.player->look().setOvFollow(follow);
    S().set(lights_.key("ovFollow"), follow);
    std::optional<std::pair<double, double>> seeded;
    // The first time the overlay gets its own look it starts from the base.
    if (!follow && !S().contains(lights_.key("ovGain")) && !S().contains(lights_.key("ovSat"))) {
        // The base's brightness is fitted to 0.2 to 1.5 for the gain: a base at 0.05 starts the
        // overlay at 0.2.
        const double gain = std::clamp(baseBright, 0.2, 1.5);
        ovGainChanged(gain);
        seeded = std::pair(gain, ovSatChanged(baseSat));
    }
    lights_.sync.autoSyncParams();
    return seeded;
}

std::optional<std::pair<double, double>> Looks::musFollowChanged(bool follow, double baseBright,
                                                                 double baseSat) {
    lights_.player->look().setMusFollow(follow);
    S().set(lights_.key("musFollow"), follow);
    std::optional<std::pair<double, double>> seeded;
    if (!follow && !S().contains(lights_.key("musBright")) &&
        !S().contains(lights_.key("musSat"))) {
        // The pair holds the snapped values that were stored, not the base's: a brightness of 0.33
        // comes back as 0.35.
        seeded = std::pair(musBrightChanged(baseBright), musSatChanged(baseSat));
    }
    lights_.sync.autoSyncParams();
    return seeded;
}

double Looks::musBrightChanged(double v) {
    const double bright = kMusBright.clamp(std::max(step5(v), 0.05));
    lights_.player->look().setMusBright(bright);
    S().set(lights_.key("musBright"), bright);
    lights_.sync.autoSyncParams();
    return bright;
}

double Looks::musSatChanged(double v) {
    const double sat = step5(v);
    lights_.player->look().setMusSat(sat);
    S().set(lights_.key("musSat"), sat);
    lights_.sync.autoSyncParams();
    return sat;
}

void Looks::ovColorChanged(bool on, const std::string& hex) {
    // The colour is stored even when the switch is off, while the player gets none, so switching
    // on again can bring it back.
    S().set(lights_.key("ovColor"), hex);
    S().set(lights_.key("ovColorOn"), on);
    lights_.player->look().setOverlayColor(on ? std::optional(rgbOf(hex)) : std::nullopt);
    lights_.sync.autoSyncParams();
}

void Looks::ovColorPicked(const std::string& hex) {
    ovColorChanged(true, hex);
}

// No name, or a name that is not in the board's list, removes the overlay.
void Looks::overlayPopupChanged(const std::optional<std::string>& name) {
    std::optional<ReactiveEffect> effect;
    if (name) {
        const auto it = std::ranges::find(lights_.overlays, *name, &ReactiveEffect::name);
        if (it != lights_.overlays.end()) effect = *it;
    }
    lights_.setOverlay(std::move(effect));
    lights_.sync.autoSyncParams();
}

bool Looks::toggleOverlayOnly() {
    platform::assertMainThread();
    const bool on = !lights_.player->state().overlayOnly();
    lights_.player->setOverlayOnly(on);
    // A preview without an overlay would have nothing to show, so the first of the list is taken.
    // With an empty list the mode still goes on, and leaving the preview keeps the overlay that
    // was chosen.
    if (on && !lights_.player->state().currentOverlay() && !lights_.overlays.empty())
        lights_.setOverlay(lights_.overlays.front());
    return on;
}

double Looks::easeChanged(double v) {
    // Rounded to tenths and then clamped: 0.44 gives 0.4 and 1.2 gives 1.
    const double ease = std::clamp(std::round(v * 10.0) / 10.0, 0.0, 1.0);
    MusicEase::setStrength(ease);
    return ease;
}

void Looks::rampChanged(double rise, double fall) {
    // Each time is snapped first and then held in its own range, so 2.4 seconds becomes 1 as a
    // rise but 2 as a fall.
    const double r = kRise.clamp(step5(rise));
    const double f = kFall.clamp(step5(fall));
    lights_.player->look().setKeyRise(r);
    lights_.player->look().setKeyFall(f);
    S().set(lights_.key("keyRise"), r);
    S().set(lights_.key("keyFall"), f);
    lights_.sync.autoSyncParams();
}

void Looks::rampSwChanged(bool on) {
    lights_.player->look().setKeyRampOn(on);
    S().set(lights_.key("keyRampOn"), on);
    lights_.sync.autoSyncParams();
}

void Looks::transformChanged(bool flipH, bool flipV, bool reverse) {
    lights_.setTransform(Transform{flipH, flipV, reverse});
    lights_.sync.autoSyncParams();
}

// Derives the controls' state from the player alone and changes nothing, so it has to be asked
// again after the base, the overlay or the preview mode changes.
Looks::OverlayControls Looks::overlayControls() const {
    OverlayControls c;
    const bool only = lights_.player->state().overlayOnly();
    c.onlyTitle = only ? "退出" : "预览";
    bool accepts = only;
    if (!accepts && lights_.player->state().playing()) {
        const auto r = lights_.player->state().currentReactive();
        const auto b = lights_.player->state().currentBar();
        // A reactive base takes an overlay only if it is marked ambient, and a bar effect does
        // not; a current effect that is neither is a clip.
        if (r) {
            accepts = r->ambient;
        } else if (!b && lights_.player->state().current()) {
            accepts = true;  // a GIF clip
        }
    }
    c.baseAccepts = accepts;
    // Each state needs the one before: an overlay counts only when the base accepts it, and its
    // own look only when there is an overlay that does not follow the base.
    c.hasOverlay = accepts && lights_.player->state().currentOverlay().has_value();
    c.ownLook = c.hasOverlay && !lights_.player->look().ovFollow();
    if (lights_.board->mono) {
        c.colorEnabled = false;
        c.colorRowAlpha = 0.4;
        c.colorTip = "G610 只有白光，不能换颜色";
    }
    c.tipAlpha = accepts ? 0.0 : 1.0;
    return c;
}

std::string Looks::percentText(double v) {
    // Rounded because a plain cast would cut off: 0.29 × 100 is slightly below 29 in floating
    // point and would read 28%.
    return std::to_string(static_cast<long long>(std::round(v * 100.0))) + "%";
}

std::string Looks::speedText(double v) {
    char buf[32];
    // Two significant digits with trailing zeros dropped: 0.25 keeps both decimals, 1.5 shows one
    // and 1.0 reads as 1.
    std::snprintf(buf, sizeof buf, "%.2g×", v);
    return buf;
}

std::string Looks::rampText(double seconds) {
    // On the 0.05 grid of rampChanged() only 0 falls below this limit; the next step reads as 0.05
    // seconds.
    if (seconds < 0.01) return "立刻";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f 秒", seconds);
    return buf;
}

std::string Looks::easeText(double v) {
    // easeChanged() gives tenths, so only 0 reads as off and 0.1 shows as 10%.
    if (v < 0.05) return "关";
    return percentText(v);
}

std::string Looks::followText(const std::string& brightVal, const std::string& satVal) {
    return "跟随底层：亮度 " + brightVal + " · 饱和度 " + satVal;
}

}  // namespace ovik
