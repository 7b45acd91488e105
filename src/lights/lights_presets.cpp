// A board's look captured as a preset and a preset put back onto a board,
// with the refresh of every board after the zoned effects changed.
#include "lights/lights_presets.h"

#include <cmath>

#include "zones/custom_fx_store.h"
#include "effects/custom_colors.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "lights/lights.h"
#include "lights/preset_ui.h"
#include "platform/files/settings.h"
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
    // Seven is the length of "lights.". Only the length is checked, not the text, so callers must
    // pass keys that start with it; a shorter key gives an empty string.
    constexpr size_t lead = 7;
    return key.size() >= lead ? key.substr(lead) : std::string();
}

}  // namespace

PresetBinding::PresetBinding(Lights& lights) : lights_(lights) {}

// Defined here because the header only forward-declares PresetUI, and unique_ptr needs the
// complete type to delete it.
PresetBinding::~PresetBinding() = default;

PresetUI& PresetBinding::presetUI() {
    // The pop-over gets a weak pointer, so it does not keep its own controller alive through a
    // cycle. The controller must already be owned by a shared_ptr, or that pointer is empty.
    if (!presetUI_) presetUI_ = std::make_unique<PresetUI>(lights_.weak_from_this());
    return *presetUI_;
}

// Returns a copy of the first effect with that name, so the result does not depend on the list
// staying unchanged.
std::optional<ReactiveEffect> Lights::reactiveNamed(const std::string& name) const {
    for (const ReactiveEffect& e : fullList()) {
        if (e.name == name) return e;
    }
    return std::nullopt;
}

// A given kind is looked up in its own group only and fails there. The empty kind falls through
// the groups in order, so a name held by both a reactive effect and a GIF resolves to "reactive".
// An unknown kind gives none, and a zoned effect is found only when "custom" is asked for.
std::optional<std::string> PresetBinding::presetResolve(const std::string& kind,
                                                        const std::string& name) const {
    if (kind == "custom") {
        if (CustomFxStore::shared().def(name)) return "custom";
        return std::nullopt;
    }
    if (kind == "reactive" || kind.empty()) {
        if (lights_.reactiveNamed(name)) return "reactive";
        if (kind == "reactive") return std::nullopt;
    }
    if (kind == "bar" || kind.empty()) {
        if (std::ranges::find(lights_.bars(), name, &BarEffect::name) != lights_.bars().end())
            return "bar";
        if (kind == "bar") return std::nullopt;
    }
    if (kind == "gif" || kind.empty()) {
        for (const auto& c : lights_.clips.effects) {
            if (c->name == name) return "gif";
        }
    }
    return std::nullopt;
}

bool PresetBinding::overlayKnown(const std::string& name) const {
    return std::ranges::find(lights_.overlays, name, &ReactiveEffect::name) !=
           lights_.overlays.end();
}

std::map<std::string, std::string> PresetBinding::presetOpts(const std::string& effect) const {
    std::map<std::string, std::string> out;
    // The screen looks share one list; opts() knows them.
    for (const EffectOpt& o : opts(effect))
        out[shortKey(o.key)] = optValue(o, lights_.board->prefix);
    return out;
}

// The look is captured even when no overlay runs; only the effect name and its options are then
// left out.
OvikPreset::Overlay PresetBinding::presetOverlay() const {
    OvikPreset::Overlay o;
    const LightPlayer& p = *lights_.player;
    const auto ov = p.state().currentOverlay();
    if (ov) o.effect = ov->name;
    o.speed = p.look().overlaySpeed();
    o.followBase = p.look().ovFollow();
    o.brightness = p.look().overlayGain();
    o.saturation = p.look().ovSat();
    o.colorOn = p.look().overlayColor().has_value();
    // The colour comes from the settings and not from the player, so the last choice is kept in
    // the preset even while colorOn is false. Text that normHex() cannot read is replaced by the
    // default.
    o.color = PresetCodec::normHex(S().text(lights_.key("ovColor"), kOvColorDefault))
                  .value_or(kOvColorDefault);
    o.keyRamp = p.look().keyRampOn();
    o.rise = p.look().keyRise();
    o.fall = p.look().keyFall();
    o.exclusive = p.look().ovExclusive();
    if (ov) o.opts = presetOpts(ov->name);
    return o;
}

std::optional<OvikPreset> PresetBinding::capturePreset(const std::string& name) const {
    // The remembered name carries a prefix for reactive and bar effects; a name with neither
    // prefix is taken for a GIF.
    const auto last = S().text(lights_.key("last"));
    if (!last) return std::nullopt;
    OvikPreset p;
    p.name = name;
    p.created = PresetCodec::nowISO();
    std::string kind = "gif";
    std::string effect = *last;
    if (last->starts_with(LightsCatalog::kReactivePrefix)) {
        kind = "reactive";
        effect = last->substr(std::string(LightsCatalog::kReactivePrefix).size());
    } else if (last->starts_with(LightsCatalog::kBarPrefix)) {
        kind = "bar";
        effect = last->substr(std::string(LightsCatalog::kBarPrefix).size());
    }
    // A remembered effect that this board no longer has cannot be captured.
    if (!presetResolve(kind, effect)) return std::nullopt;
    p.base.kind = kind;
    p.base.effect = effect;
    // A zoned effect is played as a reactive one under a prefixed name. The preset stores it as
    // "custom" with its display name and its definition, so that another machine can install it.
    // The local `kind` and `effect` keep the reactive form on purpose, because the lookups further
    // down need it.
    if (const auto zone = CustomFxStore::displayName(effect)) {
        if (auto def = CustomFxStore::shared().def(*zone)) {
            p.base.kind = "custom";
            p.base.effect = *zone;
            p.custom = std::move(def);
        }
    }
    // The live look while the player plays the remembered effect itself;
    // else (another effect, or the automatic music effect) the stored one.
    if (lights_.player->state().currentName() == effect && !lights_.autoMusic.autoDaily()) {
        // The player's own saturation wins if it has one; otherwise the value shared by all
        // players is used.
        p.base.speed = lights_.player->state().speed();
        p.base.brightness = lights_.player->look().brightness();
        p.base.saturation = lights_.player->look().satOverride().value_or(PlayerLook::saturation());
    } else if (!Looks::unifiedFx()) {
        // Each effect has its own look here, so speed and brightness are sought in three steps:
        // the effect's value, the board's value, then 1.0. With 0.5 stored for the effect and 0.8
        // for the board, the preset gets 0.5. Saturation has no board value and falls back to the
        // shared one.
        const std::string fk = lights_.looks.fxKey(effect);
        p.base.speed =
            lights_.num(fk + "speed").value_or(lights_.num(lights_.key("speed")).value_or(1.0));
        p.base.brightness =
            lights_.num(fk + "bright").value_or(lights_.num(lights_.key("bright")).value_or(1.0));
        p.base.saturation = lights_.num(fk + "sat").value_or(PlayerLook::saturation());
    } else {
        // With one look for all effects there are no values per effect, so only the board's are
        // read.
        p.base.speed = lights_.num(lights_.key("speed")).value_or(1.0);
        p.base.brightness = lights_.num(lights_.key("bright")).value_or(1.0);
        p.base.saturation = PlayerLook::saturation();
    }
    p.base.flipH = lights_.transform.flipH;
    p.base.flipV = lights_.transform.flipV;
    p.base.reverse = lights_.transform.reverse;
    if (customColorKeys().contains(effect)) p.base.color = customHex(effect);
    // Music background settings are captured only for effects that use one: music effects, and
    // reactive effects for which dimBase() holds. For GIFs the field stays empty, and
    // applyPreset() then leaves the stored background alone.
    bool withBg = false;
    if (kind == "reactive") {
        if (const auto e = lights_.reactiveNamed(effect))
            withBg = e->music || ReactiveEffect::dimBase(*e);
    } else if (kind == "bar") {
        const auto it = std::ranges::find(lights_.bars(), effect, &BarEffect::name);
        withBg = it != lights_.bars().end() && it->music;
    }
    if (withBg) {
        const Looks::BgLook look = lights_.looks.baseBgLook(effect);
        OvikPreset::MusicBg bg;
        bg.on = look.on;
        bg.color = PresetCodec::normHex(look.hex).value_or(Looks::kBgDefaultHex);
        bg.level = look.level;
        bg.sat = look.sat;
        p.base.musicBg = bg;
    }
    // Bars and GIFs carry no options in a preset.
    if (kind == "reactive") p.base.opts = presetOpts(effect);
    p.overlay = presetOverlay();
    return p;
}

std::optional<std::string> PresetBinding::saveCustomAsPreset(const std::string& name) {
    const auto def = CustomFxStore::shared().def(name);
    if (!def) return std::nullopt;
    // A failed capture becomes an empty preset, which the test below treats like a capture of some
    // other effect.
    OvikPreset p = capturePreset(name).value_or(OvikPreset{});
    if (p.base.kind != "custom" || p.base.effect != name) {
        // The zoned effect is not what this board plays: a neutral look.
        p = OvikPreset{};
        p.base.kind = "custom";
        p.base.effect = name;
        p.base.saturation = PlayerLook::saturation();
        // The overlay is still taken from the board, even though the base look is neutral.
        p.overlay = presetOverlay();
    }
    p.created = PresetCodec::nowISO();
    p.custom = def;
    // The store's list in memory holds every preset saved by any page.
    PresetStore& store = PresetStore::shared();
    // Made unique against the names already stored, so the result can differ from `name`; that is
    // why p.name is returned and not the argument.
    p.name = PresetCodec::uniqueName(name, store.names());
    // Refused (the store is full): nothing was stored.
    if (!store.add(p).ok()) return std::nullopt;
    return p.name;
}

void PresetBinding::saveCustomAsPreset(
    const std::string& name, std::function<void(const std::optional<std::string>&)> told) {
    const auto stored = saveCustomAsPreset(name);
    // A refusal is reported at once, before this call returns, because there is no write to wait
    // for. `told` is moved only after this point, so it is still usable here.
    if (!stored) return told(std::nullopt);
    // The name is captured by value, since the callback can run after this function has returned.
    // A failed write turns the stored name into none.
    PresetStore::shared().whenWritten(
        [stored, told = std::move(told)](const StoreFile::WriteResult& r) {
            told(r.ok() ? stored : std::nullopt);
        });
}

namespace {

// Stores the preset's option values for one effect on `target`, skipping
// keys the effect no longer has; the option store normalises each value.
void putOpts(const std::string& effect, const std::map<std::string, std::string>& values,
             const std::string& prefix) {
    // Walks the effect's current options and not the preset's values, so that unknown keys drop
    // out; options the preset does not mention keep their value.
    for (const EffectOpt& o : opts(effect)) {
        const auto it = values.find(shortKey(o.key));
        if (it != values.end()) setOpt(o.key, it->second, prefix);
    }
}

}  // namespace

void PresetBinding::applyOverlay(const OvikPreset::Overlay& ov) {
    // 12, 13. The overlay's look, on the player and stored.
    lights_.player->look().setOverlaySpeed(ov.speed);
    // Each setting is applied twice: to the player for the present effect, and under the board's
    // key so that it is remembered. A new field needs both lines, and a matching one in
    // presetOverlay().
    lights_.player->look().setOverlayGain(ov.brightness);
    lights_.player->look().setOvFollow(ov.followBase);
    lights_.player->look().setOvSat(ov.saturation);
    lights_.player->look().setOverlayColor(ov.colorOn ? std::optional(Looks::rgbOf(ov.color))
                                                      : std::nullopt);
    lights_.player->look().setKeyRampOn(ov.keyRamp);
    lights_.player->look().setKeyRise(ov.rise);
    lights_.player->look().setKeyFall(ov.fall);
    lights_.player->look().setOvExclusive(ov.exclusive);
    S().set(lights_.key("ovSpeed"), ov.speed);
    S().set(lights_.key("ovGain"), ov.brightness);
    S().set(lights_.key("ovSat"), ov.saturation);
    S().set(lights_.key("keyRise"), ov.rise);
    S().set(lights_.key("keyFall"), ov.fall);
    S().set(lights_.key("ovFollow"), ov.followBase);
    S().set(lights_.key("ovColorOn"), ov.colorOn);
    S().set(lights_.key("keyRampOn"), ov.keyRamp);
    S().set(lights_.key("ovExclusive"), ov.exclusive);
    // The colour is stored even when colorOn is false, so switching it on later brings back the
    // preset's colour.
    S().set(lights_.key("ovColor"), ov.color);
    // 14. The overlay effect, changed only when it differs.
    std::optional<ReactiveEffect> target;
    // An overlay this board does not have leaves `target` empty, just like a preset without one,
    // and an overlay running now is then removed.
    if (ov.effect) {
        const auto it = std::ranges::find(lights_.overlays, *ov.effect, &ReactiveEffect::name);
        if (it != lights_.overlays.end()) target = *it;
    }
    const auto now = lights_.player->state().currentOverlay();
    const std::optional<std::string> nowName = now ? std::optional(now->name) : std::nullopt;
    const std::optional<std::string> wantName = target ? std::optional(target->name) : std::nullopt;
    // Comparing names first leaves a matching overlay running instead of starting it again. The
    // look above is already set when a new one starts.
    if (nowName != wantName) lights_.setOverlay(std::move(target));
}

std::optional<std::string> PresetBinding::applyPreset(const OvikPreset& pr) {
    std::string kind = pr.base.kind;
    std::string effect = pr.base.effect;
    // 1. A zoned effect: installed from the preset when this machine lacks it.
    if (kind == "custom") {
        // A definition already present under this name is kept, and the preset's copy is not
        // installed over it. After an install, the name that install() returns is used from here
        // on.
        if (!CustomFxStore::shared().def(effect) && pr.custom) {
            effect = CustomFxStore::shared().install(*pr.custom);
            ShowBinding::cfxChanged();
        }
        // Looked up again because the effect can be absent here while the preset carries no
        // definition either.
        if (!CustomFxStore::shared().def(effect)) return "没有分区灯效「" + effect + "」";
        kind = "reactive";
        // From here on the effect is handled as a reactive one under its prefixed name, the
        // reverse of the step in capturePreset().
        effect = CustomFxStore::prefix + effect;
    }
    // 2. The effect must exist here.
    const auto resolved = presetResolve(kind, effect);
    // This refusal comes before any option, colour or look is written, so the board's settings
    // stay as they were.
    if (!resolved) return "这块键盘没有灯效「" + effect + "」";
    // The empty kind is replaced by the one found, which the branches below rely on.
    kind = *resolved;
    std::optional<ReactiveEffect> reactive;
    if (kind == "reactive") reactive = lights_.reactiveNamed(effect);

    // 4, 5. Options of the base and the overlay effect, also on the boards
    // that copy from here.
    const bool copying = lights_.sync.autoSyncFromHere();
    // Empty when this board does not copy, so the loop below then touches no other board.
    const auto others =
        copying ? lights_.sync.otherBoards() : std::vector<std::shared_ptr<Lights>>{};
    const auto putEverywhere = [&](const std::string& fx,
                                   const std::map<std::string, std::string>& values) {
        putOpts(fx, values, lights_.board->prefix);
        for (const auto& o : others) {
            putOpts(fx, values, o->board->prefix);
            if (o->hooks.refreshOptViews) o->hooks.refreshOptViews();
        }
    };
    // The options are stored before the effect starts further down, so they are in place when it
    // does.
    if (reactive) putEverywhere(effect, pr.base.opts);
    if (pr.overlay.effect) putEverywhere(*pr.overlay.effect, pr.overlay.opts);

    // 6. The effect's custom colour.
    if (pr.base.color && customColorKeys().contains(effect)) {
        // A colour text that cannot be parsed is skipped, and the effect keeps its present colour.
        if (const auto c = parseHex(*pr.base.color)) setCustomColor(effect, *c);
    }
    // 7. Mirroring.
    const Transform t{pr.base.flipH, pr.base.flipV, pr.base.reverse};
    if (t != lights_.transform) lights_.setTransform(t);
    // 8. Music background.
    if (pr.base.musicBg) {
        const OvikPreset::MusicBg& bg = *pr.base.musicBg;
        // The key is completed by the suffixes below: the shared look writes the board's
        // "musBgOn", while separate looks write the effect's key followed by "bgOn".
        const std::string k =
            Looks::unifiedFx() ? lights_.key("musBg") : lights_.looks.fxKey(effect) + "bg";
        S().set(k + "On", bg.on);
        S().set(k + "Color", bg.color);
        S().set(k + "Level", bg.level);
        S().set(k + "Sat", bg.sat);
    }
    // 9. The base look; it takes effect when the effect starts below.
    if (Looks::unifiedFx()) {
        lights_.player->setSpeed(pr.base.speed);
        lights_.player->look().setBrightness(pr.base.brightness);
        S().set(lights_.key("speed"), pr.base.speed);
        S().set(lights_.key("bright"), pr.base.brightness);
        // Saturation is shared by all players, so the sliders on the other boards' open pages
        // would show an old value without the loop below. Speed and brightness are set for this
        // board only.
        PlayerLook::setSaturation(pr.base.saturation);
        for (const auto& l : Lights::all()) {
            if (l.get() != &lights_ && l->pageBuilt() && l->hooks.syncLookSliders)
                l->hooks.syncLookSliders();
        }
    } else {
        // Only stored here, not set on the player, so this must stay ahead of play(). The keys are
        // the ones capturePreset() reads back.
        const std::string fk = lights_.looks.fxKey(effect);
        S().set(fk + "speed", pr.base.speed);
        S().set(fk + "bright", pr.base.brightness);
        S().set(fk + "sat", pr.base.saturation);
    }
    // 10, 11. Start the effect.
    lights_.autoMusic.setAutoDaily(std::nullopt);
    if (reactive) {
        lights_.play(*reactive);
    } else if (kind == "gif") {
        // Searched by name again, because presetResolve() returns only the kind and not the clip.
        for (const auto& c : lights_.clips.effects) {
            if (c->name == effect) {
                lights_.player->play(c, lights_.transform);
                // Remembered without a prefix, which capturePreset() reads as a GIF.
                lights_.remember(c->name);
                break;
            }
        }
    } else if (kind == "bar") {
        const auto it = std::ranges::find(lights_.bars(), effect, &BarEffect::name);
        if (it != lights_.bars().end()) {
            lights_.player->play(*it);
            // The prefix marks the name as a bar for capturePreset(); without it, the name would
            // be looked up among the GIFs.
            lights_.remember(LightsCatalog::kBarPrefix + it->name);
        }
    }
    // 12-14. The overlay.
    applyOverlay(pr.overlay);
    // 15. The page.
    if (lights_.pageBuilt()) {
        // Each hook is optional and is tested before the call. The sliders, options and rows are
        // refreshed last, once the effect and overlay are in their final state.
        if (lights_.hooks.syncLookSliders) lights_.hooks.syncLookSliders();
        if (lights_.hooks.refreshOptViews) lights_.hooks.refreshOptViews();
        if (lights_.hooks.rebuildRows) lights_.hooks.rebuildRows(true);
    }
    // 16. The other boards follow when copying runs from here.
    lights_.sync.autoSyncParams();
    return std::nullopt;
}

}  // namespace ovik
