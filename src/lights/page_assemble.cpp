// Putting the lights page together: the rail, the card row and the outer
// layout of the sidebar, the header and the preview.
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
#include <QWheelEvent>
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
#include "effects/music_style.h"
#include "effects/option_store.h"
#include "keymapui/keymap_ui.h"
#include "light_show/light_show_store.h"
#include "lights/auto_music.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_cardrow.h"
#include "lights/page_cards.h"
#include "lights/page_controls.h"
#include "lights/page_header.h"
#include "lights/page_impl.h"
#include "lights/page_kbcards.h"
#include "lights/page_layers.h"
#include "lights/page_look.h"
#include "lights/page_media.h"
#include "lights/page_musiccard.h"
#include "lights/page_palette.h"
#include "lights/page_pops.h"
#include "lights/page_preview.h"
#include "lights/page_rows.h"
#include "lights/page_tick.h"
#include "lights/preset_ui.h"
#include "media/game_panel.h"
#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "player/k99_dither.h"
#include "player/mono_filter.h"
#include "showui/show_panel.h"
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

namespace page {

namespace {


}  // namespace
}  // namespace page

void LightsPage::composeCard(SettingsCard* card) {
    if (card == base_->card()) {
        base_->compose(palette_->section());
    } else if (card == overlay_->card()) {
        overlay_->compose();
    } else if (card == music_->card()) {
        music_->compose();
    }
    // What the page set while the card waited reaches the rows it now has.
    overlay_->updateControls();
    updateLookBoxes();
    music_->syncStyle();
}

void LightsPage::assemble() {
    for (SettingsCard* c : {base_->card(), overlay_->card(), music_->card()}) cardRow_->add(c);
    rail_->build(root_);
    buildCatRail();
    restoreFrame();
    hookOwner();
    // The palette section starts as what plays (or what the board is).
    (void)owner_.palette.updatePalette(std::nullopt);

    syncControls();
    column_->rebuildRows(false);
    // The window comes up in the same turn as it is built, from the same
    // stores: the rows just built stand for it.
    rowsFromBuild_ = true;
    QMetaObject::invokeMethod(
        this, [this] { rowsFromBuild_ = false; }, Qt::QueuedConnection);
    applySidebar();
    updateRail();
    updateFileNotes();
    for (SettingsCard* c : cardRow_->cards()) c->scrollToTop();
}

void LightsPage::buildCatRail() {
    column_->rail().build(win_, root_, [this] { toggleSidebar(); });

    // Ctrl+Alt+S folds the sidebar of every page.
    auto* fold = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), win_);
    connect(fold, &QShortcut::activated, this, &LightsPage::toggleSidebar);
}

void LightsPage::restoreFrame() {
    // The saved frame, or the first-launch size, centred.
    const auto saved = platform::settings().text("OvikLights." + owner_.board->id);
    bool restored = false;
    if (saved) {
        const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(*saved));
        restored = !bytes.isEmpty() && win_->restoreGeometry(bytes);
    }
    if (!restored) {
        win_->resize(1315, 760);
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect avail = s->availableGeometry();
            win_->move(avail.center() - QPoint(1315 / 2, 760 / 2));
        }
    }
    if (win_->height() < 700) win_->resize(win_->width(), 700);
}

void LightsPage::hookOwner() {
    // The controller refreshes the page through these; they do nothing once
    // the page is gone.
    QPointer<QWidget> alive(win_);
    owner_.hooks.rebuildRows = [this, alive](bool keep) {
        if (alive) column_->rebuildRows(keep);
    };
    owner_.hooks.syncLookSliders = [this, alive] {
        if (alive) syncControls();
    };
    owner_.hooks.refreshOptViews = [this, alive] {
        if (!alive) return;
        options_->refresh();
        overlay_->refreshOptions();
    };
    owner_.hooks.syncBgControls = [this, alive](const std::optional<std::string>&) {
        if (alive) syncControls();
    };
    owner_.hooks.selectOverlayItem = [this, alive](const std::optional<std::string>& name) {
        if (!alive) return;
        overlay_->selectItem(name);
    };
    owner_.hooks.pageVisible = [alive] { return alive && alive->isVisible(); };
    owner_.hooks.showPalette = [this, alive](const PaletteBinding::PaletteView& v) {
        if (alive) showPalette(v);
    };
}

// ------------------------------------------------------------------ layout

void LightsPage::layoutPage() {
    if (root_ == nullptr || !rail_->built()) return;
    const int W = root_->width(), H = root_->height();
    const bool collapsed = sidebarCollapsed();
    const int side = collapsed ? 70 : 264;
    const int guideR = 264;

    const int edgeR = side + 1;

    QWidget* verL = header_->versionLine();
    const QSize verS = verL->sizeHint();
    verL->setGeometry(16, H - 9 - verS.height(), guideR - 32, verS.height());
    column_->place(H, side, guideR, verL->y() - 4);

    header_->placeTop(W, side, collapsed, edgeR);
    column_->rail().place(collapsed, side, H);

    // Rail box, then the preview between the column and the rail.
    KeyboardView* kb = preview_->keyboard();
    const QSize railS = rail_->sizeHint();
    const int railW = 68;
    const int railL = W - 14 - railW;
    const int guideL = edgeR, guideRight = railL - 4;
    const int guideW = guideRight - guideL;
    double kbW = std::min<double>(guideW - 64, 1400);
    // The status chips float over the preview's top edge: the keys start
    // below them, so that no chip covers the top row.
    const int chipH = preview_->chipHeight();
    const auto insetFor = [chipH](double w) {
        return std::max(0.0, std::ceil(11 + chipH + 4 - 1 - 0.03 * w));
    };
    const double fullW = kbW;
    double inset = 0, kbH = 0;
    // The header row under the preview is as tall as its wrapped lines need
    // at the width the preview leaves it; a taller one takes its room from
    // the preview.
    int hrH = header_->row()->sizeHint().height();
    for (int pass = 0; pass < 2; ++pass) {
        kbW = fullW;
        inset = insetFor(kbW);
        kbH = kbW * 0.4 + inset;
        // The preview gives way before the card row drops below its 224 points.
        const double maxH = std::min<double>(H - 451, H - 12 - 224 - 12 - 1 - 12 - hrH - 24 - 77);
        if (kbH > maxH) {
            kbH = std::max(0.0, maxH);
            // A narrower plate needs a little more room above its keys.
            inset = insetFor((kbH - inset) / 0.4);
            kbW = std::max(0.0, (kbH - inset) / 0.4);
        }
        if (!header_->row()->hasHeightForWidth()) break;
        const int rowW = std::max(560, static_cast<int>(kbW) - 8);
        const int need = header_->row()->heightForWidth(rowW);
        if (need <= hrH) break;
        hrH = need;
    }
    if (kb->topInset() != inset) kb->setTopInset(inset);
    int kbX = static_cast<int>(guideL + (guideW - kbW) / 2);
    kbX = std::max(kbX, edgeR + 32);
    const int kbY = 47 + 30;
    kb->setGeometry(kbX, kbY, static_cast<int>(kbW), static_cast<int>(kbH));
    const int railY = std::max(47 + 14, kb->geometry().center().y() - railS.height() / 2);
    rail_->place(QRect(railL, railY, railW, railS.height()));

    const int hrTop = kb->geometry().bottom() + 1 + 24;
    const int hrW = std::max(560, kb->width() - 8);
    header_->row()->setGeometry(kbX + 4, hrTop, hrW, hrH);
    const int divTop = hrTop + hrH + 12;
    preview_->placeDivider(edgeR, divTop, railL - 12 - edgeR);
    const int scrollTop = divTop + 1 + 12;
    cardRow_->place(QRect(edgeR, scrollTop, railL - 12 - edgeR, std::max(224, H - 12 - scrollTop)));

    preview_->placeOverlays(kbX, kbY);

    cardRow_->fitHeights();
    pops_->place(railL, H);
    cardRow_->updateFade();
}

}  // namespace ovik
