/*
 * Drives the lights of a board: it restores the stored choices, turns play, stop and resume
 * commands into player calls, and keeps what was chosen in the settings. make() registers a
 * controller and then runs construct(), which needs the object to be owned by a shared_ptr
 * already. Stored names are moved to their current form before they are looked up. The play
 * commands normally end in remember(), which stores the choice that resume() later reads back and
 * lets the other boards follow. The registry, the audio filter watch and the appearance applier
 * are shared by the whole process.
 */
#include "lights/lights.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "boards/key_activity.h"
#include "calibrate/calib_window.h"
#include "zones/custom_fx_store.h"
#include "effects/ambient_groups.h"
#include "effects/effect_families.h"
#include "effects/meters.h"
#include "effects/music_ease.h"
#include "lights/page.h"
#include "lights/preset_ui.h"
#include "platform/files/data_dir.h"
#include "platform/files/home_dir.h"
#include "platform/threads/main_queue.h"
#include "platform/files/settings.h"
#include "platform/session/sleep_watch.h"
#include "platform/threads/thread_check.h"
#include "player/mono_filter.h"
#include "showui/show_editor.h"
#include "showui/show_panel.h"

namespace ovik {

namespace {

std::mutex g_allMu;  // guards g_all
// Weak entries, so being listed does not keep a controller alive.
std::vector<std::weak_ptr<Lights>> g_all;
std::atomic<uint64_t> g_made{0};  // controllers ever made

// Names that older versions stored and what they are called now; the old
// mirrored spectrum had its own easing, which the global ease now stands in
// for.
struct Rename {
    const char* from;
    const char* to;
};
constexpr Rename kRenames[] = {
    {"扩散(渐隐)", "扩散"},
    {"扩散(小·渐隐)", "扩散(小)"},
    {"镜像频谱(缓动)", "镜像频谱"},
};

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    // An empty `from` would be found at every position and the loop would not end.
    if (from.empty()) return s;
    size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        // The search goes on after the inserted text, so a replacement that contains `from` is not
        // replaced again: "a" to "aa" turns "aba" into "aabaa".
        at += to.size();
    }
    return s;
}

platform::Settings& S() {
    return platform::settings();
}

uint64_t nextSerial() {
    // The count is raised before it is returned, so the first serial is 1.
    static std::atomic<uint64_t> n{0};
    return ++n;
}

}  // namespace

// --- Registry and construction ----------------------------------------------

std::shared_ptr<Lights> Lights::make(std::shared_ptr<const Board> board, LightPlayer::Env env) {
    Env e;
    e.player = env;
    return make(std::move(board), std::move(e));
}

std::shared_ptr<Lights> Lights::make(std::shared_ptr<const Board> board, Env env) {
    auto lights = std::make_shared<Lights>(Key{}, std::move(board), std::move(env));
    {
        std::lock_guard lock(g_allMu);
        // Entries of controllers that are gone are cleared out here, each time a new one is made,
        // which keeps the list from growing without end.
        std::erase_if(g_all, [](const auto& w) { return w.expired(); });
        g_all.push_back(lights);
        g_made.fetch_add(1, std::memory_order_release);
    }
    // Runs after the lock is released: all() takes the same mutex, which is not recursive, so
    // anything in here that asks for the controllers would otherwise block.
    lights->construct();
    return lights;
}

void BrowseState::moveRenamedKeys(platform::Settings& s) {
    // The names an earlier build kept the browse choice under, beside the
    // names it has now; a value under an old name is the newer one.
    static constexpr std::pair<const char*, const char*> kRenamed[] = {
        {"lights.browse.view", viewKey},
        {"lights.browse.cat", catKey},
        {"lights.browse.newOnly", newOnlyKey},
        {"lights.browse.collapsed", collapsedKey},
    };
    // The view and the category were always stored together: a view kept
    // under the old names without a category meant none, whatever the
    // current key still holds.
    const bool viewMoves = s.contains(kRenamed[0].first);
    // viewMoves is read before the loop because the first pass removes the old view key; read
    // later it would be false and a leftover category would survive. Once the old keys are gone,
    // running this again changes nothing.
    for (const auto& [old, name] : kRenamed) {
        if (s.contains(old)) {
            s.setValue(name, s.value(old));
            s.remove(old);
        } else if (viewMoves && std::string_view(name) == catKey) {
            s.remove(name);
        }
    }
}

namespace {

// Files written by earlier builds keep the recently played effects under
// "lights.recents". Their list moves to the key read now when that holds
// none; beside a list of its own, the newer one, the earlier key just goes.
void moveEarlierRecents(platform::Settings& s) {
    static constexpr const char* kEarlier = "lights.recents";
    static constexpr const char* kNow = "lights.recent";
    if (!s.contains(kEarlier)) return;
    if (!s.contains(kNow)) s.setValue(kNow, s.value(kEarlier));
    s.remove(kEarlier);
}

}  // namespace

// `b` is moved into the member first, so the other initialisers read `board`. env.player has to be
// read before env_ takes over `env`.
Lights::Lights(Key, std::shared_ptr<const Board> b, Env env)
    : board(std::move(b)),
      player(LightPlayer::make(board, env.player)),
      overlays(LightsCatalog::allOverlays()),
      looks(*this),
      sync(*this),
      palette(*this),
      presets(*this),
      shows(*this),
      autoMusic(*this),
      clips(*this),
      actions(*this),
      sleep(*this),
      status(*this),
      opener(*this),
      env_(std::move(env)),
      kept_([prefix = board->prefix](const platform::Settings& s) {
          Kept k;
          k.autoOn = s.boolean(prefix + "autoMusic", false);
          // NaN stands for a missing value here, so a missing number and a stored NaN both end up
          // as 2.0.
          const double back = s.number(prefix + "autoMusicBack", std::nan(""));
          k.autoBack = std::isnan(back) ? 2.0 : back;
          k.autoFx = s.text(prefix + "autoMusicFx").value_or("频谱柱·光谱");
          k.last = s.text(prefix + "last");
          return k;
      }),
      serial_(nextSerial()) {
    auto& s = S();
    // Both moves come before the first read of the browse keys, so the code below deals with the
    // current names only.
    BrowseState::moveRenamedKeys(s);
    moveEarlierRecents(s);
    const QVariant coll = s.value(BrowseState::collapsedKey);
    if (coll.isValid()) {
        for (const QString& t : coll.toStringList()) browse.collapsed.insert(t.toStdString());
    }
    const auto isView = [](const std::optional<std::string>& v) {
        return v && std::ranges::find(LightsCatalog::views(), *v) != LightsCatalog::views().end();
    };
    const auto isCat = [](const std::optional<std::string>& v) {
        return v && std::ranges::find(LightsCatalog::cats(), *v) != LightsCatalog::cats().end();
    };
    const auto storedView = s.text(BrowseState::viewKey);
    const auto tab = s.text(BrowseState::tabKey);
    // A stored view counts only if it is still in the list; next comes the tab key, if it names a
    // view, and then the view of everything.
    if (isView(storedView)) {
        browse.view = *storedView;
    } else if (isView(tab)) {
        browse.view = *tab;
    } else {
        browse.view = "全部";
    }
    // Tests for the key and not for a valid view: once a view was stored, a missing category means
    // none was chosen. Only without that key does the tab decide, so a tab of "GIF" gives the
    // category "GIF" under the view "全部".
    if (s.contains(BrowseState::viewKey)) {
        browse.cat = s.text(BrowseState::catKey);
    } else if (isCat(tab)) {
        browse.cat = tab;
    }
    browse.newOnly = s.boolean(BrowseState::newOnlyKey, false);
    transform = Transform::saved(board->prefix);
}

Lights::~Lights() = default;

// Holds the steps that call weak_from_this(), which yields an empty pointer inside the
// constructor. migrateNames() goes before loadPlayer(), which finds the overlay by its current
// name.
void Lights::construct() {
    migrateNames();
    loadPlayer();
    (void)clips.scan();
    LightsProcess::followAudioFilter();
    std::weak_ptr<Lights> weak = weak_from_this();
    // The watch holds the controller weakly, so a settings change that arrives after its end is
    // ignored.
    settingsWatch_ = platform::onSettingsChanged([weak] {
        if (auto self = weak.lock()) self->autoMusic.updateAutoTimer();
    });
    sleep.watchSleep();
}

// Returns owning pointers, so a caller can walk the list without the lock while none of the
// controllers in it goes away.
std::vector<std::shared_ptr<Lights>> Lights::all() {
    std::lock_guard lock(g_allMu);
    std::vector<std::shared_ptr<Lights>> out;
    for (const auto& w : g_all) {
        if (auto l = w.lock()) out.push_back(std::move(l));
    }
    return out;
}

uint64_t Lights::madeCount() {
    // Pairs with the release in make().
    return g_made.load(std::memory_order_acquire);
}

const std::vector<std::string>& LightsCatalog::views() {
    // These strings are also the values kept in the settings and checked on loading, so changing
    // one makes a stored choice of it unknown.
    static const std::vector<std::string> v = {"全部", "收藏", "最近"};
    return v;
}

const std::vector<std::string>& LightsCatalog::cats() {
    static const std::vector<std::string> v = {"灯光秀", "日常", "转场", "爱心",
                                               "音乐",   "按键", "游戏", "GIF"};
    return v;
}

const std::vector<ReactiveEffect>& LightsCatalog::allOverlays() {
    static const std::vector<ReactiveEffect> list = [] {
        // Effects that bring their own base or only make sense alone.
        static const std::set<std::string> left = {
            "余辉(白色 + 彩虹底)",
            "反向余辉",
            "星光 + 余辉",
            "彩虹涟漪 + 流动底",
            "打字速度",
            "染色",
            "彩虹染色",
            "暗涟漪",
            "黑洞",
            "常亮涟漪",
        };
        std::vector<ReactiveEffect> out;
        for (const ReactiveEffect& e : ReactiveEffect::all()) {
            // Names are compared exactly and the order of the full list is kept; an effect renamed
            // elsewhere would slip back in here.
            if (!left.contains(e.name)) out.push_back(e);
        }
        return out;
    }();
    return list;
}

// Key effects come first and ambient ones after them, joined once and kept for the process.
const std::vector<ReactiveEffect>& LightsCatalog::allReactives() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> out = ReactiveEffect::all();
        const auto& amb = ReactiveEffect::ambientAll();
        out.insert(out.end(), amb.begin(), amb.end());
        return out;
    }();
    return list;
}

// What the single-colour filter scores and under which version its scores
// are cached: the ambient catalogue of this program.
MonoFilter::Hooks LightsCatalog::monoHooks() {
    MonoFilter::Hooks h;
    // The version is asked for when the hook runs, not when it is made; an application without a
    // version counts as "0".
    h.version = [] {
        const QString v = QCoreApplication::applicationVersion();
        return v.isEmpty() ? std::string("0") : v.toStdString();
    };
    h.catalogue = [] { return ReactiveEffect::ambientAll(); };
    return h;
}

void LightsCatalog::installMonoHooks() {
    static std::once_flag once;
    std::call_once(once, [] { MonoFilter::shared().setHooks(monoHooks()); });
}

// Before the first scan is in, the clip list is incomplete, so nothing is scored until then.
void Lights::prepareMono() {
    // Scoring decodes every clip: it waits for a single-colour board that
    // is there (or its page), not for every one the catalogue knows.
    if (!board->mono || !clips.scanned_ || !(present_ || pageBuilt())) return;
    LightsCatalog::installMonoHooks();
    std::weak_ptr<Lights> again = weak_from_this();
    // The callback may come after the controller is gone, hence the weak pointer; the rows are
    // rebuilt because the scores can change what they list.
    MonoFilter::shared().prepare(*board, clips.effects, [again] {
        if (auto l = again.lock(); l && l->hooks.rebuildRows) l->hooks.rebuildRows(true);
    });
}

const std::vector<BarEffect>& Lights::bars() const {
    // Only a board whose family declares bars lists them; on any other
    // board a remembered bar effect finds nothing to resume.
    if (!bars_) bars_ = board->bars ? BarEffect::all() : std::vector<BarEffect>{};
    return *bars_;
}

std::vector<ReactiveEffect> Lights::fullList() const {
    return *ShowBinding::sharedList();
}

std::optional<double> Lights::num(const std::string& fullKey) const {
    // With NaN as the fallback a missing number can be told from every real one, including 0.
    const double v = S().number(fullKey, std::nan(""));
    if (std::isnan(v)) return std::nullopt;
    return v;
}

std::optional<bool> Lights::flag(const std::string& fullKey) const {
    if (!S().contains(fullKey)) return std::nullopt;
    // Read twice with opposite fallbacks: a real Boolean gives the same answer both times, while a
    // value that cannot be read as one returns each fallback and so differs.
    const bool a = S().boolean(fullKey, false);
    const bool b = S().boolean(fullKey, true);
    if (a != b) return std::nullopt;  // stored, but not a Boolean
    return a;
}

// Infinities and NaN give the default rather than a bound; std::clamp alone would let NaN through.
double Looks::Range::clamp(double v) const {
    if (!std::isfinite(v)) return def;
    return std::clamp(v, lo, hi);
}

void Lights::migrateNames() {
    auto& s = S();
    // "last" holds a prefix in front of the effect's name, so the old name is looked for inside
    // the text and only that part is replaced.
    for (const std::string k : {"last", "overlay"}) {
        const auto stored = s.text(key(k));
        if (!stored) continue;
        for (const Rename& r : kRenames) {
            if (stored->find(r.from) == std::string::npos) continue;
            s.set(key(k), replaceAll(*stored, r.from, r.to));
            // The strength is set only when none is stored, so an ease the user chose is not
            // overwritten.
            if (std::string(r.from).starts_with("镜像") && !s.contains("lights.musicEase")) {
                MusicEase::setStrength(1.0);
                s.set("lights.musicEase", 1.0);
            }
            // At most one rename applies to a stored value: the first in the table whose old name
            // is found.
            break;
        }
    }
}

void Lights::loadPlayer() {
    auto& s = S();
    auto& p = *player;
    p.setKeyRampOn(s.boolean(key("keyRampOn"), false));
    // Values from the settings file may have been written by hand, by an
    // older version or by an import: they are held inside the sliders'
    // bounds before the player sees them.
    p.setKeyRise(Looks::kRise.clamp(num(key("keyRise")).value_or(Looks::kRise.def)));
    p.setKeyFall(Looks::kFall.clamp(num(key("keyFall")).value_or(Looks::kFall.def)));
    p.setSpeed(Looks::kSpeed.clamp(num(key("speed")).value_or(Looks::kSpeed.def)));
    if (const auto ov = s.text(key("overlay"))) {
        // A stored overlay that is not in the offered list is passed over, and the player starts
        // without it; the setting itself stays.
        const auto it = std::ranges::find(overlays, *ov, &ReactiveEffect::name);
        if (it != overlays.end()) p.setOverlay(*it);
    }
    p.setBrightness(Looks::kBright.clamp(num(key("bright")).value_or(Looks::kBright.def)));
    p.setOverlaySpeed(num(key("ovSpeed")).value_or(1.0));
    p.setOverlayGain(num(key("ovGain")).value_or(1.0));
    std::weak_ptr<Lights> weak = weak_from_this();
    // The controller holds the player, so a strong pointer in this callback would keep both alive
    // for good.
    p.willPlay = [weak](const std::string& name) {
        if (auto self = weak.lock()) {
            // The looks of the named effect are loaded within the callback itself, while the music
            // timer and the palette wait for the main queue.
            self->looks.loadFxLook(name);
            self->looks.loadBaseBg(name);
        }
        // Checked once the player took the effect: something plays now, so
        // the automatic music step may have to run, and the palette section
        // shows what plays, whichever command started it (a clip, a bar, a
        // preset, a resume, a copy from another board).
        platform::dispatchMain([weak] {
            if (auto self = weak.lock()) {
                self->autoMusic.updateAutoTimer();
                (void)self->palette.updatePalette(std::nullopt);
            }
        });
    };
    // Unlike Range::clamp, this turns NaN and negative values into 0 and not into a default: 1.7
    // gives 1, -0.2 gives 0, and a missing value has become 1 before it gets here.
    const auto unit = [](double v) { return std::isnan(v) || v < 0 ? 0.0 : std::min(v, 1.0); };
    p.setOvFollow(flag(key("ovFollow")).value_or(true));
    p.setOvSat(unit(num(key("ovSat")).value_or(1.0)));
    p.setOvExclusive(s.boolean(key("ovExclusive"), false));
    p.setMusFollow(flag(key("musFollow")).value_or(true));
    p.setMusBright(Looks::kMusBright.clamp(num(key("musBright")).value_or(Looks::kMusBright.def)));
    p.setMusSat(unit(num(key("musSat")).value_or(1.0)));
    if (s.boolean(key("ovColorOn"), false)) {
        p.setOverlayColor(Looks::rgbOf(s.text(key("ovColor"), "#FF3CAC")));
    } else {
        p.setOverlayColor(std::nullopt);
    }
    const Looks::BgLook abg = looks.autoBgLook();
    // The automatic background has no saturation of its own and passes 1.0; the base background
    // below passes its stored one. An empty value tells the player there is none.
    p.setAutoBg(abg.on ? std::optional(Looks::bgRGB(abg.hex, abg.level, 1.0)) : std::nullopt);
    // No effect is named yet at this point; willPlay asks again with the name of the one that
    // starts.
    const Looks::BgLook bg = looks.baseBgLook(std::nullopt);
    p.setBaseBg(bg.on ? std::optional(Looks::bgRGB(bg.hex, bg.level, bg.sat)) : std::nullopt);
}

void LightsProcess::followAudioFilter() {
    // One follower for the whole process, made with the first controller:
    // the filter is handed over now and again after each settings change.
    static std::shared_ptr<void> watch;
    // The watch doubles as the mark that the follower exists, so later controllers return here.
    if (watch) return;
    applyAudioFilter();
    watch = platform::onSettingsChanged([] { applyAudioFilter(); });
}

void LightsProcess::applyAudioFilter() {
    auto& s = S();
    if (s.boolean("lights.audioOnlyApps", false)) {
        std::vector<std::string> ids;
        const QVariant v = s.value("lights.audioApps");
        if (v.isValid()) {
            for (const QString& id : v.toStringList()) ids.push_back(id.toStdString());
        }
        // With the option on and no list stored, this hands over an empty list, which is not the
        // same value as the nullopt given when the option is off.
        AudioMeter::shared().setAppFilter(std::move(ids));
    } else {
        AudioMeter::shared().setAppFilter(std::nullopt);
    }
}

// --- Playback commands --------------------------------------------------------

void Lights::play(const ReactiveEffect& e) {
    // While the daily automatic music is on, picking an ambient music effect changes what that
    // mode plays. It is stored under its own key and remember() is skipped, since that would end
    // the mode and overwrite "last".
    if (autoMusic.autoDaily() && e.ambient && e.music) {
        S().set(key("autoMusicFx"), e.name);
        autoMusic.autoFxName = e.name;
        player->play(e);
        palette.paletteMemory(e.name);
        (void)palette.updatePalette(std::nullopt);
        if (hooks.pageVisible && hooks.pageVisible() && hooks.rebuildRows) hooks.rebuildRows(true);
        sync.autoSyncMusic();
        return;
    }
    player->play(e);
    // The prefix tells resume() which kind of effect the name belongs to; clips are stored by
    // their bare name.
    remember(LightsCatalog::kReactivePrefix + e.name);
    palette.paletteMemory(e.name);
    (void)palette.updatePalette(std::nullopt);
}

void Lights::play(const std::shared_ptr<const Effect>& clip) {
    if (!clip) return;
    player->play(clip, transform);
    remember(clip->name);
}

void Lights::play(const BarEffect& bar) {
    player->play(bar);
    remember(LightsCatalog::kBarPrefix + bar.name);
}

void Lights::stop() {
    autoMusic.setAutoDaily(std::nullopt);
    player->stop();
    // "last" is kept, so resume() can still go back to the effect, while resumeLast() sees this
    // flag and leaves the board dark.
    S().set(key("stopped"), true);
}

void Lights::setOverlay(std::optional<ReactiveEffect> e) {
    // The name is copied out before `e` is moved into the player.
    const std::optional<std::string> name = e ? std::optional(e->name) : std::nullopt;
    player->setOverlay(std::move(e));
    if (name) {
        S().set(key("overlay"), *name);
    } else {
        // No overlay is stored as a missing key, which loadPlayer() reads as none.
        S().remove(key("overlay"));
    }
    if (hooks.selectOverlayItem) hooks.selectOverlayItem(name);
}

void Lights::setTransform(const Transform& t) {
    // The field is updated first because later clip starts pass it to the player; what plays now
    // is changed through retransform().
    transform = t;
    t.save(board->prefix);
    player->retransform(t);
    (void)clips.rethumb();
}

// The common end of a choice made by hand: it ends the daily automatic music and clears the
// stopped flag. The other boards are told last, when both values are already stored.
void Lights::remember(const std::string& last) {
    autoMusic.setAutoDaily(std::nullopt);
    S().set(key("last"), last);
    S().set(key("stopped"), false);
    sync.autoSyncEffect();
}

void Lights::resumeLast() {
    // The start-up way in: it respects a board that does not resume by itself and a stop the user
    // asked for. resume() tests neither.
    if (!board->resumesByItself) return;
    if (S().boolean(key("stopped"), false)) return;
    resume();
}

void Lights::resume() {
    // Something that already plays is left alone, so repeated calls do no harm to it.
    if (player->playing()) return;
    auto last = S().text(key("last"));
    if (!last) return;
    autoMusic.setAutoDaily(std::nullopt);
    if (last->starts_with(LightsCatalog::kReactivePrefix)) {
        const std::string name = last->substr(std::string(LightsCatalog::kReactivePrefix).size());
        const auto& table = renamed();
        if (const auto it = table.find(name); it != table.end()) {
            *last = LightsCatalog::kReactivePrefix + it->second;
            // Stores the current name at once, so the next resume finds it without the table.
            remember(*last);
        }
    }
    S().set(key("stopped"), false);
    // Bars, key and ambient effects, then clips are searched in turn for the stored text, and the
    // first match wins. The player is called directly, not through play(), because the choice is
    // already stored.
    for (const BarEffect& b : bars()) {
        if (LightsCatalog::kBarPrefix + b.name == *last) {
            player->play(b);
            return;
        }
    }
    for (const ReactiveEffect& e : fullList()) {
        if (LightsCatalog::kReactivePrefix + e.name == *last) {
            player->play(e);
            return;
        }
    }
    // Of several clips with the same name, the first in the list is played.
    for (const auto& clip : clips.effects) {
        if (clip->name == *last) {
            player->play(clip, transform);
            return;
        }
    }
    // A clip of the folder may still be on its way from the first scan:
    // try again once it is in.
    if (!clips.scanned_) clips.resumeAfterScan_ = true;
}

void Lights::activate(const Item& item) {
    // Picks the play() overload by the kind of item, so each kind stores its choice in its own
    // form.
    if (const auto* r = std::get_if<ReactiveEffect>(&item)) {
        play(*r);
    } else if (const auto* c = std::get_if<std::shared_ptr<const Effect>>(&item)) {
        play(*c);
    } else if (const auto* b = std::get_if<BarEffect>(&item)) {
        play(*b);
    }
}

bool Lights::stopTapped() {
    if (player->playing()) {
        stop();
        if (sync.autoSyncFromHere()) {
            LookSync::propagating_ = true;
            for (const auto& other : sync.otherBoards()) {
                // Only boards that play are stopped: stop() also stores the stopped flag, which
                // would change what an idle board does at the next start.
                if (other->player->playing()) other->stop();
            }
            LookSync::propagating_ = false;
        }
    } else {
        resume();
        if (hooks.rebuildRows) hooks.rebuildRows(false);
        // resume() does not sync when it merely starts the stored effect, so the other boards are
        // brought along here.
        sync.autoSyncEffect();
    }
    // Asks the player rather than assuming success: with nothing stored, or a clip not scanned
    // yet, the answer after a resume can be false.
    return player->playing();
}

// --- Status texts -------------------------------------------------------------

// --- Sleep and wake -----------------------------------------------------------

// --- Appearance ---------------------------------------------------------------

namespace {
std::mutex g_appearMu;  // guards g_appearApplier
std::function<void(LightsProcess::Appearance)> g_appearApplier;
}  // namespace

LightsProcess::Appearance LightsProcess::applyTheme() {
    const std::string t = S().text("lights.theme", "system");
    // Any text other than "light" or "dark" follows the system.
    const Appearance a = t == "light"  ? Appearance::light
                         : t == "dark" ? Appearance::dark
                                       : Appearance::system;
    std::function<void(Appearance)> f;
    {
        std::lock_guard g(g_appearMu);
        // The function is copied under the lock and called outside it, so an applier that itself
        // sets a new applier does not block on the mutex.
        f = g_appearApplier;
    }
    if (f) f(a);
    return a;
}

// Only stores the function; it is first called by the next applyTheme().
void LightsProcess::setAppearanceApplier(std::function<void(Appearance)> f) {
    std::lock_guard g(g_appearMu);
    g_appearApplier = std::move(f);
}

// --- The page -----------------------------------------------------------------

std::vector<Lights::Item> Lights::allItems() const {
    std::vector<Item> out;
    // Items come out as key and ambient effects, then clips, then bars. This order is independent
    // of the one resume() searches in.
    for (const ReactiveEffect& e : fullList()) out.emplace_back(e);
    for (const auto& c : clips.effects) out.emplace_back(c);
    for (const BarEffect& b : bars()) out.emplace_back(b);
    return out;
}

}  // namespace ovik
