// The zoned-effect editor opened from a lights page: the host it is given
// (this board's keys and option prefix, the page's window, and what happens
// to the board on a preview, a save and a close).
#include <memory>

#include "zones/custom_fx_store.h"
#include "zonesui/custom_fx_editor.h"
#include "lights/lights.h"
#include "lights/lights_shows.h"
#include "lights/page.h"

namespace ovik {

namespace {

CustomFxEditor::Host hostFor(const std::shared_ptr<Lights>& page) {
    CustomFxEditor::Host h;
    h.keys = page->board->keys;
    h.optPrefix = page->board->prefix;
    h.window = page->page ? page->page->window() : nullptr;
    return h;
}

}  // namespace

CustomFxEditor* ShowBinding::openCustomEditor(const std::optional<std::string>& name) {
    const std::shared_ptr<Lights> self = lights_.shared_from_this();
    const bool wasPlaying = lights_.player->state().playing();
    CustomFxEditor::Host h = hostFor(self);
    std::weak_ptr<Lights> weak = self;
    h.preview = [weak](const ReactiveEffect& e) {
        const auto l = weak.lock();
        if (!l) return;
        // A preview is not the board's effect: it is neither remembered nor
        // a reason for the music switch to come back to something else.
        l->autoMusic.setAutoDaily(std::nullopt);
        l->player->play(e);
    };
    h.saved = [weak](const std::string& stored) {
        const auto l = weak.lock();
        if (!l) return;
        cfxChanged();
        if (const auto e = l->reactiveNamed(CustomFxStore::prefix + stored)) l->play(*e);
        if (l->hooks.rebuildRows) l->hooks.rebuildRows(false);
    };
    h.cancelled = [weak, wasPlaying] {
        const auto l = weak.lock();
        if (!l) return;
        // What played before the editor opened plays again; a board that was
        // stopped stops again.
        l->player->stop();
        if (wasPlaying) l->resume();
    };
    h.asPreset = [weak](const std::string& stored, CustomFxEditor::PresetTold told) {
        const auto l = weak.lock();
        if (!l) return told(std::nullopt);
        l->presets.saveCustomAsPreset(stored, std::move(told));
    };
    return CustomFxEditor::open(std::move(h), name);
}

CustomFxEditor* ShowBinding::openCustomEditorForCurrent() {
    const auto r = lights_.player->state().currentReactive();
    return openCustomEditor(CustomFxStore::displayName(r ? r->name : std::string()));
}

}  // namespace ovik
