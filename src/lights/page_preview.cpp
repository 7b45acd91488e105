// The lights page's preview area: the keyboard preview with its notices,
// and the scrolling row of setting cards below it with its edge fades.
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

void LightsPage::buildPreviewArea() {
    kb_ = new KeyboardView(root_);
    kb_->boardID = owner_.board->id;
    // The root's own colour: the picture then covers its part of the root,
    // which is not painted again under every frame.
    kb_->setBackdrop([] { return panel(); });
    kb_->onCenterMoved = [this, alive = QPointer<QWidget>(root_)] {
        if (!alive) return;
        syncCenterUI();
        owner_.sync.autoSyncParams();
    };
    // Puts a moved centre back; shown only while the centre was moved.
    centerResetB_ = new QPushButton(root_);
    centerResetB_->setFlat(true);
    centerResetB_->setText(QStringLiteral("↺ 还原圆心"));
    centerResetB_->setFont(uiFont(12.5, QFont::DemiBold));
    {
        QPalette pal = centerResetB_->palette();
        pal.setColor(QPalette::ButtonText, Qt::white);
        pal.setColor(QPalette::Button, QColor(255, 255, 255, 41));
        centerResetB_->setPalette(pal);
    }
    centerResetB_->setAutoFillBackground(true);
    centerResetB_->setToolTip(QStringLiteral("圆心回到默认位置"));
    centerResetB_->setFixedSize(96, 24);
    centerResetB_->hide();
    connect(centerResetB_, &QPushButton::clicked, this, [this] {
        if (const auto key = kb_->centerKey()) {
            Centers::set(*key, std::nullopt, owner_.board->id);
            kb_->update();
        }
        syncCenterUI();
        owner_.sync.autoSyncParams();
    });
    kb_->setKeys(owner_.board->keys);
    kb_->setMono(owner_.board->mono);
    kb_->setTopInset(0);
    divider_ = new HairlineView(root_);

    // A plain mouse wheel scrolls the row sideways; a card takes only the
    // vertical movements it can scroll itself (its PassScrollView).
    setScroll_ = new HScrollView(root_);
    setScroll_->setFrameShape(QFrame::NoFrame);
    setScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setScroll_->setWidgetResizable(false);
    setScroll_->viewport()->setAutoFillBackground(false);
    dockDoc_ = new FlippedView;
    dockDoc_->setAutoFillBackground(false);
    dockRow_ = new QHBoxLayout(dockDoc_);
    dockRow_->setContentsMargins(32, 0, dockTrail_, 0);
    dockRow_->setSpacing(14);
    dockRow_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setScroll_->setWidget(dockDoc_);
    dockDoc_->setAutoFillBackground(false);
    connect(setScroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { updateSetFade(); });
    setFade_ = new FadeMask(root_);

    setPrevB_ = new RoundIconButton(QStringLiteral("chevron.left"), 32, root_);
    setPrevB_->setToolTip(QStringLiteral("上一张"));
    setPrevB_->hide();
    connect(setPrevB_, &QAbstractButton::clicked, this, [this] { scrollCards(-1); });
    setNextB_ = new RoundIconButton(QStringLiteral("chevron.right"), 32, root_);
    setNextB_->setToolTip(QStringLiteral("下一张"));
    setNextB_->hide();
    connect(setNextB_, &QAbstractButton::clicked, this, [this] { scrollCards(+1); });

    // Status chips over the preview; a narrow row drops the least wanted.
    chipRow_ = new QWidget(root_);
    auto* cl = new QHBoxLayout(chipRow_);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(6);
    struct ChipDef {
        StatusChip** field;
        const char* symbol;
        const char* tip;
        int priority;
        int pop;
    };
    const ChipDef defs[] = {
        {&chipPal_, "", "配色", 1000, -1},
        {&chipSpeed_, "speedometer", "背光速度", 850, -1},
        {&chipBright_, "sun.max", "背光亮度", 800, -1},
        {&chipOv_, "square.stack.3d.up", "", 700, 1},
        {&chipMusic_, "music.note", "", 600, 2},
        {&chipIdle_, "moon.zzz", "", 500, 4},
    };
    for (const auto& d : defs) {
        auto* c = new StatusChip(
            *d.symbol == 0 ? std::nullopt : std::optional<std::string>(d.symbol), chipRow_);
        chipPriority_[c] = d.priority;
        if (*d.tip != 0) c->setToolTip(QString::fromUtf8(d.tip));
        const int pop = d.pop;
        c->onClick = [this, pop] {
            if (pop < 0) {
                revealCard(baseCard_);
            } else {
                openPop(pop);
            }
        };
        cl->addWidget(c);
        *d.field = c;
        chips_.push_back(c);
    }
    chipRow_->hide();

    banner_ = new Box(Box::Kind::plain, root_);
    static_cast<Box*>(banner_)->fill = [] { return QColor(15, 15, 15, 219); };
    static_cast<Box*>(banner_)->border = [] { return QColor(255, 255, 255, 46); };
    static_cast<Box*>(banner_)->radius = 16;
    banner_->hide();
    notices_->attachBanner(banner_);
    kbCards_ = new KeyboardCards(owner_, kb_, this);
    kbCards_->refreshSidePreview();
}

void LightsPage::updateSetFade() {
    if (setScroll_ == nullptr) return;
    std::vector<SettingsCard*> visible;
    for (SettingsCard* c : cards_) {
        if (!c->isHidden()) visible.push_back(c);
    }
    const double W = setScroll_->viewport()->width() > 0 ? setScroll_->width() : 0;
    const double s = dockRow_->spacing();
    if (auto fit = fitCards(W, s, static_cast<int>(visible.size()))) {
        const bool same = std::all_of(visible.begin(), visible.end(),
                                      [&](SettingsCard* c) {
                                          return std::abs(c->cardWidth() - fit->width) <= 0.5;
                                      }) &&
                          dockTrail_ == static_cast<int>(fit->trail);
        if (!same) {
            dockTrail_ = static_cast<int>(fit->trail);
            dockRow_->setContentsMargins(32, 0, dockTrail_, 0);
            for (SettingsCard* c : visible) c->setCardWidth(fit->width);
        }
    }
    const int docW =
        32 + dockTrail_ +
        static_cast<int>(visible.size()) * (visible.empty() ? 0 : visible.front()->cardWidth()) +
        static_cast<int>(std::max<size_t>(visible.size(), 1) - 1) * static_cast<int>(s);
    const int docH = std::max(200, setScroll_->height());
    if (dockDoc_->size() != QSize(docW, docH)) dockDoc_->resize(docW, docH);
    const double x = setScroll_->horizontalScrollBar()->value();
    const auto edges = rowEdges(x, docW, W);
    const std::string key =
        std::to_string(static_cast<int>(W)) + "|" + std::to_string(setScroll_->height()) + "|" +
        (edges.canPrev ? "true" : "false") + "|" + (edges.canNext ? "true" : "false");
    if (setPrevB_->isHidden() == edges.canPrev) setPrevB_->setVisible(edges.canPrev);
    if (setNextB_->isHidden() == edges.canNext) setNextB_->setVisible(edges.canNext);
    if (key != fadeKey_) {
        fadeKey_ = key;
        setFade_->left = edges.canPrev;
        setFade_->right = edges.canNext;
        setFade_->update();
        setFade_->raise();
        setPrevB_->raise();
        setNextB_->raise();
    }
}

void LightsPage::scrollCards(int dir) {
    if (cards_.empty()) return;
    double cardW = 288;
    for (SettingsCard* c : cards_) {
        if (!c->isHidden()) {
            cardW = c->cardWidth();
            break;
        }
    }
    auto* bar = setScroll_->horizontalScrollBar();
    const double to = cardStep(bar->value(), dockRow_->spacing() + cardW, bar->maximum(), dir);
    auto* anim = new QPropertyAnimation(bar, "value", this);
    anim->setDuration(250);
    anim->setEndValue(static_cast<int>(std::lround(to)));
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace ovik
