// Copying one keyboard's effect, look and automatic-music settings to the
// other connected keyboards: once by the sync button, or after every change
// while "lights.autoSync" is on.
//
// A board's own values are held inside its controls' bounds when they are
// read (see loadPlayer), but its player and settings may still hold values
// that came from elsewhere: set directly by a command, written by hand into
// the settings file, or taken from an import. What goes to another board is
// therefore bounded again here, value by value, so that an odd value on one
// board never spreads to every other one.
#include "lights/lights_sync.h"

#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "boards/centers.h"
#include "boards/hid_find.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "lights/lights.h"
#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "platform/threads/thread_check.h"
#include "presets/preset_rules.h"

namespace ovik {

namespace {

platform::Settings& S() {
    return platform::settings();
}

// Bounds of the look controls whose values are copied, beside the ones
// Lights declares for the base look.
constexpr Looks::Range kOvSpeed{0.3, 3.0, 1.0};
constexpr Looks::Range kOvGain{0.2, 1.5, 1.0};
constexpr Looks::Range kUnit{0.0, 1.0, 1.0};
constexpr Looks::Range kBgLevel{0.05, 1.0, 0.3};

// How a stored setting is checked on its way to another board.
enum class Kind { flag, unit, musBright, bgLevel, color };

struct Copied {
    const char* key;
    Kind kind;
};

// The stored look settings that follow the player's values to the other
// boards, object as stored but checked.
constexpr Copied kLookKeys[] = {
    {"ovColor", Kind::color},       {"ovColorOn", Kind::flag},      {"ovFollow", Kind::flag},
    {"ovSat", Kind::unit},          {"ovExclusive", Kind::flag},    {"musFollow", Kind::flag},
    {"musBright", Kind::musBright}, {"musSat", Kind::unit},         {"autoBgOn", Kind::flag},
    {"autoBgColor", Kind::color},   {"autoBgLevel", Kind::bgLevel},
};
constexpr Copied kUnifiedBgKeys[] = {
    {"musBgOn", Kind::flag},
    {"musBgColor", Kind::color},
    {"musBgLevel", Kind::bgLevel},
};

// A stored value in the form its kind allows, or none when it has no such
// form (the target's key is then removed, as for an absent value).
std::optional<QVariant> checked(const QVariant& v, Kind kind) {
    if (!v.isValid()) return std::nullopt;
    switch (kind) {
        case Kind::flag: {
            const QString t = v.toString().trimmed().toLower();
            if (v.typeId() == QMetaType::Bool || t == "true" || t == "false" || t == "1" ||
                t == "0") {
                return QVariant(v.toBool() || t == "true" || t == "1");
            }
            return std::nullopt;
        }
        case Kind::unit:
        case Kind::musBright:
        case Kind::bgLevel: {
            bool ok = false;
            const double d = v.toDouble(&ok);
            if (!ok || !std::isfinite(d)) return std::nullopt;
            const Looks::Range r = kind == Kind::unit        ? kUnit
                                   : kind == Kind::musBright ? Looks::kMusBright
                                                             : kBgLevel;
            return QVariant(r.clamp(d));
        }
        case Kind::color: {
            const auto hex = PresetCodec::normHex(v.toString().toStdString());
            if (!hex) return std::nullopt;
            return QVariant(QString::fromStdString(*hex));
        }
    }
    return std::nullopt;
}

void copyKey(const std::string& from, const std::string& to, Kind kind) {
    if (const auto v = checked(S().value(from), kind)) {
        S().setValue(to, *v);
    } else {
        S().remove(to);
    }
}

// The presence cache shared by every controller (main thread), by the
// controllers' serial numbers. A scan asks the boards of a list made once
// for the controllers of its time, and what comes back is kept as the few
// present ones: with nothing made or changed, a scan and its answers touch
// none of the hundreds of controllers of the catalogue.
struct Presence {
    using Boards = std::vector<std::pair<uint64_t, std::shared_ptr<const Board>>>;
    platform::Clock* clock = nullptr;
    bool scanned = false;
    bool scanning = false;  // a scan is on its way to the worker and back
    double at = 0;
    // What the last scan that came back found: the serials present, in
    // order, their controllers in creation order, and Lights::madeCount()
    // when the list it asked was made.
    std::vector<uint64_t> present;
    std::vector<std::weak_ptr<Lights>> presentLights;
    uint64_t askedMade = 0;
    // The list the next scan asks, and Lights::madeCount() when it was made.
    std::shared_ptr<const Boards> list;
    uint64_t listMade = 0;
    LookSync::PresenceScanner scanner;  // none: presenceQueue()
    // Callers of afterFreshScan() waiting for the next scan's answers, and
    // whether one of them came while a scan was already on its way.
    std::vector<LookSync::PresentFn> waiting;
    bool rescan = false;
};
Presence& presence() {
    static Presence p;
    return p;
}

// Where the presence scans run: a scan lists the HID interfaces and asks
// every board of the catalogue, which may take a while, and the sync
// controls ask from the main thread.
platform::SerialQueue& presenceQueue() {
    static platform::SerialQueue* q = new platform::SerialQueue("ovik.lights.presence");
    return *q;
}

}  // namespace

// --- Presence -------------------------------------------------------------------

bool LookSync::autoSync() {
    // The page's refresh asks 25 times a second.
    static platform::SettingsCached<bool> on(
        [](const platform::Settings& s) { return s.boolean("lights.autoSync", false); });
    return on.get();
}

void LookSync::setPresenceClock(platform::Clock* clock) {
    presence().clock = clock;
}

void LookSync::setPresenceScanner(PresenceScanner scanner) {
    presence().scanner = std::move(scanner);
}

bool LookSync::presenceKnown() {
    const Presence& p = presence();
    return p.scanned && p.askedMade == Lights::madeCount();
}

void LookSync::resetPresenceForTesting() {
    Presence& p = presence();
    p.scanned = p.scanning = false;
    p.at = 0;
    p.present.clear();
    p.presentLights.clear();
    p.askedMade = 0;
    p.list.reset();
    p.listMade = 0;
    p.waiting.clear();
    p.rescan = false;
}

std::vector<std::shared_ptr<Lights>> LookSync::presentBoards(double maxAge) {
    platform::assertMainThread();
    Presence& p = presence();
    const double now = (p.clock ? *p.clock : platform::Clock::system()).now();
    // A controller made since the last scan was never asked: its board's
    // answer is not in the cache, however young the cache is.
    const uint64_t made = Lights::madeCount();
    const bool unseen = p.askedMade != made;
    if ((!p.scanned || unseen || now - p.at >= maxAge || now < p.at) && !p.scanning) {
        p.scanning = true;
        // The boards are held, not their controllers.
        if (!p.list || p.listMade != made) {
            auto list = std::make_shared<Presence::Boards>();
            for (const auto& l : Lights::all()) list->emplace_back(l->serial_, l->board);
            p.list = std::move(list);
            p.listMade = made;
        }
        // The worker asks the boards; the answers come back to the main
        // thread.
        auto scan = [list = p.list, listMade = p.listMade, now] {
            std::vector<uint64_t> present;
            {
                // One listing of the interfaces answers every board.
                const HidFind::OneListing listing;
                for (const auto& [serial, board] : *list) {
                    if (board->isPresent && board->isPresent()) present.push_back(serial);
                }
            }
            std::ranges::sort(present);
            platform::dispatchMain([present = std::move(present), listMade, now] {
                Presence& cache = presence();
                // Each look also starts and stops what runs only for present
                // boards: the controllers whose answer changed hear of it.
                if (present != cache.present) {
                    std::vector<std::weak_ptr<Lights>> lights;
                    for (const auto& l : Lights::all()) {
                        const bool is = std::ranges::binary_search(present, l->serial_);
                        if (is) lights.push_back(l);
                        if (is != std::ranges::binary_search(cache.present, l->serial_)) {
                            l->presenceSeen(is);
                        }
                    }
                    cache.presentLights = std::move(lights);
                    cache.present = present;
                }
                cache.askedMade = listMade;
                cache.at = now;
                cache.scanned = true;
                cache.scanning = false;
                if (cache.waiting.empty()) return;
                if (cache.rescan) {
                    // A caller came while this scan was on its way: its
                    // board may have arrived after the scan looked.
                    cache.rescan = false;
                    (void)presentBoards(0);
                    return;
                }
                const auto waiting = std::exchange(cache.waiting, {});
                const auto found = presentBoards(std::numeric_limits<double>::infinity());
                for (const auto& then : waiting) then(found);
            });
        };
        if (p.scanner) {
            p.scanner(std::move(scan));
        } else {
            presenceQueue().async(std::move(scan));
        }
    }
    // Meanwhile the last answers stand.
    std::vector<std::shared_ptr<Lights>> out;
    for (const auto& w : p.presentLights) {
        if (auto l = w.lock()) out.push_back(std::move(l));
    }
    return out;
}

void LookSync::afterFreshScan(PresentFn then) {
    platform::assertMainThread();
    Presence& p = presence();
    p.waiting.push_back(std::move(then));
    if (p.scanning) {
        p.rescan = true;
        return;
    }
    (void)presentBoards(0);
}

std::vector<std::shared_ptr<Lights>> LookSync::otherBoards(double maxAge) const {
    auto out = presentBoards(maxAge);
    std::erase_if(out, [this](const auto& l) { return l.get() == &lights_; });
    return out;
}

bool LookSync::autoSyncFromHere() const {
    return autoSync() && !propagating_ && lights_.hooks.pageVisible && lights_.hooks.pageVisible();
}

// --- The effect -------------------------------------------------------------------

std::optional<Lights::Item> Lights::resolveLast(const std::string& last) const {
    if (last.starts_with(LightsCatalog::kReactivePrefix)) {
        const std::string name = last.substr(std::string(LightsCatalog::kReactivePrefix).size());
        for (const ReactiveEffect& e : fullList()) {
            if (e.name == name) return Item{e};
        }
        return std::nullopt;
    }
    if (last.starts_with(LightsCatalog::kBarPrefix)) {
        const std::string name = last.substr(std::string(LightsCatalog::kBarPrefix).size());
        for (const BarEffect& b : bars()) {
            if (b.name == name) return Item{b};
        }
        return std::nullopt;
    }
    for (const auto& c : clips.effects) {
        if (c->name == last) return Item{c};
    }
    return std::nullopt;
}

bool LookSync::applySync(const std::string& last, const std::optional<std::string>& overlay,
                         double speed, double bright, double ovSpeed, double ovGain,
                         const Transform& t, const Lights& from) {
    const std::optional<Lights::Item> item = lights_.resolveLast(last);
    if (!item) return false;
    LightPlayer& dst = *lights_.player;
    speed = Looks::kSpeed.clamp(speed);
    bright = Looks::kBright.clamp(bright);
    ovSpeed = kOvSpeed.clamp(ovSpeed);
    ovGain = kOvGain.clamp(ovGain);
    dst.setSpeed(speed);
    dst.look().setBrightness(bright);
    dst.look().setOverlaySpeed(ovSpeed);
    dst.look().setOverlayGain(ovGain);
    S().set(lights_.key("ovSpeed"), ovSpeed);
    S().set(lights_.key("ovGain"), ovGain);
    if (Looks::unifiedFx()) {
        S().set(lights_.key("speed"), speed);
        S().set(lights_.key("bright"), bright);
    }
    if (t != lights_.transform) lights_.setTransform(t);
    std::optional<ReactiveEffect> mine;
    if (overlay) {
        const auto it = std::ranges::find(lights_.overlays, *overlay, &ReactiveEffect::name);
        if (it != lights_.overlays.end()) mine = *it;
    }
    lights_.setOverlay(std::move(mine));
    lights_.autoMusic.setAutoDaily(std::nullopt);
    if (const auto* r = std::get_if<ReactiveEffect>(&*item)) {
        lights_.play(*r);
    } else if (const auto* b = std::get_if<BarEffect>(&*item)) {
        lights_.player->play(*b);
        lights_.remember(LightsCatalog::kBarPrefix + b->name);
    } else if (const auto* c = std::get_if<std::shared_ptr<const Effect>>(&*item)) {
        lights_.player->play(*c, lights_.transform);
        lights_.remember((*c)->name);
    }
    if (!Looks::unifiedFx()) {
        // Playing loaded this board's own look for the effect; the copied
        // look replaces it and becomes the effect's look here.
        dst.setSpeed(speed);
        dst.look().setBrightness(bright);
        dst.look().setSatOverride(
            kUnit.clamp(from.player->look().satOverride().value_or(PlayerLook::saturation())));
        lights_.looks.saveFxLook();
    }
    copyKey(from.key("autoMusic"), lights_.key("autoMusic"), Kind::flag);
    if (const auto fx = S().text(from.key("autoMusicFx"))) {
        S().set(lights_.key("autoMusicFx"), *fx);
    } else {
        S().remove(lights_.key("autoMusicFx"));
    }
    if (const auto back = from.num(from.key("autoMusicBack")); back && *back > 0) {
        S().set(lights_.key("autoMusicBack"), *back);
    } else {
        S().remove(lights_.key("autoMusicBack"));
    }
    if (from.autoMusic.autoDaily() && lights_.autoMusic.autoMusicOn()) {
        if (const auto fx = lights_.autoMusic.autoMusicFx();
            fx && fx->name == from.autoMusic.autoFxName)
            lights_.autoMusic.enterAuto();
    }
    if (lights_.hooks.syncLookSliders) lights_.hooks.syncLookSliders();
    return true;
}

void LookSync::autoSyncEffect() {
    if (!autoSyncFromHere() || !lights_.player->state().playing()) return;
    const auto last = S().text(lights_.key("last"));
    if (!last) return;
    const auto ov = lights_.player->state().currentOverlay();
    const std::optional<std::string> ovName = ov ? std::optional(ov->name) : std::nullopt;
    propagating_ = true;
    for (const auto& other : otherBoards()) {
        // A board that does not have the effect is left out.
        (void)other->sync.applySync(
            *last, ovName, lights_.player->state().speed(), lights_.player->look().brightness(),
            lights_.player->look().overlaySpeed(), lights_.player->look().overlayGain(),
            lights_.transform, lights_);
    }
    propagating_ = false;
}

// --- The look ---------------------------------------------------------------------

void LookSync::takeLook(const Lights& from) {
    const LightPlayer& src = *from.player;
    LightPlayer& dst = *lights_.player;
    dst.setSpeed(Looks::kSpeed.clamp(src.state().speed()));
    dst.look().setBrightness(Looks::kBright.clamp(src.look().brightness()));
    dst.look().setOverlaySpeed(kOvSpeed.clamp(src.look().overlaySpeed()));
    dst.look().setOverlayGain(kOvGain.clamp(src.look().overlayGain()));
    dst.look().setKeyRise(Looks::kRise.clamp(src.look().keyRise()));
    dst.look().setKeyFall(Looks::kFall.clamp(src.look().keyFall()));
    dst.look().setKeyRampOn(src.look().keyRampOn());
    dst.look().setOverlayColor(src.look().overlayColor());
    dst.look().setOvFollow(src.look().ovFollow());
    dst.look().setOvSat(kUnit.clamp(src.look().ovSat()));
    dst.look().setMusFollow(src.look().musFollow());
    dst.look().setMusBright(Looks::kMusBright.clamp(src.look().musBright()));
    dst.look().setMusSat(kUnit.clamp(src.look().musSat()));
    dst.look().setOvExclusive(src.look().ovExclusive());
    for (const Copied& c : kLookKeys) copyKey(from.key(c.key), lights_.key(c.key), c.kind);
    if (Looks::unifiedFx()) {
        for (const Copied& c : kUnifiedBgKeys) copyKey(from.key(c.key), lights_.key(c.key), c.kind);
    }
    dst.look().setAutoBg(src.look().autoBg());
    if (!Looks::unifiedFx()) {
        if (const auto name = from.looks.baseMusicName()) {
            const Looks::BgLook look = from.looks.baseBgLook(name);
            const std::string f = lights_.looks.fxKey(*name);
            S().set(f + "bgOn", look.on);
            S().set(f + "bgColor", PresetCodec::normHex(look.hex).value_or(Looks::kBgDefaultHex));
            S().set(f + "bgLevel", kBgLevel.clamp(look.level));
            S().set(f + "bgSat", kUnit.clamp(look.sat));
        }
    }
    lights_.looks.loadBaseBg(std::nullopt);
    S().set(lights_.key("keyRampOn"), src.look().keyRampOn());
    Centers::copy(from.board->id, lights_.board->id);
    if (Looks::unifiedFx()) {
        S().set(lights_.key("speed"), dst.state().speed());
        S().set(lights_.key("bright"), dst.look().brightness());
    }
    S().set(lights_.key("ovSpeed"), dst.look().overlaySpeed());
    S().set(lights_.key("ovGain"), dst.look().overlayGain());
    S().set(lights_.key("keyRise"), dst.look().keyRise());
    S().set(lights_.key("keyFall"), dst.look().keyFall());
    if (!Looks::unifiedFx()) {
        dst.look().setSatOverride(
            kUnit.clamp(src.look().satOverride().value_or(PlayerLook::saturation())));
        lights_.looks.saveFxLook();
    }
    if (from.transform != lights_.transform) lights_.setTransform(from.transform);
    const auto srcOv = src.state().currentOverlay();
    const auto dstOv = dst.state().currentOverlay();
    const std::optional<std::string> srcName = srcOv ? std::optional(srcOv->name) : std::nullopt;
    const std::optional<std::string> dstName = dstOv ? std::optional(dstOv->name) : std::nullopt;
    if (srcName != dstName) {
        std::optional<ReactiveEffect> mine;
        if (srcName) {
            const auto it = std::ranges::find(lights_.overlays, *srcName, &ReactiveEffect::name);
            if (it != lights_.overlays.end()) mine = *it;
        }
        lights_.setOverlay(std::move(mine));
    }
    if (lights_.hooks.syncLookSliders) lights_.hooks.syncLookSliders();
}

void LookSync::autoSyncParams() {
    if (!autoSyncFromHere()) return;
    propagating_ = true;
    for (const auto& other : otherBoards()) other->sync.takeLook(lights_);
    propagating_ = false;
}

// --- Automatic music and options --------------------------------------------------

void LookSync::autoSyncMusic() {
    if (!autoSyncFromHere()) return;
    for (const auto& other : otherBoards()) {
        copyKey(lights_.key("autoMusic"), other->key("autoMusic"), Kind::flag);
        if (const auto fx = S().text(lights_.key("autoMusicFx"))) {
            S().set(other->key("autoMusicFx"), *fx);
        } else {
            S().remove(other->key("autoMusicFx"));
        }
        if (const auto back = lights_.num(lights_.key("autoMusicBack")); back && *back > 0) {
            S().set(other->key("autoMusicBack"), *back);
        } else {
            S().remove(other->key("autoMusicBack"));
        }
        if (other->autoMusic.autoDaily() && !other->autoMusic.autoMusicOn()) {
            const Lights::Daily daily = *other->autoMusic.autoDaily();
            other->autoMusic.autoBack(daily);
        }
        if (other->hooks.syncLookSliders) other->hooks.syncLookSliders();
    }
}

void LookSync::optionChanged(const std::string& key, const std::string& value) {
    setOpt(key, value, lights_.board->prefix);
    if (!autoSyncFromHere()) return;
    const EffectOpt* opt = optionForKey(key);
    if (opt == nullptr) return;
    // What this board now reads, so the copies hold the same valid value.
    const std::string v = optValue(*opt, lights_.board->prefix);
    for (const auto& other : otherBoards()) {
        setOpt(key, v, other->board->prefix);
        if (other->hooks.refreshOptViews) other->hooks.refreshOptViews();
    }
}

void LookSync::copyEffectOpts(Lights& target) const {
    std::set<std::string> keys;
    for (const auto& [_, list] : effectOpts()) {
        for (const EffectOpt& o : list) keys.insert(o.key);
    }
    for (const EffectOpt& o : screenOpts()) keys.insert(o.key);
    for (const std::string& k : keys) {
        const EffectOpt* opt = optionForKey(k);
        if (opt == nullptr) continue;
        // The value as this board stores it, normalised by the option before
        // it is stored on the other: a value the option cannot take (set by
        // hand past a list's end) reaches the other board as the default.
        const auto v = normOptValue(*opt, optValue(*opt, lights_.board->prefix));
        setOpt(k, v ? *v : opt->def, target.board->prefix);
    }
    if (target.hooks.refreshOptViews) target.hooks.refreshOptViews();
}

// --- Controls -----------------------------------------------------------------------

bool LookSync::autoSyncChanged(bool on) {
    S().set("lights.autoSync", on);
    const bool others = !otherBoards(0).empty();
    if (on) {
        autoSyncEffect();
        for (const auto& other : otherBoards()) copyEffectOpts(*other);
    }
    return others && !autoSync();
}

std::string LookSync::syncTapped() {
    const auto last = S().text(lights_.key("last"));
    if (!last || !lights_.player->state().playing()) return kSyncTitle;
    const auto ov = lights_.player->state().currentOverlay();
    const std::optional<std::string> ovName = ov ? std::optional(ov->name) : std::nullopt;
    std::vector<std::string> synced, refused;
    const auto others = otherBoards(0);
    for (const auto& other : others) {
        if (other->sync.applySync(
                *last, ovName, lights_.player->state().speed(), lights_.player->look().brightness(),
                lights_.player->look().overlaySpeed(), lights_.player->look().overlayGain(),
                lights_.transform, lights_)) {
            synced.push_back(other->board->title);
            Centers::copy(lights_.board->id, other->board->id);
            copyEffectOpts(*other);
        } else {
            refused.push_back(other->board->title);
        }
    }
    if (others.empty()) return "没有其他设备";
    const auto join = [](const std::vector<std::string>& v) {
        std::string out;
        for (const std::string& s : v) out += (out.empty() ? "" : "、") + s;
        return out;
    };
    std::string title;
    if (!synced.empty()) title = "已同步到 " + join(synced);
    if (!refused.empty()) {
        if (!synced.empty()) title += "；";
        title += join(refused) + " 不支持这个灯效";
    }
    return title;
}

}  // namespace ovik
