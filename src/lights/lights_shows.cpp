// Light shows and zoned effects from the effect list: the list's context
// menu, duplicating, restoring and deleting them, the light-show panel's
// cards, and the refresh of every board after the shows changed.
#include <cmath>

#include "customfx/custom_fx_store.h"
#include "light_show/light_show_store.h"
#include "lights/lights.h"

namespace ovik {

std::vector<Lights::MenuItem> Lights::effectMenu(const std::optional<std::string>& effectName) {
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

void Lights::lsChanged() {
    for (const auto& l : all()) {
        if (const auto r = l->player->currentReactive()) {
            if (LightShowStore::displayName(r->name) && l->player->playing()) {
                // The show's new definition replaces the one the player holds.
                if (const auto fresh = l->reactiveNamed(r->name)) l->player->play(*fresh);
            }
        }
        if (l->pageBuilt() && l->rebuildRows) l->rebuildRows(true);
    }
}

void Lights::showDup(const std::string& name) {
    const auto def = LightShowStore::def(name);
    if (!def) return;
    auto copy = def->clone();
    copy->name = name + " 副本";
    copy->builtin = false;
    const std::string stored = LightShowStore::put(*copy, std::nullopt);
    lsChanged();
    if (const auto e = reactiveNamed(LightShowStore::effectName(stored))) play(*e);
    if (rebuildRows) rebuildRows(false);
}

void Lights::showRestore(const std::string& name) {
    LightShowStore::restore(name);
    lsChanged();
}

void Lights::showRemoved(const std::string& name) {
    const std::string effect = LightShowStore::effectName(name);
    LightShowStore::remove(name);
    for (const auto& l : all()) {
        const auto r = l->player->currentReactive();
        if (!l->player->playing() || !r || r->name != effect) continue;
        if (const auto fb = l->reactiveNamed(kFallbackEffect)) l->play(*fb);
    }
    lsChanged();
}

void Lights::cfxDup(const std::string& name) {
    const auto made = CustomFxStore::shared().duplicate(name);
    if (!made) return;
    cfxChanged();
    if (const auto e = reactiveNamed(CustomFxStore::prefix + *made)) play(*e);
    if (rebuildRows) rebuildRows(false);
}

void Lights::cfxDelete(const std::string& name) {
    const std::string effect = CustomFxStore::prefix + name;
    // The boards to move off the effect, noted before it goes: this board
    // when its player holds it (playing or stopped), every other board that
    // plays it. A board left on a deleted zoned effect would go on playing
    // a definition that no longer exists anywhere.
    std::vector<std::shared_ptr<Lights>> moving;
    for (const auto& l : all()) {
        const auto r = l->player->currentReactive();
        if (!r || r->name != effect) continue;
        if (l.get() == this || l->player->playing()) moving.push_back(l);
    }
    CustomFxStore::shared().remove(name);
    cfxChanged();
    for (const auto& l : moving) {
        if (const auto fb = l->reactiveNamed(kFallbackEffect)) l->play(*fb);
    }
    if (rebuildRows) rebuildRows(false);
}

std::vector<Lights::ShowPanelItem> Lights::showPanelItems(bool music) const {
    const std::vector<ReactiveEffect> list = fullList();
    std::optional<std::string> playingName;
    if (player->playing()) {
        if (const auto r = player->currentReactive()) playingName = r->name;
    }
    std::vector<ShowPanelItem> out;
    for (const auto& show : LightShowStore::shows()) {
        if (show->music != music) continue;
        const std::string effect = LightShowStore::effectName(*show);
        if (std::ranges::find(list, effect, &ReactiveEffect::name) == list.end()) continue;
        std::string origin = "自建";
        if (show->builtin) {
            origin = LightShowStore::modified(show->name) ? "默认 · 已修改" : "默认";
        }
        // Halves round up: 61.5 s reads 62.
        const auto secs = static_cast<long long>(std::floor(show->total() + 0.5));
        ShowPanelItem item;
        item.name = show->name;
        item.effect = effect;
        item.music = music;
        item.sub = std::to_string(show->segs.size()) + " 段 · 约 " + std::to_string(secs) +
                   " 秒 · " + origin;
        item.playing = playingName == effect;
        out.push_back(std::move(item));
    }
    return out;
}

void Lights::showPanelPlay(const std::string& effect) {
    if (const auto e = reactiveNamed(effect)) activate(Item{*e});
}

}  // namespace ovik
