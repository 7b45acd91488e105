// Lighting commands fired by remapped keys: which keyboard's page acts, what
// each command does there, and the one HUD message that says so. A command
// never fails with an error: also "nothing to do" is a message.
#include "lights/ovik_action.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "log/lights_log.h"
#include "effects/custom_colors.h"
#include "effects/effect_families.h"
#include "strips/hive_strip.h"
#include "strips/hive_zone.h"
#include "keymap/km_ovik.h"
#include "lights/hud/km_hud.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_list.h"
#include "media/game_link.h"
#include "platform/files/settings.h"
#include "platform/threads/thread_check.h"
#include "player/mono_filter.h"

namespace ovik {

namespace {

using page::EffectList;
using page::Row;

platform::Settings& S() {
    return platform::settings();
}

std::string vp(const Board& b) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", unsigned(b.vid) & 0xFFFFu,
                  unsigned(b.pid) & 0xFFFFu);
    return buf;
}

const char* onOff(bool on) {
    return on ? "开" : "关";
}

// The first part of a profile id split at "@", empty parts dropped; the
// whole id when nothing is left.
std::string profileDevice(const std::string& profile) {
    size_t at = 0;
    while (at <= profile.size()) {
        const size_t end = std::min(profile.find('@', at), profile.size());
        if (end > at) return profile.substr(at, end - at);
        at = end + 1;
    }
    return profile;
}

// The step from index `cur` in a list of `n` (n > 0) entries by `d`; from
// outside the list, forward goes to the first entry and back to the last.
size_t stepIn(std::optional<size_t> cur, size_t n, int d) {
    if (!cur) return d > 0 ? 0 : n - 1;
    const long long m = static_cast<long long>(n);
    return static_cast<size_t>(((static_cast<long long>(*cur) + d) % m + m) % m);
}

template <typename T>
std::optional<size_t> indexOf(const std::vector<T>& list, const std::optional<T>& item) {
    if (!item) return std::nullopt;
    const auto it = std::find(list.begin(), list.end(), *item);
    if (it == list.end()) return std::nullopt;
    return static_cast<size_t>(it - list.begin());
}

// "label i / n · board".
std::string positionTitle(const std::string& label, size_t index, size_t n,
                          const std::string& board) {
    return label + " " + std::to_string(index + 1) + " / " + std::to_string(n) + " · " + board;
}

// The effect list as the page's browser shows it: the same view, category
// and filters (the page keeps the controller's copies current), whether or
// not the page was ever built.
EffectList effectList(const Lights& l) {
    page::ListInput in;
    in.prefix = l.board->prefix;
    in.playingName = l.player->state().currentName();
    in.view = l.browse.view;
    in.cat = l.browse.cat;
    in.newOnly = l.browse.newOnly;
    in.collapsed = l.browse.collapsed;
    in.favorites = page::readStrings("lights.favorites");
    in.recents = page::readStrings("lights.recent");
    in.mono = l.board->mono;
    in.clips = &l.clips.effects;
    in.builtinCount = l.clips.builtinCount;
    in.bars = &l.bars();
    in.playingClip = l.player->state().current();
    if (const auto b = l.player->state().currentBar()) in.playingBar = b->name;
    if (in.mono) {
        in.clipHidden = [](const Effect& c) { return MonoFilter::shared().hidden(c); };
    }
    return EffectList(std::move(in));
}

// Plays a row as a click on it does: the effect, the recents list, the
// list's selection.
void activateRow(Lights& l, const EffectList& list, const Row& row) {
    if (list.clip(row) != nullptr) {
        l.activate(Lights::Item{l.clips.effects[static_cast<size_t>(row.index)]});
    } else if (const BarEffect* b = list.bar(row)) {
        l.activate(Lights::Item{*b});
    } else if (const ReactiveEffect* e = list.effect(row)) {
        l.activate(Lights::Item{*e});
    } else {
        return;
    }
    if (const auto key = list.favoriteKey(row)) {
        auto recents = page::readStrings("lights.recent");
        std::erase(recents, *key);
        recents.insert(recents.begin(), *key);
        if (recents.size() > 12) recents.resize(12);
        page::writeStrings("lights.recent", recents);
    }
    if (l.hooks.rebuildRows) l.hooks.rebuildRows(true);
}

// The brightness the page's slider stands at: the look stored for the
// playing effect (or the board's when looks are shared), which darkening
// the keys leaves alone; the player's when none is stored.
double sliderBright(const Lights& l) {
    const auto stored = [](const std::string& key) -> std::optional<double> {
        const double v = S().number(key, std::nan(""));
        if (std::isnan(v)) return std::nullopt;
        return v;
    };
    std::optional<double> v;
    if (!Looks::unifiedFx()) {
        if (const auto name = l.player->state().currentName())
            v = stored(l.looks.fxKey(*name) + "bright");
    }
    if (!v) v = stored(l.board->prefix + "bright");
    // Nothing stored: the slider stands at its default. The player's own
    // brightness is no stand-in: after lights-off it is dark while the
    // slider is not.
    return Looks::kBright.clamp(v.value_or(Looks::kBright.def));
}

std::string transformText(const Transform& t) {
    std::string out;
    const auto add = [&out](bool on, const char* name) {
        if (!on) return;
        if (!out.empty()) out += " + ";
        out += name;
    };
    add(t.flipH, "水平翻转");
    add(t.flipV, "垂直翻转");
    add(t.reverse, "倒放");
    return out.empty() ? std::string("变换已关闭") : "变换:" + out;
}

// The transform cycle: off, flipH, flipV, both flips, reverse.
const std::vector<Transform>& transformCycle() {
    static const std::vector<Transform> c = {
        {false, false, false}, {true, false, false}, {false, true, false},
        {true, true, false},   {false, false, true},
    };
    return c;
}

}  // namespace

std::optional<OvikActions::OvikTarget> OvikActions::ovikTarget(
    const std::optional<std::string>& profile,
    const std::vector<std::shared_ptr<Lights>>& present) {
    if (present.empty()) return std::nullopt;
    if (profile && *profile != "*") {
        const std::string device = profileDevice(*profile);
        for (const auto& l : present) {
            if (vp(*l->board) == device) return OvikTarget{l, "按键所在的键盘"};
        }
    }
    const auto window = [](const Lights& l) -> QWidget* {
        return l.page ? l.page->window() : nullptr;
    };
    for (const auto& l : present) {
        if (QWidget* w = window(*l); w != nullptr && w->isActiveWindow()) {
            return OvikTarget{l, "当前在用的键盘"};
        }
    }
    for (const auto& l : present) {
        if (QWidget* w = window(*l); w != nullptr && w->isVisible()) {
            return OvikTarget{l, "当前在用的键盘"};
        }
    }
    for (const auto& l : present) {
        if (l->player->state().playing()) return OvikTarget{l, "当前在用的键盘"};
    }
    return OvikTarget{present.front(), "当前在用的键盘"};
}

void OvikActions::ovikAction(const std::string& id, const std::optional<std::string>& profile) {
    platform::assertMainThread();
    const auto run = [id, profile](const std::vector<std::shared_ptr<Lights>>& present) {
        const std::optional<OvikTarget> t = ovikTarget(profile, present);
        if (!t) {
            KMHUD::shared().show(KMHUDInfo::text("Ovik", "keyboard", "没有连着的灯效键盘"));
            return;
        }
        LightsLog::write("[改键] Ovik 功能 " + id + " → " + t->page->board->title + "(" + t->label +
                         ")");
        KMHUD::shared().show(t->page->actions.ovikPerform(id));
    };
    // Which boards are there comes from the looks at the devices, never from
    // asking them here on the main thread. A command typed while an earlier
    // one still waits for a look waits behind it: the looks answer their
    // callers in the order they asked, so the commands act in the order
    // their keys were typed.
    static int waiting = 0;  // main thread only
    if (LookSync::presenceKnown() && waiting == 0) {
        run(LookSync::presentBoards());
    } else {
        ++waiting;
        LookSync::afterFreshScan([run](const std::vector<std::shared_ptr<Lights>>& present) {
            --waiting;
            run(present);
        });
    }
}

namespace {

using KMOvik::Action;

// What the HUD shows for a command: the board's title over a line of text.
struct Hud {
    const std::string& board;
    KMHUDInfo text(std::string symbol, std::string big,
                   std::optional<std::string> small = std::nullopt) const {
        return KMHUDInfo::text(board, std::move(symbol), std::move(big), std::move(small));
    }
};

// Carries out one command on a board: what the HUD shows.
using Perform = KMHUDInfo (*)(Lights& l, const KMOvik::Row& row, const Hud& hud);

// The page's look sliders follow a level or transform the command moved.
void refreshControls(Lights& l) {
    if (l.hooks.syncLookSliders) l.hooks.syncLookSliders();
}

// --- Favourites, recents and the effect list.

KMHUDInfo favoriteStep(Lights& l, const KMOvik::Row& row, const Hud& hud) {
    const EffectList list = effectList(l);
    std::vector<Row> rows = list.favoriteRows("");
    std::string label = "收藏", symbol = "star.fill";
    if (rows.empty()) {
        rows = list.recentRows();
        label = "最近";
        symbol = "clock";
    }
    if (rows.empty()) return hud.text("star", "还没有收藏的灯效", "点灯效右边的 ☆ 收藏");
    const size_t i = stepIn(indexOf(rows, list.currentRow()), rows.size(), row.step);
    activateRow(l, list, rows[i]);
    return KMHUDInfo::text(positionTitle(label, i, rows.size(), hud.board), symbol,
                           list.name(rows[i]));
}

// The next, previous or a random effect of the list.
KMHUDInfo effectStep(Lights& l, const KMOvik::Row& row, const Hud& hud) {
    const EffectList list = effectList(l);
    std::vector<Row> pool;
    for (const Row& r : list.allItems()) {
        if (r.playable()) pool.push_back(r);
    }
    if (pool.empty()) {
        for (const auto& s : list.makeSections("")) {
            for (const Row& r : s.rows) {
                if (r.playable()) pool.push_back(r);
            }
        }
    }
    if (pool.empty()) return hud.text("list.bullet", "没有可放的灯效");
    size_t i = 0;
    std::string label = "灯效", symbol = "sparkles";
    if (row.action == Action::randomEffect) {
        static std::mt19937 pick{std::random_device{}()};
        i = std::uniform_int_distribution<size_t>(0, pool.size() - 1)(pick);
        label = "随机";
        symbol = "shuffle";
    } else {
        i = stepIn(indexOf(pool, list.currentRow()), pool.size(), row.step);
    }
    activateRow(l, list, pool[i]);
    return KMHUDInfo::text(positionTitle(label, i, pool.size(), hud.board), symbol,
                           list.name(pool[i]));
}

// --- Playback.

KMHUDInfo pause(Lights& l, const KMOvik::Row&, const Hud& hud) {
    const bool was = l.player->state().playing();
    (void)l.stopTapped();
    if (was) return hud.text("stop.fill", "已停止灯效", "键盘回到自带灯效");
    // Nothing remembered to go on with: said so, not passed off as playing.
    if (!l.player->state().playing()) {
        return hud.text("stop.fill", "没有可以继续的灯效", "先在灯效窗口里选一个");
    }
    return hud.text("play.fill", "已继续灯效", l.player->state().currentName());
}

KMHUDInfo freeze(Lights& l, const KMOvik::Row&, const Hud& hud) {
    const std::optional<bool> frozen = l.player->toggleFreeze();
    if (!frozen) return hud.text("pause.fill", "灯效没在播放");
    if (*frozen) return hud.text("pause.fill", "已暂停", "画面定格,再按一次接着播");
    return hud.text("play.fill", "继续", l.player->state().currentName());
}

KMHUDInfo markFavorite(Lights& l, const KMOvik::Row&, const Hud& hud) {
    EffectList list = effectList(l);
    const std::optional<Row> cur = list.currentRow();
    const std::optional<std::string> key = cur ? list.favoriteKey(*cur) : std::nullopt;
    if (!cur || !key || !l.player->state().playing()) return hud.text("star", "灯效没在播放");
    const bool was = list.isFavorite(*cur);
    const std::string name = list.name(*cur);
    if (l.page) {
        l.page->column().toggleFavorite(*cur);
    } else {
        auto favs = page::readStrings("lights.favorites");
        if (was) {
            std::erase(favs, *key);
        } else {
            favs.push_back(*key);
        }
        page::writeStrings("lights.favorites", favs);
        for (const auto& other : Lights::all()) {
            if (other->hooks.pageVisible && other->hooks.pageVisible() &&
                other->hooks.rebuildRows) {
                other->hooks.rebuildRows(true);
            }
        }
    }
    if (was) return hud.text("star", "已取消收藏", name);
    return hud.text("star.fill", "已收藏", name);
}

// --- Levels: each moves the page's slider through its own handler and shows
// the value the handler settled on.

KMHUDInfo brightness(Lights& l, const KMOvik::Row& row, const Hud& hud) {
    const double step = row.step * 0.05;
    const double v = l.looks.brightSlid(std::min(std::max(sliderBright(l) + step, 0.05), 2.0));
    refreshControls(l);
    return KMHUDInfo::bar("亮度 · " + hud.board, v * 0.5, "sun.min", "sun.max", 20,
                          Looks::percentText(v));
}

KMHUDInfo saturation(Lights& l, const KMOvik::Row& row, const Hud& hud) {
    const double step = row.step * 0.05;
    const double cur = l.player->look().satOverride().value_or(PlayerLook::saturation());
    const double v = l.looks.satSlid(std::clamp(cur + step, 0.0, 1.0));
    refreshControls(l);
    return KMHUDInfo::bar("饱和度 · " + hud.board, v, "drop", "drop.fill", 20,
                          Looks::percentText(v));
}

KMHUDInfo speed(Lights& l, const KMOvik::Row& row, const Hud& hud) {
    const bool playing = l.player->state().playing();
    // Music effects take their pace from the music: the page's speed slider
    // is off for them.
    const std::optional<ReactiveEffect> r =
        playing ? l.player->state().currentReactive() : std::nullopt;
    if (!playing) return hud.text("tortoise", "灯效没在播放");
    if (r && r->music) return hud.text("tortoise", "这个灯效没有速度");
    const double step = row.step * 0.1;
    const Looks::Range& range = Looks::kSpeed;
    const double v =
        l.looks.speedSlid(std::clamp(l.player->state().speed() + step, range.lo, range.hi), true);
    refreshControls(l);
    const double f = (v - range.lo) / (range.hi - range.lo);
    return KMHUDInfo::bar("速度 · " + hud.board, f, "tortoise", "hare", 20, Looks::speedText(v));
}

KMHUDInfo lightsOff(Lights& l, const KMOvik::Row&, const Hud& hud) {
    // Only the player's brightness fades: the slider and the stored look
    // stay, so the keys come back as they were.
    const std::string litKey = l.board->prefix + "kmLitBright";
    const double now = l.player->look().brightness();
    if (now > 0.001) {
        S().set(litKey, now);
        l.player->look().fadeBrightness(0);
        return hud.text("lightbulb.slash", "已灭灯", "再按一次亮回来");
    }
    const double stored = S().number(litKey, std::nan(""));
    const double v =
        std::max(Looks::kBright.clamp(std::isnan(stored) ? sliderBright(l) : stored), 0.05);
    l.player->look().fadeBrightness(v);
    return hud.text("lightbulb.fill", "已亮灯",
                    "亮度 " + Looks::percentText(l.player->look().brightness()));
}

// --- Palettes.

// The playing effect with a colour of its own steps through the colour
// presets; none when it has none.
std::optional<KMHUDInfo> presetStep(Lights& l, const ReactiveEffect& r, int d, const Hud& hud) {
    if (!customColorKeys().contains(r.name)) return std::nullopt;
    const auto& presets = colorPresets();
    std::optional<size_t> cur;
    const std::string hex = customHex(r.name);
    for (size_t i = 0; i < presets.size(); ++i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(presets[i].rgb & 0xFFFFFF));
        if (hex == buf) {
            cur = i;
            break;
        }
    }
    const size_t i = stepIn(cur, presets.size(), d);
    const int64_t rgb = presets[i].rgb;
    setCustomColor(r.name, Rgb{static_cast<double>((rgb >> 16) & 0xFF) / 255.0,
                               static_cast<double>((rgb >> 8) & 0xFF) / 255.0,
                               static_cast<double>(rgb & 0xFF) / 255.0});
    (void)l.palette.updatePalette(std::nullopt);
    l.sync.autoSyncParams();
    return KMHUDInfo::text(positionTitle("配色", i, presets.size(), hud.board), "paintpalette.fill",
                           presets[i].name, r.name);
}

// An effect of a family of two or more variants steps to the next variant;
// none for any other.
std::optional<KMHUDInfo> variantStep(Lights& l, const ReactiveEffect& r, int d, const Hud& hud) {
    const std::optional<Family> f = family(r.name);
    if (!f) return std::nullopt;
    std::vector<ReactiveEffect> variants;
    for (const ReactiveEffect& e : *ShowBinding::sharedList()) {
        if (!e.ambient) continue;
        const std::optional<Family> ef = family(e.name);
        if (ef && ef->prefix == f->prefix) variants.push_back(e);
    }
    if (variants.size() < 2) return std::nullopt;
    std::optional<size_t> cur;
    for (size_t i = 0; i < variants.size(); ++i) {
        if (variants[i].name == r.name) {
            cur = i;
            break;
        }
    }
    // Off the list both ways lead to the first variant.
    const size_t i = cur ? stepIn(cur, variants.size(), d) : 0;
    l.play(variants[i]);
    if (l.hooks.rebuildRows) l.hooks.rebuildRows(true);
    const std::optional<Family> vf = family(variants[i].name);
    const std::string part = vf && !vf->palette.empty() ? vf->palette : variants[i].name;
    return KMHUDInfo::text(positionTitle("配色", i, variants.size(), hud.board),
                           "paintpalette.fill", part, f->title);
}

KMHUDInfo palette(Lights& l, const KMOvik::Row& row, const Hud& hud) {
    const std::optional<ReactiveEffect> r =
        l.player->state().playing() ? l.player->state().currentReactive() : std::nullopt;
    if (r) {
        if (auto shown = presetStep(l, *r, row.step, hud)) return *shown;
        if (auto shown = variantStep(l, *r, row.step, hud)) return *shown;
    }
    return hud.text("paintpalette", "这个灯效没有配色可换");
}

// --- Light-strip zones.

KMHUDInfo keyLeds(Lights& l, const KMOvik::Row&, const Hud& hud) {
    if (l.board->strips.empty()) return hud.text("questionmark", "这块键盘没有分区灯光");
    if (HiveStrip::toggleKeys(l.board->prefix)) return hud.text("lightbulb.fill", "轴灯 已开");
    return hud.text("lightbulb.slash", "轴灯 已关", "灯箱 / 灯带照常,再按一次亮回来");
}

KMHUDInfo stripZone(Lights& l, const KMOvik::Row& row, const Hud& hud) {
    const std::string& zone = row.zone;
    const std::string L = zone == "rear" ? "灯箱" : "灯带";
    const bool has =
        std::ranges::any_of(l.board->strips, [&zone](const auto& z) { return z && z->id == zone; });
    if (!has) return hud.text("questionmark", "这块键盘没有" + L);
    const HiveStrip::Mode mode = HiveStrip::toggleZone(l.board->prefix, zone);
    if (mode == HiveStrip::Mode::off)
        return hud.text("lightbulb.slash", L + " 已关", "再按一次亮回来");
    return hud.text("lightbulb.fill", L + " 已开", HiveStrip::modeTitle(mode));
}

// --- Transforms.

KMHUDInfo transformAction(Lights& l, const KMOvik::Row& row, const Hud& hud) {
    Transform t = l.transform;
    const Action a = row.action;
    if (a == Action::flipH) t.flipH = !t.flipH;
    if (a == Action::flipV) t.flipV = !t.flipV;
    if (a == Action::reverse) t.reverse = !t.reverse;
    if (a == Action::nextTransform) {
        const auto& cycle = transformCycle();
        const auto at = std::find(cycle.begin(), cycle.end(), t);
        // A transform off the cycle goes back to its start.
        t = at == cycle.end() ? cycle.front()
                              : cycle[static_cast<size_t>(at - cycle.begin() + 1) % cycle.size()];
    }
    if (a == Action::clearTransform) t = Transform{};
    l.looks.transformChanged(t.flipH, t.flipV, t.reverse);
    refreshControls(l);
    if (a == Action::flipH) {
        return hud.text("arrow.left.and.right.righttriangle.left.righttriangle.right",
                        std::string("水平翻转 · ") + onOff(t.flipH));
    }
    if (a == Action::flipV) {
        return hud.text("arrow.up.and.down.righttriangle.up.righttriangle.down",
                        std::string("垂直翻转 · ") + onOff(t.flipV));
    }
    if (a == Action::reverse) {
        return hud.text("backward.fill", std::string("倒放 · ") + onOff(t.reverse));
    }
    return hud.text("arrow.triangle.2.circlepath", transformText(t));
}

// --- The key-press overlay: through the overlay menu's own handler.

KMHUDInfo overlay(Lights& l, const KMOvik::Row&, const Hud& hud) {
    const std::string lastKey = l.board->prefix + "kmLastOverlay";
    if (const std::optional<ReactiveEffect> cur = l.player->state().currentOverlay()) {
        S().set(lastKey, cur->name);
        l.looks.overlayPopupChanged(std::nullopt);
        return hud.text("square.stack.3d.up.slash", "已关闭叠加");
    }
    const auto& overlays = l.overlays;
    if (overlays.empty()) return hud.text("square.stack.3d.up", "没有可用的叠加效果");
    const std::optional<std::string> last = S().text(lastKey);
    const auto it =
        last ? std::ranges::find(overlays, *last, &ReactiveEffect::name) : overlays.end();
    const ReactiveEffect& on = it != overlays.end() ? *it : overlays.front();
    l.looks.overlayPopupChanged(on.name);
    return hud.text("square.stack.3d.up.fill", "已打开叠加", on.name);
}

KMHUDInfo overlayStep(Lights& l, const KMOvik::Row& row, const Hud& hud) {
    const auto& overlays = l.overlays;
    if (overlays.empty()) return hud.text("square.stack.3d.up", "没有可用的叠加效果");
    std::optional<size_t> cur;
    if (const std::optional<ReactiveEffect> o = l.player->state().currentOverlay()) {
        const auto it = std::ranges::find(overlays, o->name, &ReactiveEffect::name);
        if (it != overlays.end()) cur = static_cast<size_t>(it - overlays.begin());
    }
    const size_t i = stepIn(cur, overlays.size(), row.step);
    l.looks.overlayPopupChanged(overlays[i].name);
    return KMHUDInfo::text(positionTitle("叠加", i, overlays.size(), hud.board),
                           "square.stack.3d.up.fill", overlays[i].name);
}

KMHUDInfo overlayOnly(Lights& l, const KMOvik::Row&, const Hud& hud) {
    const bool on = l.looks.toggleOverlayOnly();
    const std::optional<ReactiveEffect> o = l.player->state().currentOverlay();
    return hud.text("square.stack.3d.up", std::string("只看叠加 · ") + onOff(on),
                    on && o ? std::optional<std::string>(o->name) : std::nullopt);
}

// --- Music, game and the window.

KMHUDInfo music(Lights& l, const KMOvik::Row&, const Hud& hud) {
    const bool on = !l.autoMusic.autoMusicOn();
    S().set(l.board->prefix + "autoMusic", on);
    l.autoMusic.autoTick();
    l.sync.autoSyncMusic();
    refreshControls(l);
    return hud.text("music.note",
                    std::string("放音乐自动切换 · ") + onOff(l.autoMusic.autoMusicOn()),
                    "放音乐时自动切到律动灯效");
}

KMHUDInfo game(Lights&, const KMOvik::Row&, const Hud& hud) {
    GameLink::setOn(!GameLink::on());
    return hud.text("gamecontroller.fill", std::string("游戏联动 · ") + onOff(GameLink::on()));
}

KMHUDInfo openLights(Lights& l, const KMOvik::Row&, const Hud& hud) {
    l.opener.openPage();
    return hud.text("macwindow", "打开灯效窗口");
}

// Who carries out an action. Every action has one: a new action without one
// is a build error here.
Perform performerOf(Action a) {
    switch (a) {
        case Action::favorite:
            return favoriteStep;
        case Action::effect:
        case Action::randomEffect:
            return effectStep;
        case Action::pause:
            return pause;
        case Action::freeze:
            return freeze;
        case Action::markFavorite:
            return markFavorite;
        case Action::brightness:
            return brightness;
        case Action::saturation:
            return saturation;
        case Action::speed:
            return speed;
        case Action::lightsOff:
            return lightsOff;
        case Action::palette:
            return palette;
        case Action::keyLeds:
            return keyLeds;
        case Action::stripZone:
            return stripZone;
        case Action::flipH:
        case Action::flipV:
        case Action::reverse:
        case Action::nextTransform:
        case Action::clearTransform:
            return transformAction;
        case Action::overlay:
            return overlay;
        case Action::overlayStep:
            return overlayStep;
        case Action::overlayOnly:
            return overlayOnly;
        case Action::music:
            return music;
        case Action::game:
            return game;
        case Action::openLights:
            return openLights;
    }
    return nullptr;
}

}  // namespace

KMHUDInfo OvikActions::ovikPerform(const std::string& id) {
    platform::assertMainThread();
    const Hud hud{lights_.board->title};
    const KMOvik::Row* row = KMOvik::find(id);
    const Perform perform = row != nullptr ? performerOf(row->action) : nullptr;
    if (perform == nullptr) return hud.text("questionmark", id);
    return perform(lights_, *row, hud);
}

}  // namespace ovik
