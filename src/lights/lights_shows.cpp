// Light shows and zoned effects from the effect list: the list's context
// menu, duplicating, restoring and deleting them, the light-show panel's
// cards, and the refresh of every board after the shows changed.
#include "lights/lights_shows.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "zones/custom_fx_store.h"
#include "light_show/light_show_store.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_thumbs.h"
#include "lights/page_list.h"
#include "lights/taglines.h"
#include "showui/show_editor.h"
#include "showui/show_panel.h"
#include "showui/show_ui_env.h"

namespace ovik {

ShowBinding::ShowBinding(Lights& lights) : lights_(lights) {}

ShowBinding::~ShowBinding() = default;

std::shared_ptr<const std::vector<ReactiveEffect>> ShowBinding::sharedList() {
    static std::mutex mu;  // guards the three below
    static int customVer = -1, showVer = -1;
    static std::shared_ptr<const std::vector<ReactiveEffect>> list;
    const int cv = CustomFxStore::shared().version();
    const int sv = LightShowStore::version();
    std::lock_guard g(mu);
    if (!list || cv != customVer || sv != showVer) {
        // The catalogue, then the user's zoned effects and light shows.
        list = std::make_shared<const std::vector<ReactiveEffect>>(
            withStoredEffects(LightsCatalog::allReactives()));
        customVer = cv;
        showVer = sv;
    }
    return list;
}

std::vector<ShowBinding::MenuItem> ShowBinding::effectMenu(
    const std::optional<std::string>& effectName) {
    std::vector<MenuItem> out;
    if (effectName) {
        if (const auto zone = CustomFxStore::displayName(*effectName)) {
            out.push_back({"编辑分区灯效…", "cfxEdit", *zone});
            out.push_back({"复制一份", "cfxDup", *zone});
            out.push_back({"删除", "cfxDelete", *zone});
            out.push_back({});
        }
        if (const auto show = LightShowStore::displayName(*effectName)) {
            const bool music = effectName->starts_with(LightShowStore::musicPrefix);
            out.push_back({"编辑" + LightShowStore::kindName(music) + "…", "showEdit", *show});
            out.push_back({"复制一份", "showDup", *show});
            if (LightShowStore::builtinNames().contains(*show)) {
                if (LightShowStore::modified(*show)) {
                    out.push_back({"还原默认", "showRestore", *show});
                }
            } else {
                out.push_back({"删除", "showDelete", *show});
            }
            out.push_back({});
        }
    }
    out.push_back({"新建灯光秀…", "newShow", std::nullopt});
    out.push_back({"新建音乐灯光秀…", "newMusicShow", std::nullopt});
    out.push_back({"新建分区灯效…", "cfxNew", std::nullopt});
    return out;
}

void ShowBinding::lsChanged() {
    for (const auto& l : Lights::all()) {
        if (const auto r = l->player->state().currentReactive()) {
            if (LightShowStore::displayName(r->name) && l->player->state().playing()) {
                // The show's new definition replaces the one the player holds.
                if (const auto fresh = l->reactiveNamed(r->name)) l->player->play(*fresh);
            }
        }
        if (l->pageBuilt()) l->page->oweRows();
        if (l->shows.showPanel_) l->shows.showPanel_->oweReload();
    }
    followShows(true);
}

void ShowBinding::followShows(bool changed) {
    // The work a change of the shows leaves comes in turns of their own,
    // each posting the next when it ends, so that a tick between two finds
    // the loop free: the shared list, its index (which every page's list
    // looks its rows up in), each page's pictures moving to their entries'
    // new places (which the panel's cards take theirs from), then each open
    // panel's cards, then each page's effect list.
    static bool listOwed = false;
    static bool indexOwed = false;
    static bool posted = false;
    if (changed) {
        listOwed = true;
        indexOwed = true;
    } else {
        posted = false;
        const auto all = Lights::all();
        const auto panelOwes = [](const std::shared_ptr<Lights>& l) {
            return l->shows.showPanel_ && l->shows.showPanel_->reloadWaiting();
        };
        const auto pageOwes = [](const std::shared_ptr<Lights>& l) {
            return l->pageBuilt() && l->page->rowsOwed();
        };
        const auto picturesOwe = [](const std::shared_ptr<Lights>& l) {
            return l->pageBuilt() && l->page->column().thumbs().storesMoved();
        };
        if (std::exchange(listOwed, false)) {
            (void)sharedList();
        } else if (std::exchange(indexOwed, false)) {
            if (std::ranges::any_of(all, pageOwes)) page::EffectList::indexAhead(sharedList());
        } else if (const auto t = std::ranges::find_if(all, picturesOwe); t != all.end()) {
            (*t)->page->column().thumbs().followStores();
        } else if (const auto l = std::ranges::find_if(all, panelOwes); l != all.end()) {
            (*l)->shows.showPanel_->payOwedReload();
        } else if (const auto p = std::ranges::find_if(all, pageOwes); p != all.end()) {
            (*p)->page->payOwedRows();
        } else {
            return;
        }
    }
    if (posted) return;
    posted = true;
    QTimer::singleShot(1, QCoreApplication::instance(), [] { followShows(false); });
}

void ShowBinding::useShowTaglines() {
    // The look descriptions the show windows show are the page's table.
    if (!ShowUI::env().tagline) {
        ShowUI::env().tagline = [](const std::string& name) { return page::taglineOf(name); };
    }
}

LightShowEditor* ShowBinding::showEditor() const {
    return qobject_cast<LightShowEditor*>(showEditor_.data());
}

void ShowBinding::openShowEditor(const std::optional<std::string>& name, bool music) {
    useShowTaglines();
    // What played when the editor opened comes back when it is cancelled.
    const bool wasPlaying = lights_.player->state().playing();
    const auto held = lights_.player->state().currentReactive();
    const std::optional<std::string> heldName =
        held ? std::optional<std::string>(held->name) : std::nullopt;
    std::weak_ptr<Lights> weak = lights_.weak_from_this();
    LightShowEditor::Host host;
    host.boardId = lights_.board->id;
    host.window = lights_.page ? lights_.page->window() : nullptr;
    host.preview = [weak](const ReactiveEffect& e) {
        const auto l = weak.lock();
        if (!l) return;
        // A preview is not remembered as the board's effect.
        l->autoMusic.setAutoDaily(std::nullopt);
        l->player->play(e);
    };
    host.saved = [weak](const std::string& stored) {
        const auto l = weak.lock();
        if (!l) return;
        lsChanged();
        if (const auto e = l->reactiveNamed(LightShowStore::effectName(stored))) l->play(*e);
        if (l->hooks.rebuildRows) l->hooks.rebuildRows(false);
    };
    host.deleted = [weak](const std::string& gone) {
        const auto l = weak.lock();
        if (!l) return;
        l->shows.showRemoved(gone);
        if (l->hooks.rebuildRows) l->hooks.rebuildRows(false);
    };
    host.cancelled = [weak, wasPlaying, heldName] {
        const auto l = weak.lock();
        if (!l) return;
        if (heldName && wasPlaying) {
            if (const auto e = l->reactiveNamed(*heldName)) {
                l->player->play(*e);
                if (l->hooks.rebuildRows) l->hooks.rebuildRows(true);
                return;
            }
        }
        // A clip, a bar effect or nothing played: the preview stops and the
        // remembered effect comes back when something played.
        l->player->stop();
        if (wasPlaying) l->resume();
        if (l->hooks.rebuildRows) l->hooks.rebuildRows(true);
    };
    host.current = [weak]() -> std::optional<ReactiveEffect> {
        const auto l = weak.lock();
        return l ? l->player->state().currentReactive() : std::nullopt;
    };
    host.keys = lights_.board->keys;
    host.mono = lights_.board->mono;
    host.thumb = [weak](const std::string& effect) -> QImage {
        const auto l = weak.lock();
        if (!l || !l->page) return {};
        const auto& list = LightsCatalog::allReactives();
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].name == effect) {
                return l->page->column().thumbs().of(page::Row::reactive(static_cast<int64_t>(i)));
            }
        }
        return {};
    };
    showEditor_ = LightShowEditor::open(std::move(host), name, music);
}

ShowPanelUI& ShowBinding::showPanel() {
    if (showPanel_) return *showPanel_;
    std::weak_ptr<Lights> weak = lights_.weak_from_this();
    ShowPanelUI::Host host;
    host.alive = [weak] { return !weak.expired(); };
    // The cards come without thumbnails: the panel asks for those of the
    // cards it makes (those in sight), so a store of any size opens at once.
    host.items = [weak](bool music) {
        const auto l = weak.lock();
        return l ? l->shows.showPanelItems(music, false) : std::vector<ShowPanelItem>{};
    };
    host.thumb = [weak](const ShowPanelItem& item) -> QImage {
        const auto l = weak.lock();
        return l ? l->shows.showPanelThumb(item.effect) : QImage();
    };
    host.playing = [weak]() -> std::string {
        const auto l = weak.lock();
        return l ? l->shows.showPanelPlaying() : std::string();
    };
    host.play = [weak](const std::string& effect) {
        if (const auto l = weak.lock()) l->shows.showPanelPlay(effect);
    };
    host.openEditor = [weak](const std::optional<std::string>& name, bool music) {
        if (const auto l = weak.lock()) l->shows.openShowEditor(name, music);
    };
    host.changed = [] { lsChanged(); };
    host.window = [weak]() -> QWidget* {
        const auto l = weak.lock();
        return l && l->page ? l->page->window() : nullptr;
    };
    showPanel_ = std::make_unique<ShowPanelUI>(std::move(host));
    return *showPanel_;
}

std::optional<std::string> ShowBinding::showDup(const std::string& name) {
    const auto def = LightShowStore::def(name);
    if (!def) return std::nullopt;
    auto copy = def->clone();
    copy->name = name + " 副本";
    copy->builtin = false;
    // A full store takes no copy.
    const auto stored = LightShowStore::put(*copy, std::nullopt);
    if (!stored) return LightShowStore::fullText();
    lsChanged();
    if (const auto e = lights_.reactiveNamed(LightShowStore::effectName(*stored))) lights_.play(*e);
    if (lights_.hooks.rebuildRows) lights_.hooks.rebuildRows(false);
    return std::nullopt;
}

void ShowBinding::showRestore(const std::string& name) {
    LightShowStore::restore(name);
    lsChanged();
}

void ShowBinding::showRemoved(const std::string& name) {
    const std::string effect = LightShowStore::effectName(name);
    LightShowStore::remove(name);
    for (const auto& l : Lights::all()) {
        const auto r = l->player->state().currentReactive();
        if (!l->player->state().playing() || !r || r->name != effect) continue;
        if (const auto fb = l->reactiveNamed(kFallbackEffect)) l->play(*fb);
    }
    lsChanged();
}

std::optional<std::string> ShowBinding::cfxDup(const std::string& name) {
    const auto made = CustomFxStore::shared().duplicate(name);
    if (!made) return std::nullopt;
    // A full store keeps what it had: the name it gave stands for nothing.
    if (!CustomFxStore::shared().def(*made)) return CustomFxStore::fullText();
    cfxChanged();
    if (const auto e = lights_.reactiveNamed(CustomFxStore::prefix + *made)) lights_.play(*e);
    if (lights_.hooks.rebuildRows) lights_.hooks.rebuildRows(false);
    return std::nullopt;
}

void ShowBinding::cfxDelete(const std::string& name) {
    const std::string effect = CustomFxStore::prefix + name;
    // The boards to move off the effect, noted before it goes: this board
    // when its player holds it (playing or stopped), every other board that
    // plays it. A board left on a deleted zoned effect would go on playing
    // a definition that no longer exists anywhere.
    std::vector<std::shared_ptr<Lights>> moving;
    for (const auto& l : Lights::all()) {
        const auto r = l->player->state().currentReactive();
        if (!r || r->name != effect) continue;
        if (l.get() == &lights_ || l->player->state().playing()) moving.push_back(l);
    }
    CustomFxStore::shared().remove(name);
    cfxChanged();
    for (const auto& l : moving) {
        if (const auto fb = l->reactiveNamed(kFallbackEffect)) l->play(*fb);
    }
    if (lights_.hooks.rebuildRows) lights_.hooks.rebuildRows(false);
}

std::string ShowBinding::showPanelPlaying() const {
    if (!lights_.player->state().playing()) return {};
    const auto r = lights_.player->state().currentReactive();
    return r ? r->name : std::string();
}

QImage ShowBinding::showPanelThumb(const std::string& effect) const {
    const auto shared = sharedList();
    const std::vector<ReactiveEffect>& list = *shared;
    const auto at = std::ranges::find(list, effect, &ReactiveEffect::name);
    if (at == list.end()) return {};
    if (lights_.page) {
        return lights_.page->column().thumbs().of(page::Row::reactive(at - list.begin()));
    }
    const auto show = LightShowStore::def(LightShowStore::displayName(effect));
    return page::thumbImage(*at, show, *lights_.board, page::kThumbMoment, page::thumbSize());
}

std::vector<ShowBinding::ShowPanelItem> ShowBinding::showPanelItems(bool music, bool thumbs) const {
    const auto shared = sharedList();
    const std::vector<ReactiveEffect>& list = *shared;
    // Where each effect stands in the list, found once: a full store holds
    // well over a thousand shows. The names are the list's, which `shared`
    // holds.
    std::unordered_map<std::string_view, size_t> at;
    at.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) at.emplace(list[i].name, i);
    const std::string playingName = showPanelPlaying();
    std::vector<ShowPanelItem> out;
    for (const auto& show : LightShowStore::shows()) {
        if (show->music != music) continue;
        const std::string effect = LightShowStore::effectName(*show);
        const auto found = at.find(effect);
        if (found == at.end()) continue;
        std::string origin = "自建";
        if (show->builtin) {
            origin = LightShowStore::modified(show->name) ? "默认 · 已修改" : "默认";
        }
        // Halves round up: 61.5 s reads 62.
        const auto secs = static_cast<long long>(std::floor(show->total() + 0.5));
        ShowPanelItem item;
        if (thumbs && lights_.page) {
            item.thumb = lights_.page->column().thumbs().of(
                page::Row::reactive(static_cast<int64_t>(found->second)));
        } else if (thumbs) {
            item.thumb = page::thumbImage(list[found->second], show, *lights_.board,
                                          page::kThumbMoment, page::thumbSize());
        }
        item.name = show->name;
        item.effect = effect;
        item.music = music;
        item.sub = std::to_string(show->segs.size()) + " 段 · 约 " + std::to_string(secs) +
                   " 秒 · " + origin;
        item.playing = !playingName.empty() && playingName == effect;
        out.push_back(std::move(item));
    }
    return out;
}

void ShowBinding::showPanelPlay(const std::string& effect) {
    if (const auto e = lights_.reactiveNamed(effect)) lights_.activate(Lights::Item{*e});
}

void ShowBinding::cfxChanged() {
    for (const auto& l : Lights::all()) {
        if (const auto r = l->player->state().currentReactive()) {
            if (CustomFxStore::displayName(r->name) && l->player->state().playing()) {
                // The new definition replaces the one the player holds.
                if (const auto fresh = l->reactiveNamed(r->name)) l->player->play(*fresh);
            }
        }
        if (l->pageBuilt() && l->hooks.rebuildRows) l->hooks.rebuildRows(true);
    }
}

}  // namespace ovik
