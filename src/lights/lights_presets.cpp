// A board's look captured as a preset and a preset put back onto a board,
// with the refresh of every board after the zoned effects changed.
#include <cmath>

#include "customfx/custom_fx_store.h"
#include "effects/custom_colors.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "lights/lights.h"
#include "platform/settings.h"
#include "presets/preset_rules.h"
#include "presets/preset_store.h"

namespace ovik {

namespace {

platform::Settings& S() {
    return platform::settings();
}

constexpr const char* kOvColorDefault = "#FF3CAC";

// The option key without its leading "lights.".
std::string shortKey(const std::string& key) {
    constexpr size_t lead = 7;
    return key.size() >= lead ? key.substr(lead) : std::string();
}

}  // namespace

std::optional<ReactiveEffect> Lights::reactiveNamed(const std::string& name) const {
    for (const ReactiveEffect& e : fullList()) {
        if (e.name == name) return e;
    }
    return std::nullopt;
}

std::optional<std::string> Lights::presetResolve(const std::string& kind,
                                                 const std::string& name) const {
    if (kind == "custom") {
        if (CustomFxStore::shared().def(name)) return "custom";
        return std::nullopt;
    }
    if (kind == "reactive" || kind.empty()) {
        if (reactiveNamed(name)) return "reactive";
        if (kind == "reactive") return std::nullopt;
    }
    if (kind == "bar" || kind.empty()) {
        if (std::ranges::find(bars(), name, &BarEffect::name) != bars().end()) return "bar";
        if (kind == "bar") return std::nullopt;
    }
    if (kind == "gif" || kind.empty()) {
        for (const auto& c : effects) {
            if (c->name == name) return "gif";
        }
    }
    return std::nullopt;
}

bool Lights::overlayKnown(const std::string& name) const {
    return std::ranges::find(overlays, name, &ReactiveEffect::name) != overlays.end();
}

std::map<std::string, std::string> Lights::presetOpts(const std::string& effect) const {
    std::map<std::string, std::string> out;
    // The screen looks share one list; opts() knows them.
    for (const EffectOpt& o : opts(effect)) out[shortKey(o.key)] = optValue(o, board->prefix);
    return out;
}

OvikPreset::Overlay Lights::presetOverlay() const {
    OvikPreset::Overlay o;
    const LightPlayer& p = *player;
    const auto ov = p.currentOverlay();
    if (ov) o.effect = ov->name;
    o.speed = p.overlaySpeed();
    o.followBase = p.ovFollow();
    o.brightness = p.overlayGain();
    o.saturation = p.ovSat();
    o.colorOn = p.overlayColor().has_value();
    o.color =
        PresetCodec::normHex(S().text(key("ovColor"), kOvColorDefault)).value_or(kOvColorDefault);
    o.keyRamp = p.keyRampOn();
    o.rise = p.keyRise();
    o.fall = p.keyFall();
    o.exclusive = p.ovExclusive();
    if (ov) o.opts = presetOpts(ov->name);
    return o;
}

std::optional<OvikPreset> Lights::capturePreset(const std::string& name) const {
    const auto last = S().text(key("last"));
    if (!last) return std::nullopt;
    OvikPreset p;
    p.name = name;
    p.created = PresetCodec::nowISO();
    std::string kind = "gif";
    std::string effect = *last;
    if (last->starts_with(kReactivePrefix)) {
        kind = "reactive";
        effect = last->substr(std::string(kReactivePrefix).size());
    } else if (last->starts_with(kBarPrefix)) {
        kind = "bar";
        effect = last->substr(std::string(kBarPrefix).size());
    }
    if (!presetResolve(kind, effect)) return std::nullopt;
    p.base.kind = kind;
    p.base.effect = effect;
    if (const auto zone = CustomFxStore::displayName(effect)) {
        if (auto def = CustomFxStore::shared().def(*zone)) {
            p.base.kind = "custom";
            p.base.effect = *zone;
            p.custom = std::move(def);
        }
    }
    // The live look while the player plays the remembered effect itself;
    // else (another effect, or the automatic music effect) the stored one.
    if (player->currentName() == effect && !autoDaily_) {
        p.base.speed = player->speed();
        p.base.brightness = player->brightness();
        p.base.saturation = player->satOverride().value_or(LightPlayer::saturation());
    } else if (!unifiedFx()) {
        const std::string fk = fxKey(effect);
        p.base.speed = num(fk + "speed").value_or(num(key("speed")).value_or(1.0));
        p.base.brightness = num(fk + "bright").value_or(num(key("bright")).value_or(1.0));
        p.base.saturation = num(fk + "sat").value_or(LightPlayer::saturation());
    } else {
        p.base.speed = num(key("speed")).value_or(1.0);
        p.base.brightness = num(key("bright")).value_or(1.0);
        p.base.saturation = LightPlayer::saturation();
    }
    p.base.flipH = transform.flipH;
    p.base.flipV = transform.flipV;
    p.base.reverse = transform.reverse;
    if (customColorKeys().contains(effect)) p.base.color = customHex(effect);
    bool withBg = false;
    if (kind == "reactive") {
        if (const auto e = reactiveNamed(effect)) withBg = e->music || ReactiveEffect::dimBase(*e);
    } else if (kind == "bar") {
        const auto it = std::ranges::find(bars(), effect, &BarEffect::name);
        withBg = it != bars().end() && it->music;
    }
    if (withBg) {
        const BgLook look = baseBgLook(effect);
        OvikPreset::MusicBg bg;
        bg.on = look.on;
        bg.color = PresetCodec::normHex(look.hex).value_or(kBgDefaultHex);
        bg.level = look.level;
        bg.sat = look.sat;
        p.base.musicBg = bg;
    }
    if (kind == "reactive") p.base.opts = presetOpts(effect);
    p.overlay = presetOverlay();
    return p;
}

std::optional<std::string> Lights::saveCustomAsPreset(const std::string& name) {
    const auto def = CustomFxStore::shared().def(name);
    if (!def) return std::nullopt;
    OvikPreset p = capturePreset(name).value_or(OvikPreset{});
    if (p.base.kind != "custom" || p.base.effect != name) {
        // The zoned effect is not what this board plays: a neutral look.
        p = OvikPreset{};
        p.base.kind = "custom";
        p.base.effect = name;
        p.base.saturation = LightPlayer::saturation();
        p.overlay = presetOverlay();
    }
    p.created = PresetCodec::nowISO();
    p.custom = def;
    PresetStore& store = PresetStore::shared();
    store.load();
    p.name = PresetCodec::uniqueName(name, store.names());
    store.add(p);
    return p.name;
}

namespace {

// Stores the preset's option values for one effect on `target`, skipping
// keys the effect no longer has; the option store normalises each value.
void putOpts(const std::string& effect, const std::map<std::string, std::string>& values,
             const std::string& prefix) {
    for (const EffectOpt& o : opts(effect)) {
        const auto it = values.find(shortKey(o.key));
        if (it != values.end()) setOpt(o.key, it->second, prefix);
    }
}

}  // namespace

std::optional<std::string> Lights::applyPreset(const OvikPreset& pr) {
    std::string kind = pr.base.kind;
    std::string effect = pr.base.effect;
    // 1. A zoned effect: installed from the preset when this machine lacks it.
    if (kind == "custom") {
        if (!CustomFxStore::shared().def(effect) && pr.custom) {
            effect = CustomFxStore::shared().install(*pr.custom);
            cfxChanged();
        }
        if (!CustomFxStore::shared().def(effect)) return "没有分区灯效「" + effect + "」";
        kind = "reactive";
        effect = CustomFxStore::prefix + effect;
    }
    // 2. The effect must exist here.
    const auto resolved = presetResolve(kind, effect);
    if (!resolved) return "这块键盘没有灯效「" + effect + "」";
    kind = *resolved;
    std::optional<ReactiveEffect> reactive;
    if (kind == "reactive") reactive = reactiveNamed(effect);

    // 4, 5. Options of the base and the overlay effect, also on the boards
    // that copy from here.
    const bool copying = autoSyncFromHere();
    const auto others = copying ? otherBoards() : std::vector<std::shared_ptr<Lights>>{};
    const auto putEverywhere = [&](const std::string& fx,
                                   const std::map<std::string, std::string>& values) {
        putOpts(fx, values, board->prefix);
        for (const auto& o : others) {
            putOpts(fx, values, o->board->prefix);
            if (o->refreshOptViews) o->refreshOptViews();
        }
    };
    if (reactive) putEverywhere(effect, pr.base.opts);
    if (pr.overlay.effect) putEverywhere(*pr.overlay.effect, pr.overlay.opts);

    // 6. The effect's custom colour.
    if (pr.base.color && customColorKeys().contains(effect)) {
        if (const auto c = parseHex(*pr.base.color)) setCustomColor(effect, *c);
    }
    // 7. Mirroring.
    const Transform t{pr.base.flipH, pr.base.flipV, pr.base.reverse};
    if (t != transform) setTransform(t);
    // 8. Music background.
    if (pr.base.musicBg) {
        const OvikPreset::MusicBg& bg = *pr.base.musicBg;
        const std::string k = unifiedFx() ? key("musBg") : fxKey(effect) + "bg";
        S().set(k + "On", bg.on);
        S().set(k + "Color", bg.color);
        S().set(k + "Level", bg.level);
        S().set(k + "Sat", bg.sat);
    }
    // 9. The base look; it takes effect when the effect starts below.
    if (unifiedFx()) {
        player->setSpeed(pr.base.speed);
        player->setBrightness(pr.base.brightness);
        S().set(key("speed"), pr.base.speed);
        S().set(key("bright"), pr.base.brightness);
        LightPlayer::setSaturation(pr.base.saturation);
        for (const auto& l : all()) {
            if (l.get() != this && l->pageBuilt() && l->syncLookSliders) l->syncLookSliders();
        }
    } else {
        const std::string fk = fxKey(effect);
        S().set(fk + "speed", pr.base.speed);
        S().set(fk + "bright", pr.base.brightness);
        S().set(fk + "sat", pr.base.saturation);
    }
    // 10, 11. Start the effect.
    setAutoDaily(std::nullopt);
    if (reactive) {
        play(*reactive);
    } else if (kind == "gif") {
        for (const auto& c : effects) {
            if (c->name == effect) {
                player->play(c, transform);
                remember(c->name);
                break;
            }
        }
    } else if (kind == "bar") {
        const auto it = std::ranges::find(bars(), effect, &BarEffect::name);
        if (it != bars().end()) {
            player->play(*it);
            remember(kBarPrefix + it->name);
        }
    }
    // 12, 13. The overlay's look, on the player and stored.
    const OvikPreset::Overlay& ov = pr.overlay;
    player->setOverlaySpeed(ov.speed);
    player->setOverlayGain(ov.brightness);
    player->setOvFollow(ov.followBase);
    player->setOvSat(ov.saturation);
    player->setOverlayColor(ov.colorOn ? std::optional(rgbOf(ov.color)) : std::nullopt);
    player->setKeyRampOn(ov.keyRamp);
    player->setKeyRise(ov.rise);
    player->setKeyFall(ov.fall);
    player->setOvExclusive(ov.exclusive);
    S().set(key("ovSpeed"), ov.speed);
    S().set(key("ovGain"), ov.brightness);
    S().set(key("ovSat"), ov.saturation);
    S().set(key("keyRise"), ov.rise);
    S().set(key("keyFall"), ov.fall);
    S().set(key("ovFollow"), ov.followBase);
    S().set(key("ovColorOn"), ov.colorOn);
    S().set(key("keyRampOn"), ov.keyRamp);
    S().set(key("ovExclusive"), ov.exclusive);
    S().set(key("ovColor"), ov.color);
    // 14. The overlay effect, changed only when it differs.
    std::optional<ReactiveEffect> target;
    if (ov.effect) {
        const auto it = std::ranges::find(overlays, *ov.effect, &ReactiveEffect::name);
        if (it != overlays.end()) target = *it;
    }
    const auto now = player->currentOverlay();
    const std::optional<std::string> nowName = now ? std::optional(now->name) : std::nullopt;
    const std::optional<std::string> wantName = target ? std::optional(target->name) : std::nullopt;
    if (nowName != wantName) setOverlay(std::move(target));
    // 15. The page.
    if (pageBuilt()) {
        if (syncLookSliders) syncLookSliders();
        if (refreshOptViews) refreshOptViews();
        if (rebuildRows) rebuildRows(true);
    }
    // 16. The other boards follow when copying runs from here.
    autoSyncParams();
    return std::nullopt;
}

void Lights::cfxChanged() {
    for (const auto& l : all()) {
        if (const auto r = l->player->currentReactive()) {
            if (CustomFxStore::displayName(r->name) && l->player->playing()) {
                // The new definition replaces the one the player holds.
                if (const auto fresh = l->reactiveNamed(r->name)) l->player->play(*fresh);
            }
        }
        if (l->pageBuilt() && l->rebuildRows) l->rebuildRows(true);
    }
}

}  // namespace ovik
