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
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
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

LightsPage::~LightsPage() {
    if (timer_ != nullptr) timer_->stop();
    // The thumbnail worker stops; the one thumbnail it may be drawing is
    // waited for (a fraction of a millisecond) so that it never reads a
    // catalogue the program is tearing down behind it.
    regions_.column->thumbs().stop();
    regions_.options->drop();
    if (regions_.pops->isOpen()) closePopup();
    delete win_;
    // The pop-over pages' views belong to no window while closed.
    regions_.pops.reset();
}

bool LightsPage::sidebarCollapsed() {
    if (platform::OvikRun::snapshot()) {
        if (const char* v = std::getenv("SNAP_SIDEBAR")) return std::string(v) == "0";
    }
    return platform::settings().boolean("lights.sidebarCollapsed", false);
}

bool LightsPage::refreshing() const {
    return timer_ != nullptr && timer_->isActive();
}

void LightsPage::show() {
    prepareToShow(true);
    win_->show();
    win_->raise();
    win_->activateWindow();
    holdNoFocus();
    if (!ctx_.snapping) timer_->start();
    tick();
    regions_.cardRow->queueTurn();
}

void LightsPage::holdNoFocus() {
    // No control has the keyboard when the page comes up: the window keeps
    // the focus itself (it swallows what it is sent), so keys typed on the
    // lit keyboard light it rather than filling the search field.
    if (QWidget* f = win_->focusWidget(); f != nullptr && f != win_) f->clearFocus();
    win_->setFocus(Qt::OtherFocusReason);
}

void LightsPage::showInBackground(bool offscreen) {
    if (offscreen) win_->setAttribute(Qt::WA_DontShowOnScreen, true);
    prepareToShow(false);
    win_->show();
    holdNoFocus();
    timer_->start();
    tick();
}

void LightsPage::prepareToShow(bool forward) {
    // A page coming up takes the recents afresh.
    if (!win_->isVisible()) regions_.column->forgetRecents();
    // What the link knows already (it never asks the device for it); each
    // refresh follows it from here on.
    regions_.header->setOnline(owner_.player->connected());
    refresh_->syncMultiDevice();
    refresh_->updateFileNotes();
    syncControls();
    switch (rows_) {
        case Rows::asShown:
            regions_.column->rebuildRows(forward);
            break;
        case Rows::fromBuild:
            rows_ = Rows::asShown;
            break;
        case Rows::waiting:
        case Rows::afterPicture:
        case Rows::queued:
            if (!forward) {
                fillWaitingRows();
            } else if (rows_ == Rows::waiting) {
                // The window's first picture and the last card start their
                // turn (queueRows).
                rows_ = Rows::afterPicture;
            }
            break;
    }
}

void LightsPage::dismiss(bool hideWindow) {
    if (regions_.pops->isOpen()) closePopup();
    if (hideWindow) win_->hide();
}

void LightsPage::holdStill() {
    ctx_.snapping = true;
    timer_->stop();
}

void LightsPage::showDemoRow(const page::Row& row) {
    ctx_.demoRow = row;
    page::EffectColumn& column = *regions_.column;
    column.rebuildRows(false);
    const auto& rows = column.rows();
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r] == *ctx_.demoRow) column.table()->setCurrentRow(static_cast<int>(r));
    }
    updateInfo();
}

int LightsPage::cardCount() const {
    return static_cast<int>(regions_.cardRow->cards().size());
}

int LightsPage::pendingCardCount() const {
    return regions_.cardRow->pendingCount();
}

void LightsPage::buildPendingCards() {
    fillWaitingRows();
    regions_.cardRow->buildPending();
}

void LightsPage::queueRows() {
    // Called as the window's first picture is drawn and as the last waiting
    // card is built: the list comes once both have happened, so that its
    // turn and the repaint after it share no pass with a card's turn.
    if (rows_ != Rows::afterPicture || regions_.cardRow->pendingCount() > 0) return;
    rows_ = Rows::queued;
    // A timer, not a posted call: the loop delivers a picture and the calls
    // posted meanwhile in one pass, while a timer's turn comes after it,
    // with input and the other timers between the two.
    QTimer::singleShot(1, this, [this] { fillWaitingRows(); });
}

void LightsPage::fillWaitingRows() {
    if (!rowsHeld()) {
        if (rowsOwed_) regions_.column->rebuildRows(true);
        return;
    }
    rows_ = Rows::asShown;
    regions_.column->rebuildRows(false);
}

void LightsPage::payOwedRows() {
    // Rows held for the window's first picture read the stores as they are
    // when they come.
    if (std::exchange(rowsOwed_, false) && !rowsHeld()) regions_.column->rebuildRows(true);
}

void LightsPage::tick() {
    // A page whose window went away stops refreshing; it starts again the
    // next time it is shown.
    if (!ctx_.snapping && !win_->isVisible()) {
        timer_->stop();
        return;
    }
    refresh_->tick();
}

void LightsPage::updateInfo() {
    refresh_->updateInfo();
}

}  // namespace ovik
