// Lighting commands fired by remapped keys: which keyboard's page acts, what
// each command does there, and the one HUD message that says so. A command
// never fails with an error: also "nothing to do" is a message.
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "boards/lights_log.h"
#include "effects/custom_colors.h"
#include "effects/effect_families.h"
#include "hivestrip/hive_strip.h"
#include "hivestrip/hive_zone.h"
#include "keymap/km_ovik.h"
#include "lights/km_hud.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_list.h"
#include "media/game_link.h"
#include "platform/settings.h"
#include "platform/thread_check.h"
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
    in.playingName = l.player->currentName();
    in.view = l.view;
    in.cat = l.cat;
    in.newOnly = l.newOnly;
    in.collapsed = l.collapsed;
    in.favorites = page::readStrings("lights.favorites");
    in.recents = page::readStrings("lights.recent");
    in.mono = l.board->mono;
    in.clips = &l.effects;
    in.builtinCount = l.builtinCount;
    in.bars = &l.bars();
    in.playingClip = l.player->current();
    if (const auto b = l.player->currentBar()) in.playingBar = b->name;
    if (in.mono) {
        in.clipHidden = [](const Effect& c) { return MonoFilter::shared().hidden(c); };
    }
    return EffectList(std::move(in));
}

// Plays a row as a click on it does: the effect, the recents list, the
// list's selection.
void activateRow(Lights& l, const EffectList& list, const Row& row) {
    if (list.clip(row) != nullptr) {
        l.activate(Lights::Item{l.effects[static_cast<size_t>(row.index)]});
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
    if (l.rebuildRows) l.rebuildRows(true);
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
    if (!Lights::unifiedFx()) {
        if (const auto name = l.player->currentName()) v = stored(l.fxKey(*name) + "bright");
    }
    if (!v) v = stored(l.board->prefix + "bright");
    // Nothing stored: the slider stands at its default. The player's own
    // brightness is no stand-in: after lights-off it is dark while the
    // slider is not.
    return Lights::kBright.clamp(v.value_or(Lights::kBright.def));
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

std::optional<Lights::OvikTarget> Lights::ovikTarget(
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
        if (l->player->playing()) return OvikTarget{l, "当前在用的键盘"};
    }
    return OvikTarget{present.front(), "当前在用的键盘"};
}

void Lights::ovikAction(const std::string& id, const std::optional<std::string>& profile) {
    platform::assertMainThread();
    const auto run = [id, profile](const std::vector<std::shared_ptr<Lights>>& present) {
        const std::optional<OvikTarget> t = ovikTarget(profile, present);
        if (!t) {
            KMHUD::shared().show(KMHUDInfo::text("Ovik", "keyboard", "没有连着的灯效键盘"));
            return;
        }
        LightsLog::write("[改键] Ovik 功能 " + id + " → " + t->page->board->title + "(" + t->label +
                         ")");
        KMHUD::shared().show(t->page->ovikPerform(id));
    };
    // Which boards are there comes from the looks at the devices, never from
    // asking them here on the main thread.
    if (presenceKnown()) {
        run(presentBoards());
    } else {
        afterFreshScan(run);
    }
}

KMHUDInfo Lights::ovikPerform(const std::string& id) {
    platform::assertMainThread();
    const std::string& B = board->title;
    const int d = id.starts_with("next") ? 1 : id.starts_with("prev") ? -1 : 0;
    const auto text = [&B](std::string symbol, std::string big,
                           std::optional<std::string> small = std::nullopt) {
        return KMHUDInfo::text(B, std::move(symbol), std::move(big), std::move(small));
    };
    const auto refreshControls = [this] {
        if (syncLookSliders) syncLookSliders();
    };

    // --- Favourites, recents and the effect list.
    if (id == "nextFavorite" || id == "prevFavorite") {
        const EffectList list = effectList(*this);
        std::vector<Row> rows = list.favoriteRows("");
        std::string label = "收藏", symbol = "star.fill";
        if (rows.empty()) {
            rows = list.recentRows();
            label = "最近";
            symbol = "clock";
        }
        if (rows.empty()) return text("star", "还没有收藏的灯效", "点灯效右边的 ☆ 收藏");
        const size_t i = stepIn(indexOf(rows, list.currentRow()), rows.size(), d);
        activateRow(*this, list, rows[i]);
        return KMHUDInfo::text(positionTitle(label, i, rows.size(), B), symbol, list.name(rows[i]));
    }
    if (id == "nextEffect" || id == "prevEffect" || id == "randomEffect") {
        const EffectList list = effectList(*this);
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
        if (pool.empty()) return text("list.bullet", "没有可放的灯效");
        size_t i = 0;
        std::string label = "灯效", symbol = "sparkles";
        if (id == "randomEffect") {
            static std::mt19937 pick{std::random_device{}()};
            i = std::uniform_int_distribution<size_t>(0, pool.size() - 1)(pick);
            label = "随机";
            symbol = "shuffle";
        } else {
            i = stepIn(indexOf(pool, list.currentRow()), pool.size(), d);
        }
        activateRow(*this, list, pool[i]);
        return KMHUDInfo::text(positionTitle(label, i, pool.size(), B), symbol, list.name(pool[i]));
    }

    // --- Playback.
    if (id == "togglePause") {
        const bool was = player->playing();
        (void)stopTapped();
        if (was) return text("stop.fill", "已停止灯效", "键盘回到自带灯效");
        // Nothing remembered to go on with: said so, not passed off as
        // playing.
        if (!player->playing())
            return text("stop.fill", "没有可以继续的灯效", "先在灯效窗口里选一个");
        return text("play.fill", "已继续灯效", player->currentName());
    }
    if (id == "toggleFreeze") {
        const std::optional<bool> frozen = player->toggleFreeze();
        if (!frozen) return text("pause.fill", "灯效没在播放");
        if (*frozen) return text("pause.fill", "已暂停", "画面定格,再按一次接着播");
        return text("play.fill", "继续", player->currentName());
    }
    if (id == "toggleFavorite") {
        EffectList list = effectList(*this);
        const std::optional<Row> cur = list.currentRow();
        const std::optional<std::string> key = cur ? list.favoriteKey(*cur) : std::nullopt;
        if (!cur || !key || !player->playing()) return text("star", "灯效没在播放");
        const bool was = list.isFavorite(*cur);
        const std::string name = list.name(*cur);
        if (page) {
            page->toggleFavorite(*cur);
        } else {
            auto favs = page::readStrings("lights.favorites");
            if (was) {
                std::erase(favs, *key);
            } else {
                favs.push_back(*key);
            }
            page::writeStrings("lights.favorites", favs);
            for (const auto& other : all()) {
                if (other->pageVisible && other->pageVisible() && other->rebuildRows) {
                    other->rebuildRows(true);
                }
            }
        }
        if (was) return text("star", "已取消收藏", name);
        return text("star.fill", "已收藏", name);
    }

    // --- Levels: each moves the page's slider through its own handler and
    // shows the value the handler settled on.
    if (id == "brightUp" || id == "brightDown") {
        const double step = id == "brightUp" ? 0.05 : -0.05;
        const double v = brightSlid(std::min(std::max(sliderBright(*this) + step, 0.05), 2.0));
        refreshControls();
        return KMHUDInfo::bar("亮度 · " + B, v * 0.5, "sun.min", "sun.max", 20, percentText(v));
    }
    if (id == "satUp" || id == "satDown") {
        const double step = id == "satUp" ? 0.05 : -0.05;
        const double cur = player->satOverride().value_or(LightPlayer::saturation());
        const double v = satSlid(std::clamp(cur + step, 0.0, 1.0));
        refreshControls();
        return KMHUDInfo::bar("饱和度 · " + B, v, "drop", "drop.fill", 20, percentText(v));
    }
    if (id == "speedUp" || id == "speedDown") {
        const bool playing = player->playing();
        // Music effects take their pace from the music: the page's speed
        // slider is off for them.
        const std::optional<ReactiveEffect> r = playing ? player->currentReactive() : std::nullopt;
        if (!playing) return text("tortoise", "灯效没在播放");
        if (r && r->music) return text("tortoise", "这个灯效没有速度");
        const double step = id == "speedUp" ? 0.1 : -0.1;
        const double v = speedSlid(std::clamp(player->speed() + step, kSpeed.lo, kSpeed.hi), true);
        refreshControls();
        const double f = (v - kSpeed.lo) / (kSpeed.hi - kSpeed.lo);
        return KMHUDInfo::bar("速度 · " + B, f, "tortoise", "hare", 20, speedText(v));
    }
    if (id == "toggleLightsOff") {
        // Only the player's brightness fades: the slider and the stored look
        // stay, so the keys come back as they were.
        const double now = player->brightness();
        if (now > 0.001) {
            S().set(board->prefix + "kmLitBright", now);
            player->fadeBrightness(0);
            return text("lightbulb.slash", "已灭灯", "再按一次亮回来");
        }
        const double stored = S().number(board->prefix + "kmLitBright", std::nan(""));
        const double v =
            std::max(kBright.clamp(std::isnan(stored) ? sliderBright(*this) : stored), 0.05);
        player->fadeBrightness(v);
        return text("lightbulb.fill", "已亮灯", "亮度 " + percentText(player->brightness()));
    }

    // --- Palettes.
    if (id == "nextPalette" || id == "prevPalette") {
        const std::optional<ReactiveEffect> r =
            player->playing() ? player->currentReactive() : std::nullopt;
        if (r && customColorKeys().contains(r->name)) {
            const auto& presets = colorPresets();
            std::optional<size_t> cur;
            const std::string hex = customHex(r->name);
            for (size_t i = 0; i < presets.size(); ++i) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "#%06X",
                              static_cast<unsigned>(presets[i].rgb & 0xFFFFFF));
                if (hex == buf) {
                    cur = i;
                    break;
                }
            }
            const size_t i = stepIn(cur, presets.size(), d);
            const int64_t rgb = presets[i].rgb;
            setCustomColor(r->name, Rgb{static_cast<double>((rgb >> 16) & 0xFF) / 255.0,
                                        static_cast<double>((rgb >> 8) & 0xFF) / 255.0,
                                        static_cast<double>(rgb & 0xFF) / 255.0});
            (void)updatePalette(std::nullopt);
            autoSyncParams();
            return KMHUDInfo::text(positionTitle("配色", i, presets.size(), B), "paintpalette.fill",
                                   presets[i].name, r->name);
        }
        if (r) {
            if (const std::optional<Family> f = family(r->name)) {
                std::vector<ReactiveEffect> variants;
                for (const ReactiveEffect& e : fullList()) {
                    if (!e.ambient) continue;
                    const std::optional<Family> ef = family(e.name);
                    if (ef && ef->prefix == f->prefix) variants.push_back(e);
                }
                if (variants.size() >= 2) {
                    std::optional<size_t> cur;
                    for (size_t i = 0; i < variants.size(); ++i) {
                        if (variants[i].name == r->name) {
                            cur = i;
                            break;
                        }
                    }
                    // Off the list both ways lead to the first variant.
                    const size_t i = cur ? stepIn(cur, variants.size(), d) : 0;
                    play(variants[i]);
                    if (rebuildRows) rebuildRows(true);
                    const std::optional<Family> vf = family(variants[i].name);
                    const std::string part =
                        vf && !vf->palette.empty() ? vf->palette : variants[i].name;
                    return KMHUDInfo::text(positionTitle("配色", i, variants.size(), B),
                                           "paintpalette.fill", part, f->title);
                }
            }
        }
        return text("paintpalette", "这个灯效没有配色可换");
    }

    // --- Light-strip zones.
    if (id == "toggleKeyLeds") {
        if (board->strips.empty()) return text("questionmark", "这块键盘没有分区灯光");
        if (HiveStrip::toggleKeys(board->prefix)) return text("lightbulb.fill", "轴灯 已开");
        return text("lightbulb.slash", "轴灯 已关", "灯箱 / 灯带照常,再按一次亮回来");
    }
    if (id == "toggleRearLeds" || id == "toggleSideLeds") {
        const std::string zone = KMOvik::zoneOf().at(id);
        const std::string L = id == "toggleRearLeds" ? "灯箱" : "灯带";
        const bool has = std::ranges::any_of(board->strips,
                                             [&zone](const auto& z) { return z && z->id == zone; });
        if (!has) return text("questionmark", "这块键盘没有" + L);
        const HiveStrip::Mode mode = HiveStrip::toggleZone(board->prefix, zone);
        if (mode == HiveStrip::Mode::off)
            return text("lightbulb.slash", L + " 已关", "再按一次亮回来");
        return text("lightbulb.fill", L + " 已开", HiveStrip::modeTitle(mode));
    }

    // --- Transforms.
    if (id == "toggleFlipH" || id == "toggleFlipV" || id == "toggleReverse" ||
        id == "nextTransform" || id == "clearTransform") {
        Transform t = transform;
        if (id == "toggleFlipH") t.flipH = !t.flipH;
        if (id == "toggleFlipV") t.flipV = !t.flipV;
        if (id == "toggleReverse") t.reverse = !t.reverse;
        if (id == "nextTransform") {
            const auto& cycle = transformCycle();
            const auto at = std::find(cycle.begin(), cycle.end(), t);
            // A transform off the cycle goes back to its start.
            t = at == cycle.end()
                    ? cycle.front()
                    : cycle[static_cast<size_t>(at - cycle.begin() + 1) % cycle.size()];
        }
        if (id == "clearTransform") t = Transform{};
        transformChanged(t.flipH, t.flipV, t.reverse);
        refreshControls();
        if (id == "toggleFlipH") {
            return text("arrow.left.and.right.righttriangle.left.righttriangle.right",
                        std::string("水平翻转 · ") + onOff(t.flipH));
        }
        if (id == "toggleFlipV") {
            return text("arrow.up.and.down.righttriangle.up.righttriangle.down",
                        std::string("垂直翻转 · ") + onOff(t.flipV));
        }
        if (id == "toggleReverse")
            return text("backward.fill", std::string("倒放 · ") + onOff(t.reverse));
        return text("arrow.triangle.2.circlepath", transformText(t));
    }

    // --- The key-press overlay: through the overlay menu's own handler.
    if (id == "toggleOverlay") {
        if (const std::optional<ReactiveEffect> cur = player->currentOverlay()) {
            S().set(board->prefix + "kmLastOverlay", cur->name);
            overlayPopupChanged(std::nullopt);
            return text("square.stack.3d.up.slash", "已关闭叠加");
        }
        if (overlays.empty()) return text("square.stack.3d.up", "没有可用的叠加效果");
        const std::optional<std::string> last = S().text(board->prefix + "kmLastOverlay");
        const auto it =
            last ? std::ranges::find(overlays, *last, &ReactiveEffect::name) : overlays.end();
        const ReactiveEffect& on = it != overlays.end() ? *it : overlays.front();
        overlayPopupChanged(on.name);
        return text("square.stack.3d.up.fill", "已打开叠加", on.name);
    }
    if (id == "nextOverlay" || id == "prevOverlay") {
        if (overlays.empty()) return text("square.stack.3d.up", "没有可用的叠加效果");
        std::optional<size_t> cur;
        if (const std::optional<ReactiveEffect> o = player->currentOverlay()) {
            const auto it = std::ranges::find(overlays, o->name, &ReactiveEffect::name);
            if (it != overlays.end()) cur = static_cast<size_t>(it - overlays.begin());
        }
        const size_t i = stepIn(cur, overlays.size(), d);
        overlayPopupChanged(overlays[i].name);
        return KMHUDInfo::text(positionTitle("叠加", i, overlays.size(), B),
                               "square.stack.3d.up.fill", overlays[i].name);
    }
    if (id == "toggleOverlayOnly") {
        const bool on = toggleOverlayOnly();
        const std::optional<ReactiveEffect> o = player->currentOverlay();
        return text("square.stack.3d.up", std::string("只看叠加 · ") + onOff(on),
                    on && o ? std::optional<std::string>(o->name) : std::nullopt);
    }

    // --- Music and game.
    if (id == "toggleMusic") {
        const bool on = !autoMusicOn();
        S().set(board->prefix + "autoMusic", on);
        autoTick();
        autoSyncMusic();
        refreshControls();
        return text("music.note", std::string("放音乐自动切换 · ") + onOff(autoMusicOn()),
                    "放音乐时自动切到律动灯效");
    }
    if (id == "toggleGame") {
        GameLink::setOn(!GameLink::on());
        return text("gamecontroller.fill", std::string("游戏联动 · ") + onOff(GameLink::on()));
    }
    if (id == "openLights") {
        openPage();
        return text("macwindow", "打开灯效窗口");
    }
    return text("questionmark", id);
}

}  // namespace ovik
