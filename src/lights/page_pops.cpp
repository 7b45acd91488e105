// The lights page's sidebar, its pop-over pages, the effect options
// pop-over, the rail's states and revealing a card.
#include "lights/page_pops.h"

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
#include "lights/page_rows.h"
#include "lights/page_tick.h"
#include "lights/preset_ui.h"
#include "media/game_panel.h"
#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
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
    regions_.header->versionLine()->setVisible(!collapsed);
    regions_.column->applySidebar(collapsed);
    layoutPage();
}

namespace page {

void PopOvers::open(int index, QWidget* from) {
    if (index < 0 || index >= static_cast<int>(pages_.size()) || index == 1 || index == 2) return;
    QWidget* anchor = from != nullptr ? from : page_.regions.rail->button(index);
    // Open from the same control: the click closes it. Open for another
    // page or from another control: it moves there.
    if (box_ != nullptr && index_ == index && anchor_ == anchor && box_->isVisible()) {
        close();
        return;
    }
    if (box_ != nullptr) close();
    static const char* titles[] = {"变换", "按键叠加", "音乐", "游戏联动", "更多"};
    // The game panel is made the first time its page opens; its sections
    // then stay with the page like the other pages' views.
    if (index == 3 && pages_[3].empty()) pages_[3] = page_.regions.media->gamePanel().sections();
    auto* box = new Box(Box::Kind::section, page_.snapping ? page_.root : nullptr);
    if (!page_.snapping) {
        box->setWindowFlags(Qt::Popup);
        box->installEventFilter(new PopWatch(box, anchor, [this, box] {
            if (box_ == box) close();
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
    l->addSpacing(10);
    const auto& views = pages_[static_cast<size_t>(index)];
    // A page of one card shows its title once: the page's stands for the
    // card's own header.
    if (views.size() == 1) {
        if (auto* card = qobject_cast<Box*>(views.front());
            card != nullptr && card->kind() == Box::Kind::section && card->layout() != nullptr &&
            card->layout()->count() > 1) {
            if (QWidget* head = card->layout()->itemAt(0)->widget()) head->hide();
        }
    }
    for (QWidget* v : views) {
        v->setFixedWidth(336);
        l->addWidget(v);
        v->setVisible(!v->property("ovikHidden").toBool());
    }
    l->addStretch(1);
    scroll->setWidget(doc);
    doc->setAutoFillBackground(false);
    outer->addWidget(scroll);
    box->setFixedWidth(kPopW);
    // As tall as its page up to its largest height, and never taller than
    // the screen it opens on: a taller page scrolls.
    want_ = doc->sizeHint().height() + 2;
    const QRect screen = !page_.snapping && anchor != nullptr && anchor->screen() != nullptr
                             ? anchor->screen()->availableGeometry()
                             : QRect();
    int high = std::min(want_, kPopMaxH);
    if (screen.isValid()) high = std::min(high, screen.height() - 2 * kScreenMargin);
    box->setFixedHeight(high);
    // A page taller than the box scrolls: its views make room for the bar.
    if (want_ > box->height()) {
        const int bar = scroll->verticalScrollBar()->sizeHint().width();
        for (QWidget* v : pages_[static_cast<size_t>(index)]) v->setFixedWidth(336 - bar);
    }
    box_ = box;
    index_ = index;
    anchor_ = anchor;
    if (index == 3) page_.regions.media->gameOpened();
    if (page_.snapping) {
        page_.layout();
        box->raise();
        box->show();
    } else {
        // Under a chip, centred on it (above it when the screen has no room
        // below); beside a rail button, level with its top. Inside the
        // screen either way.
        QPoint at = anchor->mapToGlobal(QPoint(-box->width() - 8, 0));
        const QRect a(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        if (from != nullptr) {
            at = QPoint(a.center().x() - box->width() / 2, a.bottom() + 1 + kAnchorGap);
            if (screen.isValid() && at.y() + box->height() > screen.bottom() + 1 - kScreenMargin &&
                a.top() - kAnchorGap - box->height() >= screen.top() + kScreenMargin) {
                at.setY(a.top() - kAnchorGap - box->height());
            }
        }
        if (screen.isValid()) {
            const QRect room = screen.adjusted(kScreenMargin, kScreenMargin, -kScreenMargin,
                                               -kScreenMargin);
            at.setX(std::clamp(at.x(), room.left(),
                               std::max(room.left(), room.right() + 1 - box->width())));
            at.setY(std::clamp(at.y(), room.top(),
                               std::max(room.top(), room.bottom() + 1 - box->height())));
        }
        box->move(at);
        box->show();
    }
    // The rail marks the page that is now shown.
    page_.updateRail();
}

void PopOvers::close() {
    // Let go first: hiding the box below must not come back here.
    QWidget* box = std::exchange(box_, nullptr);
    const int index = std::exchange(index_, -1);
    anchor_ = nullptr;
    // The page's views outlive the pop-over that showed them.
    if (index >= 0 && static_cast<size_t>(index) < pages_.size()) {
        for (QWidget* v : pages_[static_cast<size_t>(index)]) {
            v->hide();
            v->setParent(nullptr);
        }
    }
    if (box != nullptr) {
        box->hide();
        box->deleteLater();
    }
    page_.updateRail();
}

int PopOvers::shownIndex() const {
    return box_ != nullptr && box_->isVisible() ? index_ : -1;
}

PopOvers::PopOvers(PageContext& page) : page_(page) {}

PopOvers::~PopOvers() {
    // The pop-over pages' views belong to no window while closed.
    for (auto& group : pages_) {
        for (QWidget* v : group) delete v;
    }
}

void PopOvers::setPages(std::vector<std::vector<QWidget*>> pages) {
    pages_ = std::move(pages);
}

void PopOvers::place(int railL, int H) {
    if (box_ != nullptr && box_->parentWidget() == page_.root) {
        box_->setFixedHeight(std::min({want_, kPopMaxH, std::max(200, H - 47 - 14 - 12)}));
        box_->move(railL - box_->width() - 8, 47 + 14);
    }
}

OptionsPop::OptionsPop(PageContext& page, Lights& owner) : page_(page), owner_(owner) {}

void OptionsPop::drop() {
    // The effect options panel is the page's; a pop-over that shows it lets
    // it go first.
    if (box_ != nullptr && view_ != nullptr) view_->setParent(nullptr);
    delete box_.data();
    delete view_;
    view_ = nullptr;
}

void OptionsPop::show(const std::string& name) {
    if (view_ != nullptr) view_->show(opts(name));
}

void OptionsPop::refresh() {
    if (view_ != nullptr) view_->refresh();
}

// The options button's dot and tip say when the playing effect's own options
// differ from their defaults.
void OptionsPop::updateDot() {
    PillButton* optsB = page_.regions.header->optionsButton();
    bool changed = false;
    if (const auto name = owner_.player->currentName(); name && !optsB->isHidden()) {
        OptsModel m;
        m.prefix = owner_.board->prefix;
        m.show(opts(*name));
        changed = !m.list().empty() && m.changed();
    }
    optsB->setDot(changed);
    const QString tip = qs(page::optsTip(changed));
    if (optsB->toolTip() != tip) optsB->setToolTip(tip);
}

void OptionsPop::open() {
    PillButton* optsB = page_.regions.header->optionsButton();
    const auto name = owner_.player->currentName();
    if (box_ != nullptr) {
        const bool wasOpen = box_->isVisible();
        // The panel belongs to the page, not to the pop-over that showed it.
        if (view_ != nullptr) view_->setParent(nullptr);
        delete box_.data();
        if (wasOpen) return;
    }
    if (!name || opts(*name).empty()) return;
    if (view_ == nullptr) {
        view_ = new OptsView;
        view_->setPrefix(owner_.board->prefix);
        view_->setMono(owner_.board->mono);
        view_->grouped = true;
        view_->onChange = [this](const std::string& key, const std::string& value) {
            owner_.sync.optionChanged(key, value);
            page_.regions.overlay->refreshOptions();
            updateDot();
        };
    }
    view_->show(opts(*name));
    auto* box = new Box(Box::Kind::section, page_.snapping ? page_.root : nullptr);
    if (!page_.snapping) box->setWindowFlags(Qt::Popup);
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
    l->addWidget(view_);
    view_->setFixedWidth(288);
    l->addStretch(1);
    scroll->setWidget(doc);
    doc->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    box->setFixedWidth(320);
    box->setFixedHeight(std::clamp(doc->sizeHint().height() + 2, 80, 560));
    if (page_.snapping) {
        box->move(optsB->mapTo(page_.root, QPoint(optsB->width() - 320, -box->height() - 8)));
        box->raise();
        box->show();
    } else {
        box->move(optsB->mapToGlobal(QPoint(optsB->width() - 320, optsB->height() + 6)));
        box->show();
    }
    box_ = box;
}

Rail::Rail(PageContext& page, Lights& owner) : page_(page), owner_(owner) {}

void Rail::update(int openIndex) {
    // The rail shows which pop-over page is open.
    for (size_t i = 0; i < btns_.size(); ++i) {
        const bool on = static_cast<int>(i) == openIndex;
        if (btns_[i]->on() != on) btns_[i]->setOn(on);
    }
    // The game page is marked until it was first opened; read again only
    // once the settings were written.
    const uint64_t gen = platform::settings().generation();
    if (btns_.size() > 3 && gen != gen_) {
        gen_ = gen;
        const auto& since = Theme::featureSince();
        const auto it = since.find("游戏联动");
        static platform::SettingsCached<bool> seen(
            [](const platform::Settings& s) { return s.boolean("lights.seenGameTab", false); });
        const bool red = it != since.end() && Theme::isNewVersion(it->second) && !seen.get();
        if (btns_[3]->redDot() != red) btns_[3]->setRedDot(red);
    }
}

void Rail::build(QWidget* root) {
    // Right-hand rail: three pop-over pages, then the tools.
    box_ = new Box(Box::Kind::rail, root);
    auto* rl = new QVBoxLayout(box_);
    rl->setContentsMargins(6, 6, 6, 6);
    rl->setSpacing(2);
    struct RailDef {
        const char* symbol;
        const char* title;
        bool shown;
    };
    const RailDef pops[] = {
        {"arrow.left.and.right.righttriangle.left.righttriangle.right", "变换", true},
        {"square.stack.3d.up", "叠加", false},
        {"music.note", "音乐", false},
        {"gamecontroller", "游戏", true},
        {"ellipsis.circle", "更多", true},
    };
    for (size_t i = 0; i < std::size(pops); ++i) {
        auto* b = new RailButton(pops[i].symbol, pops[i].title, box_);
        const int index = static_cast<int>(i);
        b->onClick = [this, index] { page_.openPop(index, nullptr); };
        btns_.push_back(b);
        if (pops[i].shown) {
            rl->addWidget(b, 0, Qt::AlignHCenter);
        } else {
            b->hide();
        }
    }
    struct ToolDef {
        const char* symbol;
        const char* title;
        const char* tip;
        std::string since;  // the version its NEW dot stands for
    };
    auto listed = [](const std::map<std::string, std::string>& table, const char* key) {
        const auto it = table.find(key);
        return it == table.end() ? std::string() : it->second;
    };
    const ToolDef tools[] = {
        {"sparkles", "灯光秀",
         "灯光秀：把几个灯效串成一场自动轮播（含音乐灯光秀），播放 / 编辑 / 新建",
         listed(Theme::newSince(), LightShowStore::newKey)},
        {"rectangle.stack", "组合", "灯效组合：保存 / 应用 / 导入导出 底层灯效 + 叠加层的整套设置",
         listed(Theme::featureSince(), "灯效组合")},
        {"square.grid.3x2", "分区",
         "分区灯效：把键盘分成几块，每块放一个灯效（正在放分区灯效时 = 编辑它）",
         listed(Theme::featureSince(), "分区灯效")},
        {"keyboard", "改键", "", "1.1.0"},
    };
    for (const auto& t : tools) {
        auto* b = new RailButton(t.symbol, t.title, box_);
        if (*t.tip != 0) b->setToolTip(QString::fromUtf8(t.tip));
        // The version only changes with the program, so the dot is set once.
        b->setDot(Theme::isNewVersion(t.since));
        if (std::string_view(t.title) == "组合") {
            // The presets pop-over opens beside its button, or closes.
            b->onClick = [this, b] { owner_.presets.presetUI().toggle(b); };
            presetB_ = b;
        } else if (std::string_view(t.title) == "灯光秀") {
            // The light show panel opens beside its button, or closes.
            b->onClick = [this, b] { owner_.shows.showPanel().toggle(b); };
            showB_ = b;
        } else if (std::string_view(t.title) == "改键") {
            // The keymap window comes up on this page's keyboard.
            b->onClick = [this] { KeymapUI::shared().open(owner_.board); };
        } else if (std::string_view(t.title) == "分区") {
            // The zoned-effect editor, on the zoned effect this board holds.
            b->onClick = [this] { owner_.shows.openCustomEditorForCurrent(); };
        } else {
            // A tool without its window stays inactive.
            b->setEnabled(false);
        }
        rl->addWidget(b, 0, Qt::AlignHCenter);
    }
}

void Rail::tick() {
    if (btns_.size() >= 5) {
        // The game button tells the game link's state on its value line.
        const GameLink& game = GameLink::shared();
        page::GameRailState gs;
        gs.status = game.statusText();
        gs.simulating = game.simulating();
        gs.connected = game.lolConnected();
        gs.linkOn = GameLink::on();
        const page::GameRail g = page::gameRail(gs);
        RailButton* gameB = btns_[3];
        if (gameB->value() != g.value) gameB->setValue(g.value);
        if (gameB->live() != g.live) gameB->setLive(g.live);
        if (gameB->toolTip() != qs(g.tip)) gameB->setToolTip(qs(g.tip));
        // The transform button names the flips and the reverse that are set.
        const Transform& t = owner_.transform;
        const std::string tv = page::transformValue(t.flipH, t.flipV, t.reverse);
        if (btns_[0]->value() != tv) btns_[0]->setValue(tv);
    }
}

void Rail::setMoreValue(const std::string& value, const QString& tip) {
    if (btns_.size() < 5) return;
    btns_[4]->setValue(value);
    btns_[4]->setToolTip(tip);
}

QWidget* Rail::button(int index) const {
    return index >= 0 && static_cast<size_t>(index) < btns_.size()
               ? btns_[static_cast<size_t>(index)]
               : nullptr;
}

QSize Rail::sizeHint() const {
    return box_->sizeHint();
}

void Rail::place(const QRect& r) {
    box_->setGeometry(r);
}

}  // namespace page

void LightsPage::openPop(int index, QWidget* from) {
    if (index == 1) return revealCard(regions_.overlay->card());
    if (index == 2) {
        platform::settings().set("lights.seenMusicTab", true);
        regions_.media->refreshApps(true, regions_.music->onlyApps());
        regions_.media->updateAutoState();
        return revealCard(regions_.music->card());
    }
    regions_.pops->open(index, from);
}

void LightsPage::openOpts() {
    regions_.options->open();
}

void LightsPage::closePopup() {
    regions_.pops->close();
}

void LightsPage::updateRail() {
    regions_.rail->update(regions_.pops->shownIndex());
}

void LightsPage::revealCard(QWidget* card) {
    regions_.cardRow->reveal(card, ctx_.snapping);
}

}  // namespace ovik
