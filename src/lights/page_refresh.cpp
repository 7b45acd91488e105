// The page's refresh: what it reads of the player and the settings on each
// step and which region shows it.
#include <chrono>
#include <string>

#include "boards/centers.h"
#include "effects/effect_families.h"
#include "effects/meters.h"
#include "effects/option_store.h"
#include "lights/auto_music.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_cardrow.h"
#include "lights/page_header.h"
#include "lights/page_impl.h"
#include "lights/page_kbcards.h"
#include "lights/page_layers.h"
#include "lights/page_media.h"
#include "lights/page_more.h"
#include "lights/page_musiccard.h"
#include "lights/page_palette.h"
#include "lights/page_pops.h"
#include "lights/page_preview.h"
#include "lights/page_tick.h"
#include "platform/files/settings.h"
#include "ui/buttons.h"
#include "ui/keyboard_view.h"

namespace ovik::page {

Refresh::Refresh(PageContext& page, Lights& owner) : page_(page), owner_(owner) {}

// Runs one refresh step and hands each region what it shows. Most calls come on every step, so the
// costly ones are held back by a remembered key, a settings generation or a count of steps. The
// last name is read before showStop() uses it, and settingsMoved is worked out before tickChips()
// takes it.
void Refresh::tick() {
    page_.regions.kbCards->updateMouseRow();
    // A write or a damage note landed since the note was drawn.
    if (page_.regions.header->fileNoteStale()) refreshFileNote();
    tickPreview();
    const auto& player = *owner_.player;
    const bool playing = player.state().playing() && player.state().currentName().has_value();
    // What the refresh shows from the settings is read again only once they
    // were written.
    const uint64_t gen = platform::settings().generation();
    // The new generation is stored at once, so one change makes this true for a single step. A
    // write that lands later in the same step is caught by the next one.
    const bool settingsMoved = gen != tickGen_;
    tickGen_ = gen;
    if (settingsMoved) lastName_ = owner_.status.lastName();
    // The tag's dot follows the link: green while it reaches the keyboard.
    page_.regions.header->setOnline(player.connected());
    page_.regions.header->showStatus(owner_.status.statusState());
    page_.regions.header->showHintLine();
    page_.regions.header->showStop(playing, lastName_);
    tickChips(settingsMoved);
    // The options follow the playing effect and the overlay.
    const auto ov = player.state().currentOverlay();
    // An effect "a" under an overlay "b" gives "a|b"; with neither, the key is "|". The bar keeps
    // an effect alone ("a|") apart from an overlay alone ("|a").
    const std::string optsKey =
        player.state().currentName().value_or("") + "|" + (ov ? ov->name : "");
    if (optsKey != lastOptsKey_) {
        lastOptsKey_ = optsKey;
        const auto name = player.state().currentName();
        // The name is tested first because opts() needs one. With no name the button hides, and
        // the options view is left on the effect it last showed.
        const bool has = name && !opts(*name).empty();
        page_.regions.header->optionsButton()->setVisible(has);
        page_.regions.overlay->showOptions(ov ? std::optional(ov->name) : std::nullopt);
        if (name) page_.regions.options->show(*name);
    }
    page_.regions.options->updateDot();
    // Counts steps up to about one second: were kTickMs 100, nine steps would take the short
    // branch and the tenth the full sync. Steps asked for out of turn count too and bring the sync
    // forward.
    if (++multiTicks_ >= 1000 / LightsPage::kTickMs) {
        multiTicks_ = 0;
        syncMultiDevice();
    } else {
        page_.regions.more->setSyncEnabled(player.state().playing());
    }
    page_.regions.overlay->updateControls();
    page_.regions.rail->tick();
    page_.updateRail();
    tickMedia();
    tickInfo(playing);
    updateMusicHint();
    page_.regions.cardRow->updateFade();
}

// Works out the key hint, the banner and the keys' colours. The hint gets its text before it is
// placed, and the banner is synced on every step because its text depends on the time.
void Refresh::tickPreview() {
    {
        // The key-layer hint: what typing on the keyboard shows now.
        const auto& p = *owner_.player;
        const auto base = p.state().currentReactive();
        KeyHintState k;
        k.typing = page_.regions.column->search()->hasFocus();
        k.playing = p.state().playing();
        k.overlayOnly = p.state().overlayOnly();
        // A playing reactive base that is not ambient takes the key presses itself. The overlay
        // then counts as not visible even when one is set; with an ambient base, or none, it does.
        k.keyReactive = k.playing && base && !base->ambient;
        k.overlayVisible = p.state().currentOverlay().has_value() && (!base || base->ambient);
        page_.regions.notices->setKeyHint(keyHintText(k));
        syncBanner();
        page_.regions.preview->placeKeyHint(page_.regions.notices->keyHint());
    }
    // While the page is held still, the keys keep the colours they already have.
    if (!page_.snapping) {
        // A stopped board shows dark keys, not the last frame it sent.
        const auto& p = *owner_.player;
        // The condition covers both tests: playing or overlay-only picks the last frame sent, and
        // only when both are false is the empty frame used.
        page_.regions.preview->keyboard()->setColors(
            p.state().playing() || p.state().overlayOnly() ? p.state().lastSent() : Frame{});
    }
}

// Updates the chips first, since showChips() also yields the tips the cards share. The state lines
// are set on every step, while a tip is passed on only when it holds a value, which means that it
// changed.
void Refresh::tickChips(bool settingsMoved) {
    const auto& player = *owner_.player;
    const Preview::Tips tips =
        page_.regions.preview->showChips(settingsMoved, page_.regions.palette->swatch());
    const auto ov = player.state().currentOverlay();
    {
        // The cards' state lines: what the layer is, a green dot while it acts.
        const bool ovVisible = ov.has_value() && owner_.looks.overlayControls().hasOverlay;
        page_.regions.overlay->showState(ov ? std::optional(ov->name) : std::nullopt, ovVisible);
        page_.regions.music->showState(owner_.autoMusic.autoMusicOn());
    }
    if (tips.more) page_.regions.rail->setMoreValue(tips.more->first, qs(tips.more->second));
    if (tips.music) page_.regions.music->setStateTip(*tips.music);
    if (tips.overlay) page_.regions.overlay->setStateTip(*tips.overlay);
}

void Refresh::tickMedia() {
    const auto& player = *owner_.player;
    const auto r = player.state().currentReactive();
    page_.regions.media->regionTick(r && r->screen);
    // The first argument is true when no lighting runs: neither playing nor overlay-only, or
    // paused for idling. An effect that plays but is idle-paused therefore gives true, and one
    // that plays unpaused gives false.
    page_.regions.media->gameTick(!((player.state().playing() || player.state().overlayOnly()) &&
                                    !player.state().idlePaused()),
                                  page_.regions.pops->shownIndex() == 3);
    page_.regions.media->updateAutoState();
    page_.regions.media->refreshApps(false, page_.regions.music->onlyApps());
}

void Refresh::tickInfo(bool playing) {
    const auto& player = *owner_.player;
    page_.regions.preview->setChipsShown(playing || page_.demoRow.has_value());
    // The info column changes with the playing effect, the demo row or the
    // favourites; it is rebuilt only then.
    const std::string infoKey =
        player.state().currentName().value_or("") + "|" +
        (page_.demoRow ? std::to_string(static_cast<int>(page_.demoRow->kind)) + ":" +
                             std::to_string(page_.demoRow->index)
                       : "") +
        "|" + std::to_string(platform::settings().generation());
    if (infoKey != lastInfoKey_) {
        lastInfoKey_ = infoKey;
        updateInfo();
        syncCenter();
    }
}

// Gathers what the playing effect listens to and lets musicHint() choose the line.
void Refresh::updateMusicHint() {
    // A developer's demo row shows no hint.
    if (page_.demoRow) return;
    const auto& p = *owner_.player;
    const bool playing = p.state().playing();
    // Both stay empty unless something plays, so a stopped effect asks for neither a screen nor a
    // music hint.
    const auto r = playing ? p.state().currentReactive() : std::nullopt;
    const auto b = playing ? p.state().currentBar() : std::nullopt;
    page::MusicHintState s;
    s.screen = r && r->screen;
    // Screen wins over music: an effect with both flags reports only the screen meter's problem,
    // and the audio meter is not asked.
    s.music = !s.screen && ((r && r->music) || (b && b->music));
    if (s.screen) s.screenProblem = ScreenMeter::shared().problem();
    if (s.music) {
        const AudioMeter& m = AudioMeter::shared();
        s.audioProblem = m.problem();
        s.hearing = m.hearing();
        s.quietFor = m.quietFor();
    }
    s.idlePaused = p.state().idlePaused();
    s.autoActive = owner_.autoMusic.autoDaily().has_value();
    s.dailyTitle = owner_.autoMusic.autoDailyTitle;
    s.back = owner_.autoMusic.autoMusicBack();
    s.backText = automusic::backText(s.back);
    s.now = page_.now();
    // A false return means the header needs its usual text again, so the info row is filled anew.
    if (!page_.regions.header->showMusicHint(
            page::musicHint(s, page_.regions.header->quietSince())))
        updateInfo();
}

// The demo row takes precedence over the list's current row. With no row, no effect behind it or
// no centre for that effect, the key is empty and the preview drops its centre. The reset calls
// this too, after moved centres have been cleared.
void Refresh::syncCenter() {
    // Effects with a centre show it on the preview, where it can be dragged.
    const EffectList l = page_.regions.column->list();
    const auto row = page_.demoRow ? page_.demoRow : l.currentRow();
    const ReactiveEffect* e = row ? l.effect(*row) : nullptr;
    const auto key = e != nullptr ? Centers::key(e->name) : std::nullopt;
    page_.regions.preview->setCenterKey(key);
    syncBanner();
}

void Refresh::syncBanner() {
    // The banner's notices: overlay-only, stopped, or a driver's note.
    if (page_.regions.preview->banner() == nullptr) return;
    const auto& player = *owner_.player;
    BannerState b;
    b.overlayOnly = player.state().overlayOnly();
    b.playing = player.state().playing();
    b.canResume = owner_.status.lastName().has_value();
    if (owner_.board->notice) b.notice = owner_.board->notice();
    // Seconds since the epoch by the system clock. The switch time is subtracted from it below, so
    // both must be on the same clock.
    b.now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    b.switched = owner_.autoMusic.autoDaily().has_value();
    b.switchedAt = owner_.autoMusic.autoSwitchedAt;
    b.backAt = owner_.autoMusic.autoBackAt;
    b.dailyTitle = owner_.autoMusic.autoDailyTitle;
    // The titles are looked up only in the first five seconds after a switch: 4.9 seconds after it
    // they are filled in, at exactly 5 they are left at their defaults.
    if (b.switched && b.now - b.switchedAt < 5) {
        // The stored choice's family title, else its name.
        if (const auto fx = owner_.autoMusic.autoMusicFx()) {
            const auto f = family(fx->name);
            b.musicTitle = f ? f->title : fx->name;
        }
        b.backText = automusic::backText(owner_.autoMusic.autoMusicBack());
    }
    page_.regions.notices->setBanner(bannerText(b));
    // Centred after the text is set, so that the position suits the new notice.
    page_.regions.preview->centreBanner();
}

// Takes a fresh list each time and prefers the demo row, the same choice syncCenter() makes, so
// the info row and the movable centre speak of the same effect.
void Refresh::updateInfo() {
    const EffectList l = page_.regions.column->list();
    page_.regions.header->showInfo(l, page_.demoRow ? page_.demoRow : l.currentRow());
}

void Refresh::syncMultiDevice() {
    page_.regions.more->syncMultiDevice();
}

void Refresh::updateFileNotes() {
    page_.regions.header->readFileNotes(page_.snapping);
}

void Refresh::refreshFileNote() {
    page_.regions.header->refreshFileNote(page_.snapping);
}

}  // namespace ovik::page
