// Per-effect looks, backgrounds and the handlers of the look, background,
// overlay, music-layer, ramp and transform controls, with the copy of a
// board's look to the other boards.
#include <QCoreApplication>
#include <QThread>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "effects/effect_families.h"
#include "effects/music_ease.h"
#include "lights/lights.h"
#include "platform/main_queue.h"
#include "platform/settings.h"
#include "platform/thread_check.h"

namespace ovik {

namespace {

platform::Settings& S() {
    return platform::settings();
}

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
    if (std::abs(v - 1.0) < 0.04) return 1.0;
    return Lights::step5(v);
}

}  // namespace

// --- Reading looks ------------------------------------------------------------

bool Lights::unifiedFx() {
    return S().boolean("lights.fxUnified", false);
}

std::string Lights::fxKey(const std::string& name) const {
    const auto fam = family(name);
    return board->prefix + "fx." + (fam ? fam->prefix : name) + ".";
}

Rgb Lights::rgbOf(const std::string& hex) {
    std::string t = hex;
    while (!t.empty() && t.front() == '#') t.erase(t.begin());
    while (!t.empty() && t.back() == '#') t.pop_back();
    int64_t v = 0xFF3CAC;
    if (!t.empty()) {
        char* end = nullptr;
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

Rgb Lights::bgRGB(const std::string& hex, double level, double sat) {
    const Rgb c = rgbOf(hex);
    const double lv = std::isnan(level) ? 1.0 : std::clamp(level, 0.0, 1.0);
    const double scale = 255.0 * lv;
    const double s = std::isnan(sat) ? 1.0 : std::clamp(sat, 0.0, 1.0);
    const double m = std::max({c.r, c.g, c.b});
    const auto ch = [&](double x) { return (m - (m - x) * s) * scale; };
    return Rgb{ch(c.r), ch(c.g), ch(c.b)};
}

std::optional<std::string> Lights::baseMusicName() const {
    const auto fromReactive = [](const ReactiveEffect& e) -> std::optional<std::string> {
        if (e.music || ReactiveEffect::dimBase(e)) return e.name;
        return std::nullopt;
    };
    if (autoDaily_) {
        if (const auto* r = std::get_if<ReactiveEffect>(&*autoDaily_)) return fromReactive(*r);
        if (const auto* b = std::get_if<BarEffect>(&*autoDaily_)) {
            return b->music ? std::optional(b->name) : std::nullopt;
        }
        return std::nullopt;
    }
    if (!player->playing()) return std::nullopt;
    if (const auto r = player->currentReactive()) return fromReactive(*r);
    if (const auto b = player->currentBar(); b && b->music) return b->name;
    return std::nullopt;
}

Lights::BgLook Lights::baseBgLook(const std::optional<std::string>& given) const {
    const std::optional<std::string> name = given ? given : baseMusicName();
    std::optional<std::string> f;
    if (!unifiedFx() && name) f = fxKey(*name);
    auto& s = S();
    const auto textOf = [&](const std::string& k) -> std::optional<std::string> {
        const QVariant v = s.value(k);
        if (!v.isValid() || v.typeId() != QMetaType::QString) return std::nullopt;
        return v.toString().toStdString();
    };
    BgLook look;
    look.on = (f ? flag(*f + "bgOn") : std::nullopt).value_or(s.boolean(key("musBgOn"), false));
    look.hex = (f ? textOf(*f + "bgColor") : std::nullopt)
                   .value_or(textOf(key("musBgColor")).value_or(kBgDefaultHex));
    look.level = (f ? num(*f + "bgLevel") : std::nullopt)
                     .value_or(num(key("musBgLevel")).value_or(kBgDefaultLevel));
    look.sat = (f ? num(*f + "bgSat") : std::nullopt).value_or(num(key("musBgSat")).value_or(1.0));
    return look;
}

Lights::BgLook Lights::autoBgLook() const {
    auto& s = S();
    BgLook look;
    look.on = s.boolean(key("autoBgOn"), false);
    const QVariant hex = s.value(key("autoBgColor"));
    look.hex = hex.isValid() && hex.typeId() == QMetaType::QString ? hex.toString().toStdString()
                                                                   : kBgDefaultHex;
    look.level = num(key("autoBgLevel")).value_or(kBgDefaultLevel);
    look.sat = 1.0;
    return look;
}

void Lights::loadFxLook(const std::string& name) {
    if (unifiedFx()) {
        if (player->satOverride()) player->setSatOverride(std::nullopt);
        return;
    }
    const std::string f = fxKey(name);
    const double speed = num(f + "speed").value_or(num(key("speed")).value_or(kSpeed.def));
    player->setSpeed(kSpeed.clamp(speed));
    const double bright = num(f + "bright").value_or(num(key("bright")).value_or(kBright.def));
    player->setBrightness(kBright.clamp(bright));
    player->setSatOverride(num(f + "sat").value_or(LightPlayer::saturation()));
    // The page's sliders follow on the main thread; the hook may run on
    // another.
    std::weak_ptr<Lights> weak = weak_from_this();
    auto refresh = [weak] {
        if (auto self = weak.lock(); self && self->syncLookSliders) self->syncLookSliders();
    };
    if (onMainThread()) {
        refresh();
    } else {
        platform::dispatchMain(std::move(refresh));
    }
}

void Lights::loadBaseBg(const std::optional<std::string>& name) {
    if (autoDaily_ && name) return;
    const BgLook look = baseBgLook(name);
    player->setBaseBg(look.on ? std::optional(bgRGB(look.hex, look.level, look.sat))
                              : std::nullopt);
    std::weak_ptr<Lights> weak = weak_from_this();
    auto refresh = [weak, name] {
        if (auto self = weak.lock(); self && self->syncBgControls) self->syncBgControls(name);
    };
    if (onMainThread()) {
        refresh();
    } else {
        platform::dispatchMain(std::move(refresh));
    }
}

// --- Look handlers -------------------------------------------------------------

double Lights::step5(double v) {
    return roundHalfAway(v * 20.0) / 20.0;
}

double Lights::speedChanged(double v) {
    const double speed = kSpeed.clamp(snapLook(v));
    player->setSpeed(speed);
    if (unifiedFx()) S().set(key("speed"), speed);
    saveFxLook();
    autoSyncParams();
    return speed;
}

double Lights::speedSlid(double v, bool enabled) {
    const double speed = speedChanged(v);
    if (enabled && S().boolean("lights.osdOn", true)) {
        player->showLevelOSD(std::clamp((speed - kSpeed.lo) / (kSpeed.hi - kSpeed.lo), 0.0, 1.0));
    }
    return speed;
}

double Lights::brightChanged(double v) {
    const double bright = kBright.clamp(std::max(snapLook(v), 0.05));
    player->setBrightness(bright);
    if (unifiedFx()) S().set(key("bright"), bright);
    saveFxLook();
    autoSyncParams();
    return bright;
}

double Lights::brightSlid(double v) {
    const double bright = brightChanged(v);
    player->showBrightOSD();
    return bright;
}

double Lights::satChanged(double v) {
    const double sat = std::clamp(snapLook(v), 0.0, 1.0);
    if (!unifiedFx()) {
        player->setSatOverride(sat);
        saveFxLook();
        return sat;
    }
    LightPlayer::setSaturation(sat);
    S().set("lights.saturation", sat);
    for (const auto& other : all()) {
        if (other.get() != this && other->syncLookSliders) other->syncLookSliders();
    }
    return sat;
}

double Lights::satSlid(double v) {
    const double sat = satChanged(v);
    player->showLevelOSD(sat);
    return sat;
}

void Lights::saveFxLook() {
    if (unifiedFx()) return;
    const auto name = player->currentName();
    if (!name) return;
    const std::string f = fxKey(*name);
    S().set(f + "speed", player->speed());
    S().set(f + "bright", player->brightness());
    S().set(f + "sat", player->satOverride().value_or(LightPlayer::saturation()));
}

void Lights::fxUnifiedChanged(bool on) {
    const auto boards = all();
    std::vector<BgLook> before;
    before.reserve(boards.size());
    for (const auto& l : boards) before.push_back(l->baseBgLook(std::nullopt));
    S().set("lights.fxUnified", on);
    for (size_t i = 0; i < boards.size(); ++i) {
        Lights& l = *boards[i];
        if (on) {
            S().set(l.key("musBgOn"), before[i].on);
            S().set(l.key("musBgColor"), before[i].hex);
            S().set(l.key("musBgLevel"), before[i].level);
            S().set(l.key("musBgSat"), before[i].sat);
        }
        l.loadBaseBg(std::nullopt);
    }
    if (on) {
        const double sat =
            std::clamp(player->satOverride().value_or(LightPlayer::saturation()), 0.0, 1.0);
        LightPlayer::setSaturation(sat);
        S().set("lights.saturation", sat);
    }
    for (const auto& l : boards) {
        if (on) {
            S().set(l->key("speed"), l->player->speed());
            S().set(l->key("bright"), l->player->brightness());
            l->player->setSatOverride(std::nullopt);
        } else {
            l->player->setSatOverride(LightPlayer::saturation());
            l->saveFxLook();
        }
        if (l->syncLookSliders) l->syncLookSliders();
    }
}

void Lights::clearFxLooks() {
    const auto boards = all();
    std::vector<std::string> prefixes;
    for (const auto& l : boards) prefixes.push_back(l->board->prefix + "fx.");
    static const char* const kSuffixes[] = {".speed", ".bright",  ".sat",
                                            ".bgOn",  ".bgColor", ".bgLevel"};
    auto& s = S();
    for (const std::string& k : s.keys()) {
        const bool under =
            std::ranges::any_of(prefixes, [&](const std::string& p) { return k.starts_with(p); });
        if (!under) continue;
        if (std::ranges::any_of(kSuffixes, [&](const char* x) { return k.ends_with(x); })) {
            s.remove(k);
        }
    }
    s.set("lights.fxUnified", true);
    for (const auto& l : boards) {
        l->player->setSatOverride(std::nullopt);
        l->loadBaseBg(std::nullopt);
        if (l->syncLookSliders) l->syncLookSliders();
    }
}

// --- Background handlers -------------------------------------------------------

Lights::BgLook Lights::bgChanged(bool on, const std::string& hex, double level, double sat) {
    BgLook look{on, hex, std::max(step5(level), 0.05), step5(sat)};
    const auto name = baseMusicName();
    if (!name || unifiedFx()) {
        S().set(key("musBgOn"), look.on);
        S().set(key("musBgColor"), look.hex);
        S().set(key("musBgLevel"), look.level);
        S().set(key("musBgSat"), look.sat);
    } else {
        const std::string f = fxKey(*name);
        S().set(f + "bgOn", look.on);
        S().set(f + "bgColor", look.hex);
        S().set(f + "bgLevel", look.level);
        S().set(f + "bgSat", look.sat);
    }
    player->setBaseBg(on ? std::optional(bgRGB(look.hex, look.level, look.sat)) : std::nullopt);
    autoSyncParams();
    return look;
}

Lights::BgLook Lights::bgPicked(const std::string& hex, double level, double sat) {
    return bgChanged(true, hex, level, sat);
}

Lights::BgLook Lights::abgChanged(bool on, const std::string& hex, double level) {
    BgLook look{on, hex, std::max(step5(level), 0.05), 1.0};
    S().set(key("autoBgOn"), look.on);
    S().set(key("autoBgColor"), look.hex);
    S().set(key("autoBgLevel"), look.level);
    player->setAutoBg(on ? std::optional(bgRGB(look.hex, look.level, 1.0)) : std::nullopt);
    autoSyncParams();
    return look;
}

Lights::BgLook Lights::abgPicked(const std::string& hex, double level) {
    return abgChanged(true, hex, level);
}

// --- Overlay and music layer handlers ---------------------------------------------

void Lights::ovSpeedChanged(double v) {
    player->setOverlaySpeed(v);
    S().set(key("ovSpeed"), v);
    autoSyncParams();
}

void Lights::ovGainChanged(double v) {
    player->setOverlayGain(v);
    S().set(key("ovGain"), v);
    autoSyncParams();
}

double Lights::ovSatChanged(double v) {
    const double sat = step5(v);
    player->setOvSat(sat);
    S().set(key("ovSat"), sat);
    autoSyncParams();
    return sat;
}

void Lights::ovExclusiveChanged(bool on) {
    player->setOvExclusive(on);
    S().set(key("ovExclusive"), on);
    autoSyncParams();
}

std::optional<std::pair<double, double>> Lights::ovFollowChanged(bool follow, double baseBright,
                                                                 double baseSat) {
    player->setOvFollow(follow);
    S().set(key("ovFollow"), follow);
    std::optional<std::pair<double, double>> seeded;
    // The first time the overlay gets its own look it starts from the base.
    if (!follow && !S().contains(key("ovGain")) && !S().contains(key("ovSat"))) {
        const double gain = std::clamp(baseBright, 0.2, 1.5);
        ovGainChanged(gain);
        seeded = std::pair(gain, ovSatChanged(baseSat));
    }
    autoSyncParams();
    return seeded;
}

std::optional<std::pair<double, double>> Lights::musFollowChanged(bool follow, double baseBright,
                                                                  double baseSat) {
    player->setMusFollow(follow);
    S().set(key("musFollow"), follow);
    std::optional<std::pair<double, double>> seeded;
    if (!follow && !S().contains(key("musBright")) && !S().contains(key("musSat"))) {
        seeded = std::pair(musBrightChanged(baseBright), musSatChanged(baseSat));
    }
    autoSyncParams();
    return seeded;
}

double Lights::musBrightChanged(double v) {
    const double bright = kMusBright.clamp(std::max(step5(v), 0.05));
    player->setMusBright(bright);
    S().set(key("musBright"), bright);
    autoSyncParams();
    return bright;
}

double Lights::musSatChanged(double v) {
    const double sat = step5(v);
    player->setMusSat(sat);
    S().set(key("musSat"), sat);
    autoSyncParams();
    return sat;
}

void Lights::ovColorChanged(bool on, const std::string& hex) {
    S().set(key("ovColor"), hex);
    S().set(key("ovColorOn"), on);
    player->setOverlayColor(on ? std::optional(rgbOf(hex)) : std::nullopt);
    autoSyncParams();
}

void Lights::ovColorPicked(const std::string& hex) {
    ovColorChanged(true, hex);
}

void Lights::overlayPopupChanged(const std::optional<std::string>& name) {
    std::optional<ReactiveEffect> effect;
    if (name) {
        const auto it = std::ranges::find(overlays, *name, &ReactiveEffect::name);
        if (it != overlays.end()) effect = *it;
    }
    setOverlay(std::move(effect));
    autoSyncParams();
}

bool Lights::toggleOverlayOnly() {
    platform::assertMainThread();
    const bool on = !player->overlayOnly();
    player->setOverlayOnly(on);
    if (on && !player->currentOverlay() && !overlays.empty()) setOverlay(overlays.front());
    return on;
}

double Lights::easeChanged(double v) {
    const double ease = std::clamp(std::round(v * 10.0) / 10.0, 0.0, 1.0);
    MusicEase::setStrength(ease);
    return ease;
}

void Lights::rampChanged(double rise, double fall) {
    const double r = kRise.clamp(step5(rise));
    const double f = kFall.clamp(step5(fall));
    player->setKeyRise(r);
    player->setKeyFall(f);
    S().set(key("keyRise"), r);
    S().set(key("keyFall"), f);
    autoSyncParams();
}

void Lights::rampSwChanged(bool on) {
    player->setKeyRampOn(on);
    S().set(key("keyRampOn"), on);
    autoSyncParams();
}

void Lights::transformChanged(bool flipH, bool flipV, bool reverse) {
    setTransform(Transform{flipH, flipV, reverse});
    autoSyncParams();
}

}  // namespace ovik
