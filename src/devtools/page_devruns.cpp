// Developer runs on the effect table: folding a group and clicking a row by
// name, reporting what the list did.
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
#include "lights/page_controls.h"
#include "lights/page_impl.h"
#include "lights/page_kbcards.h"
#include "lights/page_look.h"
#include "lights/page_media.h"
#include "lights/page_rows.h"
#include "lights/page_tick.h"
#include "lights/preset_ui.h"
#include "media/game_panel.h"
#include "platform/clock.h"
#include "platform/main_queue.h"
#include "platform/ovik_run.h"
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

// ------------------------------------------------------------------ developer runs

void LightsPage::debugCollapse(const std::string& group,
                               const std::function<void(const std::string&)>& out) {
    // Off screen at a fixed size, refreshing as a shown page does.
    win_->setAttribute(Qt::WA_DontShowOnScreen, true);
    win_->resize(1400, 800);
    if (!win_->isVisible()) win_->show();
    layoutPage();
    const char* expand = std::getenv("DBG_EXPAND");
    collapsed_.clear();
    if (expand != nullptr && std::string_view(expand) == "1") collapsed_.insert(group);
    {
        const QSignalBlocker quiet(search_);
        search_->clear();
    }
    rebuildRows(false);
    timer_->stop();
    timer_->start();
    if (const char* play = std::getenv("DBG_PLAY")) {
        for (const auto& e : LightsCatalog::allReactives()) {
            if (e.name != play) continue;
            snapping_ = true;
            owner_.player->play(e);
            rebuildRows(false);
            snapping_ = false;
            break;
        }
    }
    const auto hit = std::ranges::find(rows_, Row::header(group));
    if (hit == rows_.end()) {
        out("没有组 " + group);
        return;
    }
    const int i = static_cast<int>(hit - rows_.begin());
    const int last = static_cast<int>(rows_.size()) - 1;
    table_->scrollToItem(table_->item(std::min(i + 8, last)));
    QPointer<LightsPage> weak(this);
    auto line = [weak, out](const std::string& label) {
        if (!weak) return;
        out(label + " y=" + std::to_string(weak->table_->verticalScrollBar()->value()) + " sel=" +
            std::to_string(weak->selectedRow()) + " rows=" + std::to_string(weak->rows_.size()));
    };
    line("点之前");
    // A header is never selected: the click opens or closes its group on
    // the next turn of the event loop.
    QTimer::singleShot(0, this, [weak, group] {
        if (weak) weak->toggleGroup(group);
    });
    for (int k = 1; k <= 10; ++k) {
        QTimer::singleShot(k * 100, this,
                           [line, k] { line("+" + std::to_string(k * 100) + "ms"); });
    }
}

void LightsPage::debugClick(const std::string& name,
                            const std::function<void(const std::string&)>& out) {
    {
        const QSignalBlocker quiet(search_);
        search_->clear();
    }
    collapsed_.clear();
    rebuildRows(false);
    std::optional<int> at;
    for (size_t c = 0; c < owner_.clips.effects.size(); ++c) {
        if (owner_.clips.effects[c]->name != name) continue;
        const Row want{Row::Kind::gif, {}, static_cast<int64_t>(c)};
        if (const auto hit = std::ranges::find(rows_, want); hit != rows_.end()) {
            at = static_cast<int>(hit - rows_.begin());
        }
        break;
    }
    if (!at) {
        out("找不到行 " + name);
        return;
    }
    table_->clearSelection();
    table_->setCurrentRow(*at);
    tableSelected(*at);
    const auto clip = owner_.player->current();
    out("选中后 selectedRow=" + std::to_string(selectedRow()) + " want=" + std::to_string(*at) +
        " playing=" + (owner_.player->playing() ? "true" : "false") +
        " current=" + (clip ? clip->name : std::string("nil")));
}

}  // namespace ovik
