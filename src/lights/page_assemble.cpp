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

// The drawn "GIF" badge of the rail: a rounded frame around the word, in
// black so the button tints it.
QImage gifIcon() {
    const qreal dpr = 2;
    QImage img(QSize(19, 15) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.drawRoundedRect(QRectF(0, 0, 19, 15).adjusted(1, 1.5, -1, -1.5), 3, 3);
    QFont f = uiFont(7, QFont::Black);
    p.setFont(f);
    p.drawText(QRectF(0, 0.3, 19, 15), Qt::AlignCenter, QStringLiteral("GIF"));
    return img;
}

// Lies over a card that waits for its rows. The pointer coming over it has
// the card built; a press, or a wheel, that it takes builds the card and
// goes on to the view now under the pointer, and so do the moves and the
// release of the same press. Once its card is built it lets every event
// through and goes away.
class CardCover final : public QWidget {
  public:
    CardCover(QWidget* card, std::function<void()> build)
        : QWidget(card), build_(std::move(build)) {
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(card->rect());
        card->installEventFilter(this);
        raise();
    }

    // The card has its rows: events go to them from now on.
    void retire() {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (!pressed_) deleteLater();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parent() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }

    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::Enter:
                build();
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                auto* m = static_cast<QMouseEvent*>(e);
                pressed_ = true;
                build();
                target_ = viewAt(m->position());
                forward(*m);
                return true;
            }
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease: {
                auto* m = static_cast<QMouseEvent*>(e);
                forward(*m);
                if (e->type() == QEvent::MouseButtonRelease && m->buttons() == Qt::NoButton) {
                    pressed_ = false;
                    target_ = nullptr;
                    deleteLater();
                }
                return true;
            }
            case QEvent::Wheel: {
                auto* w = static_cast<QWheelEvent*>(e);
                build();
                if (QWidget* to = viewAt(w->position())) {
                    const QPointF at = to->mapFromGlobal(mapToGlobal(w->position()));
                    QWheelEvent copy(at, w->globalPosition(), w->pixelDelta(), w->angleDelta(),
                                     w->buttons(), w->modifiers(), w->phase(), w->inverted(),
                                     w->source(), w->pointingDevice());
                    QCoreApplication::sendEvent(to, &copy);
                }
                return true;
            }
            default:
                return QWidget::event(e);
        }
    }

  private:
    void build() {
        // Once: the card's build retires this cover.
        if (auto b = std::exchange(build_, nullptr)) b();
    }
    // The card's view under `at` (this cover's point), past this cover.
    QWidget* viewAt(QPointF at) const {
        QWidget* card = parentWidget();
        QWidget* w = card->childAt(mapTo(card, at.toPoint()));
        return w != nullptr ? w : card;
    }
    void forward(const QMouseEvent& m) {
        if (!target_) return;
        const QPointF at = target_->mapFromGlobal(mapToGlobal(m.position()));
        QMouseEvent copy(m.type(), at, m.scenePosition(), m.globalPosition(), m.button(),
                         m.buttons(), m.modifiers(), m.pointingDevice());
        QCoreApplication::sendEvent(target_, &copy);
    }

    std::function<void()> build_;
    QPointer<QWidget> target_;  // the view the press went on to
    bool pressed_ = false;      // a press is under way
};

}  // namespace
}  // namespace page

void LightsPage::park(std::initializer_list<QWidget*> views) {
    for (QWidget* v : views) v->setParent(park_);
}

void LightsPage::coverPendingCards() {
    for (SettingsCard* c : pendingCards_) {
        cardCovers_[c] = new page::CardCover(c, [this, c] { buildCard(c); });
    }
}

void LightsPage::buildCard(SettingsCard* card) {
    const auto it = std::ranges::find(pendingCards_, card);
    if (it == pendingCards_.end()) return;
    pendingCards_.erase(it);
    if (const auto cover = cardCovers_.find(card); cover != cardCovers_.end()) {
        if (auto* c = static_cast<page::CardCover*>(cover->second.data())) c->retire();
        cardCovers_.erase(cover);
    }
    if (card == baseCard_) {
        composeBaseCard();
    } else if (card == ovCard_) {
        composeOverlayCard();
    } else if (card == musicCard_) {
        composeMusicCard();
    }
    // What the page set while the card waited reaches the rows it now has.
    updateOverlayControls();
    updateLookBoxes();
    syncStyleUI();
    card->scrollToTop();
}

void LightsPage::buildPendingCards() {
    while (!pendingCards_.empty()) buildCard(pendingCards_.front());
}

void LightsPage::queueCardTurn() {
    if (pendingCards_.empty() || cardTurnQueued_) return;
    cardTurnQueued_ = true;
    // The window's first picture goes first: the cards start a turn later.
    QMetaObject::invokeMethod(
        this,
        [this] { QMetaObject::invokeMethod(this, [this] { cardTurn(); }, Qt::QueuedConnection); },
        Qt::QueuedConnection);
}

void LightsPage::cardTurn() {
    cardTurnQueued_ = false;
    if (pendingCards_.empty()) return;
    buildCard(pendingCards_.front());
    if (pendingCards_.empty()) return;
    cardTurnQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { cardTurn(); }, Qt::QueuedConnection);
}

void LightsPage::assemble() {
    for (SettingsCard* c : {baseCard_, ovCard_, musicCard_}) {
        dockRow_->addWidget(c, 0, Qt::AlignTop);
        cards_.push_back(c);
    }

    // Right-hand rail: three pop-over pages, then the tools.
    railBox_ = new Box(Box::Kind::rail, root_);
    auto* rl = new QVBoxLayout(railBox_);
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
        auto* b = new RailButton(pops[i].symbol, pops[i].title, railBox_);
        const int index = static_cast<int>(i);
        b->onClick = [this, index] { openPop(index); };
        railBtns_.push_back(b);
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
        auto* b = new RailButton(t.symbol, t.title, railBox_);
        if (*t.tip != 0) b->setToolTip(QString::fromUtf8(t.tip));
        // The version only changes with the program, so the dot is set once.
        b->setDot(Theme::isNewVersion(t.since));
        if (std::string_view(t.title) == "组合") {
            // The presets pop-over opens beside its button, or closes.
            b->onClick = [this, b] { owner_.presets.presetUI().toggle(b); };
            presetRailB_ = b;
        } else if (std::string_view(t.title) == "灯光秀") {
            // The light show panel opens beside its button, or closes.
            b->onClick = [this, b] { owner_.shows.showPanel().toggle(b); };
            showRailB_ = b;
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

    // Sidebar toggle and the category rail of the collapsed sidebar.
    sideToggle_ = new RoundIconButton(QStringLiteral("sidebar.left"), 28, root_);
    sideToggle_->setFilled(true);
    connect(sideToggle_, &QAbstractButton::clicked, this, &LightsPage::toggleSidebar);
    auto* cat = new Box(Box::Kind::rail, root_);
    catRail_ = cat;
    auto* cl = new QVBoxLayout(cat);
    cl->setContentsMargins(4, 6, 4, 6);
    cl->setSpacing(1);
    for (const std::string& key : catKeys()) {
        if (key == "全部") cl->addStretch(1);
        auto* b = new RailButton(catSymbol(key), catRailTitle(key), cat);
        b->railSize = QSize(50, 46);
        b->setFixedSize(b->railSize);
        b->setToolTip(qs(catTooltip(key)));
        if (key == "NEW") {
            b->image = Theme::newBadge(7.5, 2).toImage();
            b->tintImage = false;
        } else if (key == "GIF") {
            b->image = gifIcon();
        }
        QPointer<QWidget> alive(cat);
        b->onClick = [this, alive, key] {
            if (alive) catTapped(key);
        };
        cl->addWidget(b, 0, Qt::AlignHCenter);
        catBtns_[key] = b;
        if (key == "搜索" || key == "NEW") {
            auto* sep = new Box(Box::Kind::plain, cat);
            sep->fill = line;
            sep->setFixedSize(26, 1);
            cl->addSpacing(6);
            cl->addWidget(sep, 0, Qt::AlignHCenter);
            cl->addSpacing(6);
        }
    }

    // Ctrl+Alt+S folds the sidebar of every page.
    auto* fold = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), win_);
    connect(fold, &QShortcut::activated, this, &LightsPage::toggleSidebar);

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

    // The controller refreshes the page through these; they do nothing once
    // the page is gone.
    QPointer<QWidget> alive(win_);
    owner_.hooks.rebuildRows = [this, alive](bool keep) {
        if (alive) rebuildRows(keep);
    };
    owner_.hooks.syncLookSliders = [this, alive] {
        if (alive) syncControls();
    };
    owner_.hooks.refreshOptViews = [this, alive] {
        if (!alive) return;
        if (optsView_ != nullptr) optsView_->refresh();
        if (ovOptsView_ != nullptr) ovOptsView_->refresh();
    };
    owner_.hooks.syncBgControls = [this, alive](const std::optional<std::string>&) {
        if (alive) syncControls();
    };
    owner_.hooks.selectOverlayItem = [this, alive](const std::optional<std::string>& name) {
        if (!alive) return;
        const int i = name ? overlayPopup_->findData(qs(*name)) : 0;
        quietly([&] { overlayPopup_->setCurrentIndex(std::max(i, 0)); });
    };
    owner_.hooks.pageVisible = [alive] { return alive && alive->isVisible(); };
    owner_.hooks.showPalette = [this, alive](const PaletteBinding::PaletteView& v) {
        if (alive) showPalette(v);
    };
    // The palette section starts as what plays (or what the board is).
    (void)owner_.palette.updatePalette(std::nullopt);

    syncControls();
    rebuildRows(false);
    // The window comes up in the same turn as it is built, from the same
    // stores: the rows just built stand for it.
    rowsFromBuild_ = true;
    QMetaObject::invokeMethod(this, [this] { rowsFromBuild_ = false; }, Qt::QueuedConnection);
    applySidebar();
    updateRail();
    updateFileNotes();
    for (SettingsCard* c : cards_) c->scrollToTop();
}

// ------------------------------------------------------------------ layout

void LightsPage::layoutPage() {
    if (root_ == nullptr || railBox_ == nullptr) return;
    const int W = root_->width(), H = root_->height();
    const bool collapsed = sidebarCollapsed();
    const int side = collapsed ? 70 : 264;
    const int guideR = 264;

    sideViews_[0]->setGeometry(0, 0, side, H);
    sideViews_[1]->setGeometry(0, 0, side, H);
    sideViews_[2]->setGeometry(side, 0, 1, H);
    const int edgeR = side + 1;

    search_->setGeometry(14, 52, guideR - 28, 30);
    // The tab grid is as tall as its width needs.
    const int tabW = guideR - 28;
    const int tabH =
        tabBox_->hasHeightForWidth() ? tabBox_->heightForWidth(tabW) : tabBox_->sizeHint().height();
    tabBox_->setGeometry(14, search_->geometry().bottom() + 1 + 10, tabW, tabH);
    const QSize verS = verL_->sizeHint();
    verL_->setGeometry(16, H - 9 - verS.height(), guideR - 32, verS.height());
    const int tableTop = tabBox_->geometry().bottom() + 1 + 8;
    table_->setGeometry(6, tableTop, guideR - 12, std::max(0, verL_->y() - 4 - tableTop));

    const QSize titleS = titleL_->sizeHint();
    titleL_->setGeometry(W / 2 + side / 2 - titleS.width() / 2, 23 - titleS.height() / 2,
                         titleS.width(), titleS.height());
    const QSize tagS = devTag_->sizeHint();
    devTag_->setGeometry(W - 16 - tagS.width(), 23 - tagS.height() / 2, tagS.width(),
                         tagS.height());
    topLine_->setGeometry(collapsed ? 0 : edgeR, 46, W - (collapsed ? 0 : edgeR), 1);
    sideToggle_->setGeometry(collapsed ? 21 : 76, 14 - 14, 28, 28);
    sideToggle_->move(collapsed ? 21 : side - 40, 32 - 14 - 4);
    catRail_->setGeometry(12, 47 + 14, 58, std::max(0, H - 12 - (47 + 14)));

    // Rail box, then the preview between the column and the rail.
    const QSize railS = railBox_->sizeHint();
    const int railW = 68;
    const int railL = W - 14 - railW;
    const int guideL = edgeR, guideRight = railL - 4;
    const int guideW = guideRight - guideL;
    double kbW = std::min<double>(guideW - 64, 1400);
    // The status chips float over the preview's top edge: the keys start
    // below them, so that no chip covers the top row.
    const int chipH = chipRow_->sizeHint().height();
    const auto insetFor = [chipH](double w) {
        return std::max(0.0, std::ceil(11 + chipH + 4 - 1 - 0.03 * w));
    };
    const double fullW = kbW;
    double inset = 0, kbH = 0;
    // The header row under the preview is as tall as its wrapped lines need
    // at the width the preview leaves it; a taller one takes its room from
    // the preview.
    int hrH = headerRow_->sizeHint().height();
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
        if (!headerRow_->hasHeightForWidth()) break;
        const int rowW = std::max(560, static_cast<int>(kbW) - 8);
        const int need = headerRow_->heightForWidth(rowW);
        if (need <= hrH) break;
        hrH = need;
    }
    if (kb_->topInset() != inset) kb_->setTopInset(inset);
    int kbX = static_cast<int>(guideL + (guideW - kbW) / 2);
    kbX = std::max(kbX, edgeR + 32);
    const int kbY = 47 + 30;
    kb_->setGeometry(kbX, kbY, static_cast<int>(kbW), static_cast<int>(kbH));
    const int railY = std::max(47 + 14, kb_->geometry().center().y() - railS.height() / 2);
    railBox_->setGeometry(railL, railY, railW, railS.height());

    const int hrTop = kb_->geometry().bottom() + 1 + 24;
    const int hrW = std::max(560, kb_->width() - 8);
    headerRow_->setGeometry(kbX + 4, hrTop, hrW, hrH);
    const int divTop = hrTop + hrH + 12;
    divider_->setGeometry(edgeR, divTop, railL - 12 - edgeR, 1);
    const int scrollTop = divTop + 1 + 12;
    setScroll_->setGeometry(edgeR, scrollTop, railL - 12 - edgeR,
                            std::max(224, H - 12 - scrollTop));
    setFade_->setGeometry(setScroll_->geometry());
    setPrevB_->move(setScroll_->x() + 6, setScroll_->geometry().center().y() - 16);
    setNextB_->move(setScroll_->geometry().right() + 1 - 6 - 32,
                    setScroll_->geometry().center().y() - 16);

    const QSize chipS = chipRow_->sizeHint();
    chipRow_->setGeometry(kbX + 14, kbY + 11, std::min(chipS.width(), kb_->width() - 28),
                          chipS.height());
    // A narrow row drops chips by rising priority, never the palette chip.
    int room = kb_->width() - 28;
    std::vector<StatusChip*> order(chips_.begin(), chips_.end());
    std::sort(order.begin(), order.end(),
              [this](StatusChip* a, StatusChip* b) { return chipPriority_[a] > chipPriority_[b]; });
    int used = 0;
    for (StatusChip* c : order) {
        if (c->text().empty() && c != chipPal_) continue;
        const int w = c->sizeHint().width() + (used > 0 ? 6 : 0);
        c->setVisible(c == chipPal_ || used + w <= room);
        if (c->isVisible()) used += w;
    }
    centerResetB_->move(kb_->geometry().right() + 1 - 14 - 96,
                        kbY + 11 + chipRow_->sizeHint().height() / 2 - 12);
    const QSize bs = banner_->sizeHint();
    banner_->setGeometry(kb_->geometry().center().x() - bs.width() / 2,
                         kb_->geometry().center().y() - bs.height() / 2, bs.width(), bs.height());

    // Card heights follow the row.
    const int cardH =
        setScroll_->height() - (setScroll_->horizontalScrollBar()->isVisible() ? 0 : 0);
    for (SettingsCard* c : cards_) c->setFixedHeight(std::max(200, cardH));
    if (popup_ != nullptr && popup_->parentWidget() == root_) {
        popup_->setFixedHeight(std::min(popWant_, std::max(200, H - 47 - 14 - 12)));
        popup_->move(railL - popup_->width() - 8, 47 + 14);
    }
    updateSetFade();
}

}  // namespace ovik
