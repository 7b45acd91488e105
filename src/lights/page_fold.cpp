// The effect table's motion: a group folding open or shut with its chevron
// turning, and the list fading in after a filter change.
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

#include "boards/centers.h"
#include "boards/game_eco.h"
#include "boards/key_activity.h"
#include "boards/key_map.h"
#include "effects/ambient_groups.h"
#include "effects/custom_colors.h"
#include "effects/effect_families.h"
#include "effects/music_style.h"
#include "effects/option_store.h"
#include "lights/auto_music.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_cards.h"
#include "lights/page_column.h"
#include "lights/page_controls.h"
#include "lights/page_impl.h"
#include "lights/page_kbcards.h"
#include "lights/page_look.h"
#include "lights/page_media.h"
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

// ------------------------------------------------------------------ list motion

namespace {

constexpr double kFoldTurnSecs = 0.25;  // the chevron's quarter turn
constexpr double kFoldRowSecs = 0.22;   // the group's rows fading in or out
constexpr double kListFadeSecs = 0.18;  // the list after a filter change

// The chevron's ease: quick start, long soft landing.
double turnEase(double p) {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(p, 0.0, 1.0));
}

}  // namespace

double LightsPage::clockNow() const {
    return (clock_ != nullptr ? *clock_ : platform::Clock::system()).now();
}

bool EffectColumn::listMotion() const {
    if (motionOverride_) return *motionOverride_;
    if (snapping() || win_ == nullptr || !win_->isVisible()) return false;
    if (win_->testAttribute(Qt::WA_DontShowOnScreen)) return false;
    return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

void EffectColumn::startMotion() {
    if (!motionTimer_->isActive()) motionTimer_->start();
}

int EffectColumn::selectedRow() const {
    const auto sel = table_->selectedItems();
    return sel.isEmpty() ? -1 : table_->row(sel.front());
}

std::optional<EffectColumn::FoldState> EffectColumn::foldState() const {
    if (!fold_) return std::nullopt;
    const double t = host_.now() - fold_->start;
    FoldState f;
    f.title = fold_->title;
    f.closing = fold_->closing;
    const double rows = std::clamp(t / kFoldRowSecs, 0.0, 1.0);
    f.alpha = fold_->closing ? 1 - rows : rows;
    const double turn = turnEase(t / kFoldTurnSecs) * 90;
    f.turn = fold_->closing ? turn : 90 - turn;
    return f;
}

void EffectColumn::foldRows(const std::string& title) {
    if (fold_) finishFold();
    if (!listMotion()) {
        rebuildRows(true);
        return;
    }
    const auto hit = std::ranges::find(rows_, Row::header(title));
    if (hit == rows_.end()) return;
    const int h = static_cast<int>(hit - rows_.begin());
    const bool closing = collapsed_.count(title) > 0;
    setSnapping(true);
    Fold f{title, closing, host_.now(), h + 1, 0};
    if (closing) {
        // The rows stay while they fade out; the rebuild at the end drops
        // them. A selection among them goes at once (playback goes on).
        while (h + 1 + f.count < static_cast<int>(rows_.size()) &&
               rows_[static_cast<size_t>(h + 1 + f.count)].kind != Row::Kind::header) {
            ++f.count;
        }
        const int sel = selectedRow();
        if (sel > h && sel <= h + f.count) table_->clearSelection();
    } else {
        // The rows come in at once, transparent, and fade in; the playing
        // one is selected right away.
        rebuildRows(true);
        while (h + 1 + f.count < static_cast<int>(rows_.size()) &&
               rows_[static_cast<size_t>(h + 1 + f.count)].kind != Row::Kind::header) {
            ++f.count;
        }
    }
    fold_ = f;
    stepMotion();
    startMotion();
}

void EffectColumn::finishFold() {
    if (!fold_) return;
    fold_.reset();
    // The rebuild redraws the header with its new chevron, drops the rows of
    // a closed group and selects the playing row when it shows.
    rebuildRows(true);
    setSnapping(false);
}

void EffectColumn::stepMotion() {
    const double now = host_.now();
    if (fold_) {
        const auto f = foldState();
        const int h = fold_->first - 1;
        if (QListWidgetItem* head = table_->item(h);
            head != nullptr && rows_[static_cast<size_t>(h)] == Row::header(fold_->title)) {
            head->setData(kTurn, f->turn);
        }
        for (int i = fold_->first; i < fold_->first + fold_->count; ++i) {
            if (QListWidgetItem* item = table_->item(i)) item->setData(kAlpha, f->alpha);
        }
        if (now - fold_->start >= std::max(kFoldTurnSecs, kFoldRowSecs)) finishFold();
    }
    if (listFadeStart_) {
        listFade_ = std::clamp((now - *listFadeStart_) / kListFadeSecs, 0.0, 1.0);
        if (listFade_ >= 1) {
            listFadeStart_.reset();
            table_->setProperty(kListFadeProperty, QVariant());
        } else {
            table_->setProperty(kListFadeProperty, listFade_);
        }
        table_->viewport()->update();
    }
    if (!fold_ && !listFadeStart_) motionTimer_->stop();
}

}  // namespace ovik
