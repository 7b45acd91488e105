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
#include "lights/page_cards.h"
#include "lights/page_controls.h"
#include "lights/page_impl.h"
#include "lights/page_kbcards.h"
#include "lights/page_look.h"
#include "lights/page_media.h"
#include "lights/page_rows.h"
#include "lights/page_tick.h"
#include "lights/preset_ui.h"
#include "media/game_link.h"
#include "media/game_panel.h"
#include "platform/clock.h"
#include "platform/main_queue.h"
#include "platform/ovik_run.h"
#include "platform/secure_input.h"
#include "platform/serial_queue.h"
#include "platform/settings.h"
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
    : owner_(owner), media_(std::make_unique<PageMedia>(owner)) {
    buildWindow(cards);
}

LightsPage::~LightsPage() {
    if (timer_ != nullptr) timer_->stop();
    // The thumbnail worker stops; the one thumbnail it may be drawing is
    // waited for (a fraction of a millisecond) so that it never reads a
    // catalogue the program is tearing down behind it.
    *thumbStop_ = true;
    waitForThumbDrawing();
    // The effect options panel is the page's; a pop-over that shows it lets
    // it go first.
    if (optsBox_ != nullptr && optsView_ != nullptr) optsView_->setParent(nullptr);
    delete optsBox_.data();
    delete optsView_;
    delete stylePopView_;
    if (popup_ != nullptr) closePopup();
    delete win_;
    // The controls of cards that never got their rows.
    delete park_;
    // The pop-over pages' views belong to no window while closed.
    for (auto& group : popGroups_) {
        for (QWidget* v : group) delete v;
    }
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
    motionTimer_ = new QTimer(this);
    motionTimer_->setInterval(16);
    connect(motionTimer_, &QTimer::timeout, this, &LightsPage::stepMotion);
    watchWindow();

    buildColumn();
    notices_ = new PreviewNotices(root_, this);
    notices_->onGuide = [this] { revealCard(baseCard_); };
    notices_->onGuideShown = [this] { layoutPage(); };
    buildHeader();
    buildPreviewArea();
    park_ = new QWidget;
    buildLayerCards();
    buildSmallCards();
    buildMusicCard();
    if (cards == Cards::withPage) {
        composeBaseCard();
        composeOverlayCard();
        composeMusicCard();
    } else {
        pendingCards_ = {baseCard_, ovCard_, musicCard_};
        coverPendingCards();
    }
    assemble();
}

// ------------------------------------------------------------------ show and refresh

void LightsPage::watchWindow() {
    // Stored on every move and resize, read back on the next build.
    win_->installEventFilter(this);
}

void LightsPage::hideFade() {
    setFade_->hide();
}

bool LightsPage::refreshing() const {
    return timer_ != nullptr && timer_->isActive();
}

void LightsPage::show() {
    // A page coming up takes the recents afresh.
    if (!win_->isVisible()) recentSnap_.reset();
    // The kept answer of the last look at the devices: asking the board
    // here would keep the page waiting on the device.
    devTag_->setOnline(owner_.boardPresent());
    syncMultiDevice();
    updateFileNotes();
    syncControls();
    if (!std::exchange(rowsFromBuild_, false)) rebuildRows(true);
    win_->show();
    win_->raise();
    win_->activateWindow();
    holdNoFocus();
    if (!snapping_) timer_->start();
    tick();
    queueCardTurn();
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
    if (!win_->isVisible()) recentSnap_.reset();
    // The kept answer of the last look at the devices: asking the board
    // here would keep the page waiting on the device.
    devTag_->setOnline(owner_.boardPresent());
    syncMultiDevice();
    updateFileNotes();
    syncControls();
    if (!std::exchange(rowsFromBuild_, false)) rebuildRows(false);
    win_->show();
    holdNoFocus();
    timer_->start();
    tick();
}

void LightsPage::didHide(bool hideWindow) {
    if (popup_ != nullptr) closePopup();
    if (hideWindow) win_->hide();
}

int LightsPage::cardCount() const {
    return static_cast<int>(cards_.size());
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
    if (platform::settings().writeProblem().has_value() != settingsNoted_) refreshFileNote();
    {
        // The key-layer hint: what typing on the keyboard shows now.
        const auto& p = *owner_.player;
        const auto base = p.currentReactive();
        KeyHintState k;
        k.typing = search_->hasFocus();
        k.playing = p.playing();
        k.overlayOnly = p.overlayOnly();
        k.keyReactive = k.playing && base && !base->ambient;
        k.overlayVisible = p.currentOverlay().has_value() && (!base || base->ambient);
        notices_->setKeyHint(keyHintText(k));
        syncBanner();
        if (QWidget* h = notices_->keyHint(); !h->isHidden()) {
            const int w = h->sizeHint().width();
            h->setGeometry(kb_->geometry().center().x() - w / 2,
                           kb_->geometry().bottom() + 1 - 12 - 30, w, 30);
        }
    }
    if (!snapping_) {
        // A stopped board shows dark keys, not the last frame it sent.
        const auto& p = *owner_.player;
        kb_->setColors(p.playing() || p.overlayOnly() ? p.lastSent() : Frame{});
    }
    const auto& player = *owner_.player;
    const bool playing = player.playing() && player.currentName().has_value();
    // What the refresh shows from the settings is read again only once they
    // were written.
    const uint64_t gen = platform::settings().generation();
    const bool settingsMoved = gen != tickGen_;
    tickGen_ = gen;
    if (settingsMoved) lastName_ = owner_.status.lastName();
    {
        // The status line says only what keeps the keyboard from showing the
        // chosen effect; a board that plays normally shows nothing here.
        const page::StatusState st = owner_.status.statusState();
        const QString text = qs(page::statusText(st));
        if (status_->text() != text) {
            status_->setText(text);
            status_->setToolTip(text);
        }
        if (status_->isHidden() != text.isEmpty()) status_->setVisible(!text.isEmpty());
    }
    if (algoL_->isHidden() != algoL_->text().isEmpty())
        algoL_->setVisible(!algoL_->text().isEmpty());
    // The stop button resumes the remembered effect once stopped.
    const bool canResume = !playing && lastName_.has_value();
    const QString stopTitle =
        playing || !canResume ? QStringLiteral("停止") : QStringLiteral("恢复");
    if (stopB_->text() != stopTitle) {
        stopB_->setText(stopTitle);
        stopB_->setSymbol(playing || !canResume ? QStringLiteral("stop.fill")
                                                : QStringLiteral("play.fill"));
        stopB_->updateGeometry();
    }
    if (stopB_->isEnabled() != (playing || canResume)) stopB_->setEnabled(playing || canResume);
    {
        const QString tip = qs(page::stopTip(playing, lastName_));
        if (stopB_->toolTip() != tip) stopB_->setToolTip(tip);
    }
    // Chips and labels are touched only when their text changes, so an
    // unchanged header costs no repaint.
    auto chipText = [](StatusChip* c, const QString& t) {
        const std::string text = t.toStdString();
        if (c->text() != text) c->set(text, std::nullopt, std::nullopt, false, false);
    };
    chipText(chipSpeed_, speedText(player.speed()));
    chipText(chipBright_, percent(player.brightness()));
    const auto ov = player.currentOverlay();
    {
        // The overlay and music chips say what they stand for, "关" when off.
        const std::string ovText = ov ? ov->name : std::string("关");
        const bool ovVisible = ov.has_value() && owner_.looks.overlayControls().hasOverlay;
        if (chipOv_->text() != ovText || chipOv_->live() != ovVisible) {
            chipOv_->set(ovText, std::nullopt, std::nullopt, ovVisible, !ov.has_value());
        }
        const bool autoOn = owner_.autoMusic.autoMusicOn();
        const std::string musicText = autoOn ? "自动切换" : "关";
        if (chipMusic_->text() != musicText) {
            chipMusic_->set(musicText, std::nullopt, std::nullopt, autoOn, !autoOn);
        }
    }
    {
        // The cards' state lines: what the layer is, a green dot while it acts.
        const bool ovVisible = ov.has_value() && owner_.looks.overlayControls().hasOverlay;
        ovStateL_->setCardState(ov ? qs(ov->name) : QStringLiteral("关"), ovVisible,
                                !ov.has_value());
        const bool autoOn = owner_.autoMusic.autoMusicOn();
        musicStateL_->setCardState(
            autoOn ? QStringLiteral("自动切换 · 开") : QStringLiteral("自动切换 · 关"), autoOn,
            !autoOn);
    }
    if (settingsMoved) {
        // The idle chip and the "more" button change only with the setting.
        const page::IdleChip idle = page::idleChip(KeyActivity::minutes(owner_.board->idle));
        if (chipIdle_->toolTip() != qs(idle.tip)) {
            chipIdle_->set(idle.text, std::nullopt, std::nullopt, idle.live, idle.muted);
            chipIdle_->setToolTip(qs(idle.tip));
            if (railBtns_.size() >= 5) {
                railBtns_[4]->setValue(idle.moreValue);
                railBtns_[4]->setToolTip(qs(idle.moreTip));
            }
        }
        const auto fx =
            owner_.autoMusic.autoMusicOn() ? owner_.autoMusic.autoMusicFx() : std::nullopt;
        std::optional<std::string> music;
        if (fx) {
            const auto f = family(fx->name);
            music = f ? f->title : fx->name;
        }
        const QString musicTip =
            qs(page::musicChipTip(owner_.autoMusic.autoMusicOn(), music,
                                  automusic::backText(owner_.autoMusic.autoMusicBack())));
        if (chipMusic_->toolTip() != musicTip) {
            chipMusic_->setToolTip(musicTip);
            musicStateL_->setToolTip(musicTip);
        }
    }
    {
        const QString ovTip = qs(page::overlayChipTip(ov ? std::optional(ov->name) : std::nullopt));
        if (chipOv_->toolTip() != ovTip) {
            chipOv_->setToolTip(ovTip);
            ovStateL_->setToolTip(ovTip);
        }
    }
    {
        // The palette chip names what the base card's swatch shows.
        auto* sw = static_cast<SwatchView*>(swatch_);
        page::PaletteChipState pc;
        pc.mono = owner_.board->mono;
        pc.playing = player.playing();
        pc.kind = player.currentReactive() ? page::PaletteChipState::Kind::reactive
                  : player.currentBar()    ? page::PaletteChipState::Kind::bar
                                           : page::PaletteChipState::Kind::gif;
        if (sw->label()) pc.swatchLabel = sw->label()->toStdString();
        pc.swatchHexes = sw->hexes();
        const page::PaletteChip c = page::paletteChip(pc);
        std::string key = c.text;
        for (const auto& h : c.hexes.value_or(std::vector<std::string>{})) key += h;
        if (key != palChipKey_) {
            palChipKey_ = key;
            chipPal_->set(
                c.text, c.hexes.value_or(std::vector<std::string>{}),
                c.symbol ? std::optional<std::optional<std::string>>(c.symbol) : std::nullopt,
                false, false);
        }
    }
    // The options follow the playing effect and the overlay.
    const std::string optsKey = player.currentName().value_or("") + "|" + (ov ? ov->name : "");
    if (optsKey != lastOptsKey_) {
        lastOptsKey_ = optsKey;
        const auto name = player.currentName();
        const bool has = name && !opts(*name).empty();
        optsB_->setVisible(has);
        ovOptsView_->show(opts(ov ? std::optional<std::string_view>(ov->name) : std::nullopt));
        ovOptsView_->setVisible(!ovOptsView_->isEmpty());
        if (optsView_ != nullptr && name) optsView_->show(opts(*name));
    }
    updateOptsDot();
    if (++multiTicks_ >= 1000 / kTickMs) {
        multiTicks_ = 0;
        syncMultiDevice();
    } else if (syncB_->isEnabled() != player.playing()) {
        syncB_->setEnabled(player.playing());
    }
    updateOverlayControls();
    if (railBtns_.size() >= 5) {
        // The game button tells the game link's state on its value line.
        const GameLink& game = GameLink::shared();
        page::GameRailState gs;
        gs.status = game.statusText();
        gs.simulating = game.simulating();
        gs.connected = game.lolConnected();
        gs.linkOn = GameLink::on();
        const page::GameRail g = page::gameRail(gs);
        RailButton* gameB = railBtns_[3];
        if (gameB->value() != g.value) gameB->setValue(g.value);
        if (gameB->live() != g.live) gameB->setLive(g.live);
        if (gameB->toolTip() != qs(g.tip)) gameB->setToolTip(qs(g.tip));
        // The transform button names the flips and the reverse that are set.
        const Transform& t = owner_.transform;
        const std::string tv = page::transformValue(t.flipH, t.flipV, t.reverse);
        if (railBtns_[0]->value() != tv) railBtns_[0]->setValue(tv);
    }
    updateRail();
    {
        const auto r = player.currentReactive();
        media_->regionTick(r && r->screen);
        media_->gameTick(!((player.playing() || player.overlayOnly()) && !player.idlePaused()),
                         popIndex_ == 3 && popup_ != nullptr && popup_->isVisible());
        media_->updateAutoState();
        media_->refreshApps(false, appsMode_->selected() == 1);
    }
    const bool chipsShown = playing || demoRow_.has_value();
    if (chipRow_->isVisible() != chipsShown) chipRow_->setVisible(chipsShown);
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
    updateMusicHint();
    updateSetFade();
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
    const auto hint = page::musicHint(s, quietSince_);
    if (hint) {
        // Written only when it changed: an idle page redraws nothing.
        const QString text = qs(hint->text);
        if (!musicHintOn_ || musicHintWarn_ != hint->warn) {
            algoL_->color = hint->warn ? systemOrange : tertiaryLabel;
            algoL_->update();
        }
        musicHintOn_ = true;
        musicHintWarn_ = hint->warn;
        if (algoL_->text() != text) algoL_->setText(text);
        if (algoL_->isHidden()) algoL_->show();
    } else if (musicHintOn_) {
        musicHintOn_ = false;
        quietSince_.reset();
        algoL_->color = tertiaryLabel;
        updateInfo();
    }
}

void LightsPage::syncCenterUI() {
    // Effects with a centre show it on the preview, where it can be dragged.
    const EffectList l = list();
    const auto row = demoRow_ ? demoRow_ : l.currentRow();
    const ReactiveEffect* e = row ? l.effect(*row) : nullptr;
    const auto key = e != nullptr ? Centers::key(e->name) : std::nullopt;
    kb_->setCenterKey(key);
    const bool moved = key && Centers::isMoved(*key, owner_.board->id);
    if (centerResetB_->isHidden() == moved) centerResetB_->setVisible(moved);
    if (moved) centerResetB_->raise();
    syncBanner();
}

void LightsPage::syncBanner() {
    // The banner's notices: overlay-only, stopped, or a driver's note.
    if (banner_ == nullptr) return;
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
    if (!banner_->isHidden()) {
        const QSize bs = banner_->sizeHint();
        banner_->setGeometry(kb_->geometry().center().x() - bs.width() / 2,
                             kb_->geometry().center().y() - bs.height() / 2, bs.width(),
                             bs.height());
    }
}

void LightsPage::updateOverlayControls() {
    // Which overlay controls apply to what plays now.
    const auto oc = owner_.looks.overlayControls();
    auto enable = [](QWidget* w, bool on) {
        if (w->isEnabled() != on) w->setEnabled(on);
    };
    enable(overlayPopup_, oc.baseAccepts);
    for (QWidget* w : {static_cast<QWidget*>(ovSpeed_), static_cast<QWidget*>(ovFollowSw_),
                       static_cast<QWidget*>(ovExclSw_)}) {
        enable(w, oc.hasOverlay);
    }
    enable(ovGain_, oc.ownLook);
    enable(ovSatS_, oc.ownLook);
    enable(ovColorSw_, oc.colorEnabled);
    enable(ovColorWell_, oc.colorEnabled);
    const bool tip = oc.tipAlpha > 0;
    if (ovTip_->isHidden() == tip) ovTip_->setVisible(tip);
    const QString only = qs(oc.onlyTitle.empty() ? "预览" : oc.onlyTitle);
    if (ovOnlyB_->text() != only) {
        ovOnlyB_->setText(only);
        ovOnlyB_->updateGeometry();
    }
    // An overlay that brings its own colours has no use for the custom one.
    const auto ov = owner_.player->currentOverlay();
    const bool own = ov && ReactiveEffect::ownsColor(ov->name);
    if (ovColorRow_ != nullptr && ovColorRow_->isHidden() != own) ovColorRow_->setVisible(!own);
}

void LightsPage::updateInfo() {
    const EffectList l = list();
    const auto row = demoRow_ ? demoRow_ : l.currentRow();
    const ReactiveEffect* e = row ? l.effect(*row) : nullptr;
    if (e == nullptr && (!row || (l.clip(*row) == nullptr && l.bar(*row) == nullptr))) {
        nameL_->setText(QStringLiteral("键盘自带灯效"));
        chip_->setText(QStringLiteral("未播放"));
        descL_->setText(QStringLiteral("在左侧选择一个灯效开始播放。"));
        idxL_->setText({});
        nameStar_->setVisible(false);
        centerL_->setVisible(false);
        return;
    }
    const Description d = l.describe(*row);
    nameL_->setText(qs(d.name));
    nameStar_->setVisible(true);
    nameStar_->setOn(l.isFavorite(*row));
    // The chip names the row's group, key-press groups spelled out.
    std::string group = l.groupOf(*row).value_or("");
    for (size_t at = group.find("按键 · "); at != std::string::npos;
         at = group.find("按键 · ", at + std::string("按键反应 · ").size())) {
        group.replace(at, std::string("按键 · ").size(), "按键反应 · ");
    }
    chip_->setText(qs(group));
    if (chip_->isHidden() != group.empty()) chip_->setVisible(!group.empty());
    descL_->setText(qs(d.text));
    // The music or screen hint keeps the line while it shows.
    if (!musicHintOn_) {
        algoL_->setText({});
        algoL_->setVisible(false);
    }
    // Ambient looks with a centre let it be dragged on the preview.
    const bool centre = e != nullptr && e->ambient && Centers::key(e->name).has_value();
    if (centerL_->isHidden() == centre) centerL_->setVisible(centre);
    const auto items = l.allItems();
    const auto it = std::ranges::find(items, *row);
    idxL_->setText(it == items.end() ? QString()
                                     : QString::number(it - items.begin() + 1) +
                                           QStringLiteral(" / ") + QString::number(items.size()));
}

}  // namespace ovik
