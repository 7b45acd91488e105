// The lights page's sidebar, its pop-over pages, the effect options
// pop-over, the rail's states and revealing a card.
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
#include <QPointer>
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
#include <functional>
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

namespace {

// Watches a pop-over page's window. A press on the rail button that opened
// it closes it and goes no further, so that the same click does not open it
// again; closed by the window system (a click elsewhere), it lets the page
// know.
class PopWatch final : public QObject {
  public:
    PopWatch(QWidget* box, QWidget* anchor, std::function<void()> hidden)
        : QObject(box), box_(box), anchor_(anchor), hidden_(std::move(hidden)) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != box_) return false;
        if (e->type() == QEvent::MouseButtonPress && anchor_ != nullptr) {
            const auto* m = static_cast<QMouseEvent*>(e);
            const QRect a(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
            if (!box_->rect().contains(m->position().toPoint()) &&
                a.contains(m->globalPosition().toPoint())) {
                box_->setAttribute(Qt::WA_NoMouseReplay);
            }
        }
        if (e->type() == QEvent::Hide && hidden_) hidden_();
        return false;
    }

  private:
    QWidget* box_;
    QPointer<QWidget> anchor_;
    std::function<void()> hidden_;
};

}  // namespace

// ------------------------------------------------------------------ sidebar, pop-overs

void LightsPage::applySidebar() {
    const bool collapsed = sidebarCollapsed();
    for (QWidget* w : {static_cast<QWidget*>(search_), tabBox_, static_cast<QWidget*>(table_),
                       static_cast<QWidget*>(verL_)}) {
        w->setVisible(!collapsed);
    }
    for (QWidget* w : sideViews_) w->setVisible(!collapsed);
    catRail_->setVisible(collapsed);
    if (!collapsed && catPop_) catPop_->close();
    updateCatRail();
    sideToggle_->setToolTip(collapsed ? QStringLiteral("展开灯效列表（Ctrl+Alt+S）")
                                      : QStringLiteral("收起灯效列表（Ctrl+Alt+S）"));
    layoutPage();
}

void LightsPage::toggleSidebar() {
    platform::settings().set("lights.sidebarCollapsed", !sidebarCollapsed());
    for (const auto& l : Lights::all()) {
        if (l->page) l->page->applySidebar();
    }
}

void LightsPage::openPop(int index) {
    if (index == 1) return revealCard(ovCard_);
    if (index == 2) {
        platform::settings().set("lights.seenMusicTab", true);
        media_->refreshApps(true, appsMode_->selected() == 1);
        media_->updateAutoState();
        return revealCard(musicCard_);
    }
    if (index < 0 || index >= static_cast<int>(popGroups_.size()) || index == 1 || index == 2)
        return;
    if (popup_ != nullptr && popIndex_ == index && popup_->isVisible()) {
        closePopup();
        return;
    }
    if (popup_ != nullptr) closePopup();
    static const char* titles[] = {"变换", "按键叠加", "音乐", "游戏联动", "更多"};
    // The game panel is made the first time its page opens; its sections
    // then stay with the page like the other pages' views.
    if (index == 3 && popGroups_[3].empty()) popGroups_[3] = media_->gamePanel().sections();
    auto* box = new Box(Box::Kind::section, snapping_ ? root_ : nullptr);
    if (!snapping_) {
        box->setWindowFlags(Qt::Popup);
        box->installEventFilter(
            new PopWatch(box, railBtns_[static_cast<size_t>(index)], [this, box] {
                if (popup_ == box) closePopup();
            }));
    }
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* doc = new FlippedView;
    auto* l = new QVBoxLayout(doc);
    l->setContentsMargins(12, 14, 12, 12);
    l->setSpacing(12);
    l->addWidget(rows::lbl(QString::fromUtf8(titles[index]), label, 14, QFont::Bold));
    for (QWidget* v : popGroups_[static_cast<size_t>(index)]) {
        v->setFixedWidth(336);
        l->addWidget(v);
        v->setVisible(!v->property("ovikHidden").toBool());
    }
    l->addStretch(1);
    scroll->setWidget(doc);
    doc->setAutoFillBackground(false);
    outer->addWidget(scroll);
    box->setFixedWidth(360);
    // As tall as its page, within the window.
    popWant_ = doc->sizeHint().height() + 2;
    box->setFixedHeight(std::min(popWant_, std::max(200, root_->height() - 80)));
    // A page taller than the box scrolls: its views make room for the bar.
    if (popWant_ > box->height()) {
        const int bar = scroll->verticalScrollBar()->sizeHint().width();
        for (QWidget* v : popGroups_[static_cast<size_t>(index)]) v->setFixedWidth(336 - bar);
    }
    popup_ = box;
    popIndex_ = index;
    if (index == 3) media_->gameOpened();
    if (snapping_) {
        layoutPage();
        box->raise();
        box->show();
    } else {
        QWidget* anchor = railBtns_[static_cast<size_t>(index)];
        box->move(anchor->mapToGlobal(QPoint(-box->width() - 8, 0)));
        box->show();
    }
    // The rail marks the page that is now shown.
    updateRail();
}

// The options button's dot and tip say when the playing effect's own options
// differ from their defaults.
void LightsPage::updateOptsDot() {
    bool changed = false;
    if (const auto name = owner_.player->currentName(); name && !optsB_->isHidden()) {
        OptsModel m;
        m.prefix = owner_.board->prefix;
        m.show(opts(*name));
        changed = !m.list().empty() && m.changed();
    }
    optsB_->setDot(changed);
    const QString tip = qs(page::optsTip(changed));
    if (optsB_->toolTip() != tip) optsB_->setToolTip(tip);
}

void LightsPage::openOpts() {
    const auto name = owner_.player->currentName();
    if (optsBox_ != nullptr) {
        const bool wasOpen = optsBox_->isVisible();
        // The panel belongs to the page, not to the pop-over that showed it.
        if (optsView_ != nullptr) optsView_->setParent(nullptr);
        delete optsBox_.data();
        if (wasOpen) return;
    }
    if (!name || opts(*name).empty()) return;
    if (optsView_ == nullptr) {
        optsView_ = new OptsView;
        optsView_->setPrefix(owner_.board->prefix);
        optsView_->setMono(owner_.board->mono);
        optsView_->grouped = true;
        optsView_->onChange = [this](const std::string& key, const std::string& value) {
            owner_.sync.optionChanged(key, value);
            ovOptsView_->refresh();
            updateOptsDot();
        };
    }
    optsView_->show(opts(*name));
    auto* box = new Box(Box::Kind::section, snapping_ ? root_ : nullptr);
    if (!snapping_) box->setWindowFlags(Qt::Popup);
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* doc = new FlippedView;
    auto* l = new QVBoxLayout(doc);
    l->setContentsMargins(16, 14, 16, 16);
    l->setSpacing(14);
    l->addWidget(rows::lbl(QStringLiteral("灯效参数"), label, 14, QFont::Bold));
    l->addWidget(optsView_);
    optsView_->setFixedWidth(288);
    l->addStretch(1);
    scroll->setWidget(doc);
    doc->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    box->setFixedWidth(320);
    box->setFixedHeight(std::clamp(doc->sizeHint().height() + 2, 80, 560));
    if (snapping_) {
        box->move(optsB_->mapTo(root_, QPoint(optsB_->width() - 320, -box->height() - 8)));
        box->raise();
        box->show();
    } else {
        box->move(optsB_->mapToGlobal(QPoint(optsB_->width() - 320, optsB_->height() + 6)));
        box->show();
    }
    optsBox_ = box;
}

void LightsPage::closePopup() {
    // Let go first: hiding the box below must not come back here.
    QWidget* box = std::exchange(popup_, nullptr);
    const int index = std::exchange(popIndex_, -1);
    // The page's views outlive the pop-over that showed them.
    if (index >= 0 && static_cast<size_t>(index) < popGroups_.size()) {
        for (QWidget* v : popGroups_[static_cast<size_t>(index)]) {
            v->hide();
            v->setParent(nullptr);
        }
    }
    if (box != nullptr) {
        box->hide();
        box->deleteLater();
    }
    updateRail();
}

void LightsPage::updateRail() {
    // The rail shows which pop-over page is open.
    for (size_t i = 0; i < railBtns_.size(); ++i) {
        const bool on =
            static_cast<int>(i) == popIndex_ && popup_ != nullptr && popup_->isVisible();
        if (railBtns_[i]->on() != on) railBtns_[i]->setOn(on);
    }
    // The game page is marked until it was first opened; read again only
    // once the settings were written.
    const uint64_t gen = platform::settings().generation();
    if (railBtns_.size() > 3 && gen != railGen_) {
        railGen_ = gen;
        const auto& since = Theme::featureSince();
        const auto it = since.find("游戏联动");
        static platform::SettingsCached<bool> seen(
            [](const platform::Settings& s) { return s.boolean("lights.seenGameTab", false); });
        const bool red = it != since.end() && Theme::isNewVersion(it->second) && !seen.get();
        if (railBtns_[3]->redDot() != red) railBtns_[3]->setRedDot(red);
    }
}

void LightsPage::revealCard(QWidget* card) {
    if (card == nullptr) return;
    // A card shown is a card with its rows.
    if (auto* c = qobject_cast<SettingsCard*>(card)) buildCard(c);
    auto* bar = setScroll_->horizontalScrollBar();
    const int to = std::clamp(card->x() - 32, 0, bar->maximum());
    // A snapshot shows the card at once.
    if (snapping_) return bar->setValue(to);
    auto* anim = new QPropertyAnimation(bar, "value", this);
    anim->setDuration(250);
    anim->setEndValue(to);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace ovik
