#include "lights/page.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEasingCurve>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <utility>

#include "boards/centers.h"
#include "boards/game_eco.h"
#include "boards/key_activity.h"
#include "boards/key_map.h"
#include "effects/ambient_groups.h"
#include "effects/custom_colors.h"
#include "effects/effect_families.h"
#include "effects/meters.h"
#include "effects/music_style.h"
#include "effects/option_store.h"
#include "lights/auto_music.h"
#include "lights/lights.h"
#include "lights/page_cardrow.h"
#include "lights/page_cards.h"
#include "lights/page_controls.h"
#include "lights/page_header.h"
#include "lights/page_impl.h"
#include "lights/page_kbcards.h"
#include "lights/page_layers.h"
#include "lights/page_look.h"
#include "lights/page_media.h"
#include "lights/page_more.h"
#include "lights/page_musiccard.h"
#include "lights/page_palette.h"
#include "lights/page_pops.h"
#include "lights/page_preview.h"
#include "lights/page_rows.h"
#include "lights/page_tick.h"
#include "lights/preset_ui.h"
#include "media/game_link.h"
#include "media/game_panel.h"
#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"
#include "platform/input/secure_input.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "player/k99_dither.h"
#include "player/mono_filter.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/cat_tabs_view.h"
#include "ui/chips.h"
#include "ui/color_well.h"
#include "ui/keyboard_view.h"
#include "ui/new_badge.h"
#include "ui/opts_controls.h"
#include "ui/opts_model.h"
#include "ui/opts_view.h"
#include "ui/rail_button.h"
#include "ui/scroll_views.h"
#include "ui/status_chip.h"
#include "ui/swatches.h"
#include "ui/symbols.h"

namespace ovik {

using namespace page;
using page::Box;
using page::Label;
using rows::ValueSlider;

// ------------------------------------------------------------------ set-up

LightsPage::LightsPage(Lights& owner, Cards cards)
    : owner_(owner),
      media_(std::make_unique<PageMedia>(owner)),
      cardRow_(std::make_unique<CardRow>(*this, [this](SettingsCard* c) { composeCard(c); })),
      header_(std::make_unique<Header>(*this, owner)),
      preview_(std::make_unique<Preview>(*this, owner)),
      palette_(std::make_unique<PaletteSection>(*this, owner)),
      base_(std::make_unique<BaseCard>(*this, owner)),
      overlay_(std::make_unique<OverlayCard>(*this, owner)),
      music_(std::make_unique<MusicCard>(*this, owner)),
      more_(std::make_unique<MoreCards>(*this, owner)),
      rail_(std::make_unique<Rail>(*this, owner)),
      pops_(std::make_unique<PopOvers>(*this)),
      options_(std::make_unique<OptionsPop>(*this, owner)) {
    buildWindow(cards);
}

LightsPage::~LightsPage() {
    if (timer_ != nullptr) timer_->stop();
    // The thumbnail worker stops; the one thumbnail it may be drawing is
    // waited for (a fraction of a millisecond) so that it never reads a
    // catalogue the program is tearing down behind it.
    column_->thumbs().stop();
    options_->drop();
    if (pops_->isOpen()) closePopup();
    delete win_;
    // The pop-over pages' views belong to no window while closed.
    pops_.reset();
}

bool LightsPage::sidebarCollapsed() {
    if (platform::OvikRun::snapshot()) {
        if (const char* v = std::getenv("SNAP_SIDEBAR")) return std::string(v) == "0";
    }
    return platform::settings().boolean("lights.sidebarCollapsed", false);
}

void LightsPage::buildWindow(Cards cards) {
    win_ = new QuietKeyWindow(nullptr, Qt::Window);
    win_->setWindowTitle(QStringLiteral("Ovik 灯效 · ") + qs(owner_.board->title));
    win_->setMinimumSize(1060, 700);
    win_->resize(1320, 720);
    win_->setAttribute(Qt::WA_DeleteOnClose, false);
    root_ = new Root(*this);
    auto* wl = new QVBoxLayout(win_);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->addWidget(root_);

    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &LightsPage::tick);
    watchWindow();

    buildColumn();
    notices_ = new PreviewNotices(root_, this);
    notices_->onGuide = [this] { revealCard(base_->card()); };
    notices_->onGuideShown = [this] { layoutPage(); };
    header_->build(root_, notices_->guide(), media_->regionButton());
    buildPreviewArea();
    base_->build();
    palette_->build();
    overlay_->build();
    more_->build(kbCards_->build());
    pops_->setPages(more_->pages());
    music_->build();
    if (cards == Cards::withPage) {
        base_->compose(palette_->section());
        overlay_->compose();
        music_->compose();
    } else {
        cardRow_->wait({base_->card(), overlay_->card(), music_->card()});
    }
    assemble();
}

// ------------------------------------------------------------------ show and refresh

void LightsPage::watchWindow() {
    // Stored on every move and resize, read back on the next build.
    win_->installEventFilter(this);
}

bool LightsPage::refreshing() const {
    return timer_ != nullptr && timer_->isActive();
}

void LightsPage::show() {
    // A page coming up takes the recents afresh.
    if (!win_->isVisible()) column_->forgetRecents();
    // The kept answer of the last look at the devices: asking the board
    // here would keep the page waiting on the device.
    header_->setOnline(owner_.boardPresent());
    syncMultiDevice();
    updateFileNotes();
    syncControls();
    if (!std::exchange(rowsFromBuild_, false)) column_->rebuildRows(true);
    win_->show();
    win_->raise();
    win_->activateWindow();
    holdNoFocus();
    if (!snapping_) timer_->start();
    tick();
    cardRow_->queueTurn();
}

void LightsPage::holdNoFocus() {
    // No control has the keyboard when the page comes up: the window keeps
    // the focus itself (it swallows what it is sent), so keys typed on the
    // lit keyboard light it rather than filling the search field.
    if (QWidget* f = win_->focusWidget(); f != nullptr && f != win_) f->clearFocus();
    win_->setFocus(Qt::OtherFocusReason);
}

void LightsPage::willShow(bool offscreen) {
    if (offscreen) win_->setAttribute(Qt::WA_DontShowOnScreen, true);
    if (!win_->isVisible()) column_->forgetRecents();
    // The kept answer of the last look at the devices: asking the board
    // here would keep the page waiting on the device.
    header_->setOnline(owner_.boardPresent());
    syncMultiDevice();
    updateFileNotes();
    syncControls();
    if (!std::exchange(rowsFromBuild_, false)) column_->rebuildRows(false);
    win_->show();
    holdNoFocus();
    timer_->start();
    tick();
}

void LightsPage::didHide(bool hideWindow) {
    if (pops_->isOpen()) closePopup();
    if (hideWindow) win_->hide();
}

int LightsPage::cardCount() const {
    return static_cast<int>(cardRow_->cards().size());
}

int LightsPage::pendingCardCount() const {
    return cardRow_->pendingCount();
}

void LightsPage::buildPendingCards() {
    cardRow_->buildPending();
}

void LightsPage::tick() {
    // A page whose window went away stops refreshing; it starts again the
    // next time it is shown.
    if (!snapping_ && !win_->isVisible()) {
        timer_->stop();
        return;
    }
    kbCards_->updateMouseRow();
    // A setting changed on the page may not have reached its file.
    if (header_->settingsNoteStale()) refreshFileNote();
    tickPreview();
    const auto& player = *owner_.player;
    const bool playing = player.playing() && player.currentName().has_value();
    // What the refresh shows from the settings is read again only once they
    // were written.
    const uint64_t gen = platform::settings().generation();
    const bool settingsMoved = gen != tickGen_;
    tickGen_ = gen;
    if (settingsMoved) lastName_ = owner_.status.lastName();
    header_->showStatus(owner_.status.statusState());
    header_->showHintLine();
    header_->showStop(playing, lastName_);
    tickChips(settingsMoved);
    // The options follow the playing effect and the overlay.
    const auto ov = player.currentOverlay();
    const std::string optsKey = player.currentName().value_or("") + "|" + (ov ? ov->name : "");
    if (optsKey != lastOptsKey_) {
        lastOptsKey_ = optsKey;
        const auto name = player.currentName();
        const bool has = name && !opts(*name).empty();
        header_->optionsButton()->setVisible(has);
        overlay_->showOptions(ov ? std::optional(ov->name) : std::nullopt);
        if (name) options_->show(*name);
    }
    options_->updateDot();
    if (++multiTicks_ >= 1000 / kTickMs) {
        multiTicks_ = 0;
        syncMultiDevice();
    } else {
        more_->setSyncEnabled(player.playing());
    }
    overlay_->updateControls();
    rail_->tick();
    updateRail();
    tickMedia();
    tickInfo(playing);
    updateMusicHint();
    cardRow_->updateFade();
}

void LightsPage::tickPreview() {
    {
        // The key-layer hint: what typing on the keyboard shows now.
        const auto& p = *owner_.player;
        const auto base = p.currentReactive();
        KeyHintState k;
        k.typing = column_->search()->hasFocus();
        k.playing = p.playing();
        k.overlayOnly = p.overlayOnly();
        k.keyReactive = k.playing && base && !base->ambient;
        k.overlayVisible = p.currentOverlay().has_value() && (!base || base->ambient);
        notices_->setKeyHint(keyHintText(k));
        syncBanner();
        preview_->placeKeyHint(notices_->keyHint());
    }
    if (!snapping_) {
        // A stopped board shows dark keys, not the last frame it sent.
        const auto& p = *owner_.player;
        preview_->keyboard()->setColors(p.playing() || p.overlayOnly() ? p.lastSent() : Frame{});
    }
}

void LightsPage::tickChips(bool settingsMoved) {
    const auto& player = *owner_.player;
    const Preview::Tips tips = preview_->showChips(settingsMoved, palette_->swatch());
    const auto ov = player.currentOverlay();
    {
        // The cards' state lines: what the layer is, a green dot while it acts.
        const bool ovVisible = ov.has_value() && owner_.looks.overlayControls().hasOverlay;
        overlay_->showState(ov ? std::optional(ov->name) : std::nullopt, ovVisible);
        music_->showState(owner_.autoMusic.autoMusicOn());
    }
    if (tips.more) rail_->setMoreValue(tips.more->first, qs(tips.more->second));
    if (tips.music) music_->setStateTip(*tips.music);
    if (tips.overlay) overlay_->setStateTip(*tips.overlay);
}

void LightsPage::tickMedia() {
    const auto& player = *owner_.player;
    const auto r = player.currentReactive();
    media_->regionTick(r && r->screen);
    media_->gameTick(!((player.playing() || player.overlayOnly()) && !player.idlePaused()),
                     pops_->shownIndex() == 3);
    media_->updateAutoState();
    media_->refreshApps(false, music_->onlyApps());
}

void LightsPage::tickInfo(bool playing) {
    const auto& player = *owner_.player;
    preview_->setChipsShown(playing || demoRow_.has_value());
    // The info column changes with the playing effect, the demo row or the
    // favourites; it is rebuilt only then.
    const std::string infoKey = player.currentName().value_or("") + "|" +
                                (demoRow_ ? std::to_string(static_cast<int>(demoRow_->kind)) + ":" +
                                                std::to_string(demoRow_->index)
                                          : "") +
                                "|" + std::to_string(platform::settings().generation());
    if (infoKey != lastInfoKey_) {
        lastInfoKey_ = infoKey;
        updateInfo();
        syncCenterUI();
    }
}

void LightsPage::updateMusicHint() {
    // A developer's demo row shows no hint.
    if (demoRow_) return;
    const auto& p = *owner_.player;
    const bool playing = p.playing();
    const auto r = playing ? p.currentReactive() : std::nullopt;
    const auto b = playing ? p.currentBar() : std::nullopt;
    page::MusicHintState s;
    s.screen = r && r->screen;
    s.music = !s.screen && ((r && r->music) || (b && b->music));
    if (s.screen) s.screenProblem = ScreenMeter::shared().problem();
    if (s.music) {
        const AudioMeter& m = AudioMeter::shared();
        s.audioProblem = m.problem();
        s.hearing = m.hearing();
        s.quietFor = m.quietFor();
    }
    s.idlePaused = p.idlePaused();
    s.autoActive = owner_.autoMusic.autoDaily().has_value();
    s.dailyTitle = owner_.autoMusic.autoDailyTitle;
    s.back = owner_.autoMusic.autoMusicBack();
    s.backText = automusic::backText(s.back);
    s.now = clockNow();
    if (!header_->showMusicHint(page::musicHint(s, header_->quietSince()))) updateInfo();
}

void LightsPage::syncCenterUI() {
    // Effects with a centre show it on the preview, where it can be dragged.
    const EffectList l = column_->list();
    const auto row = demoRow_ ? demoRow_ : l.currentRow();
    const ReactiveEffect* e = row ? l.effect(*row) : nullptr;
    const auto key = e != nullptr ? Centers::key(e->name) : std::nullopt;
    preview_->setCenterKey(key);
    syncBanner();
}

void LightsPage::syncBanner() {
    // The banner's notices: overlay-only, stopped, or a driver's note.
    if (preview_->banner() == nullptr) return;
    const auto& player = *owner_.player;
    BannerState b;
    b.overlayOnly = player.overlayOnly();
    b.playing = player.playing();
    b.canResume = owner_.status.lastName().has_value();
    if (owner_.board->notice) b.notice = owner_.board->notice();
    b.now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    b.switched = owner_.autoMusic.autoDaily().has_value();
    b.switchedAt = owner_.autoMusic.autoSwitchedAt;
    b.backAt = owner_.autoMusic.autoBackAt;
    b.dailyTitle = owner_.autoMusic.autoDailyTitle;
    if (b.switched && b.now - b.switchedAt < 5) {
        // The stored choice's family title, else its name.
        if (const auto fx = owner_.autoMusic.autoMusicFx()) {
            const auto f = family(fx->name);
            b.musicTitle = f ? f->title : fx->name;
        }
        b.backText = automusic::backText(owner_.autoMusic.autoMusicBack());
    }
    notices_->setBanner(bannerText(b));
    preview_->centreBanner();
}

int LightsPage::openPopIndex() const {
    return pops_->index();
}

RailButton* LightsPage::presetsButton() const {
    return rail_->presetsButton();
}

RailButton* LightsPage::showsButton() const {
    return rail_->showsButton();
}

KeyboardView* LightsPage::preview() const {
    return preview_->keyboard();
}

page::Label* LightsPage::statusLine() const {
    return header_->statusLine();
}

page::Label* LightsPage::overlayStateLabel() const {
    return overlay_->stateLabel();
}

page::Label* LightsPage::musicStateLabel() const {
    return music_->stateLabel();
}

void LightsPage::updateInfo() {
    const EffectList l = column_->list();
    header_->showInfo(l, demoRow_ ? demoRow_ : l.currentRow());
}

}  // namespace ovik
