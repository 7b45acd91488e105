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
#include "lights/page_cards.h"
#include "lights/page_controls.h"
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
using page::Hairline;
using page::Label;
using rows::ValueSlider;

namespace page {

// The page's root: lays out its children itself, the way the page's outer
// constraints place them, and ends search editing on a click on blank
// space.
class Root : public QWidget {
  public:
    explicit Root(LightsPage& p) : page_(p) { setAutoFillBackground(false); }

  protected:
    void resizeEvent(QResizeEvent*) override { page_.layoutPage(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), panel());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (page_.search_ != nullptr && page_.search_->hasFocus()) page_.search_->clearFocus();
        QWidget::mousePressEvent(e);
    }

  private:
    LightsPage& page_;
};

// The card row's edge fades: the window colour over the row's edges where
// more cards lie beyond them. Passes every click through.
class FadeMask : public QWidget {
  public:
    explicit FadeMask(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool left = false, right = false;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const double f = std::min(40.0 / std::max(1, width()), 0.3) * width();
        QColor solid = panel(), clear = panel();
        clear.setAlpha(0);
        if (left) {
            QLinearGradient g(0, 0, f, 0);
            g.setColorAt(0, solid);
            g.setColorAt(1, clear);
            p.fillRect(QRectF(0, 0, f, height()), g);
        }
        if (right) {
            QLinearGradient g(width() - f, 0, width(), 0);
            g.setColorAt(0, clear);
            g.setColorAt(1, solid);
            p.fillRect(QRectF(width() - f, 0, f, height()), g);
        }
    }
};

namespace {

// Held while the worker draws a thumbnail: a closing page, and the
// application as it ends, wait for the one being drawn and for no more, so
// that no drawing outlives what it reads.
std::mutex g_thumbDrawing;
std::atomic<bool> g_thumbsEnd{false};

void waitForThumbDrawing() {
    std::lock_guard g(g_thumbDrawing);
}

// One worker for every page's list thumbnails, apart from the clip queue so
// that a long GIF scan does not hold them up.
platform::SerialQueue& thumbQueue() {
    static platform::SerialQueue queue("ovik.thumbs");
    static const bool once = [] {
        qAddPostRoutine([] {
            g_thumbsEnd = true;
            waitForThumbDrawing();
        });
        return true;
    }();
    (void)once;
    return queue;
}

// The effect list's opacity while it fades in (a property of the list).
constexpr char kListFadeProperty[] = "ovikListFade";

// Item data roles of the effect list's lines.
enum Role {
    kKind = Qt::UserRole,
    kThumb,      // item: the thumbnail
    kCount,      // header: the group's item count
    kCollapsed,  // header: the group is closed
    kSide,       // item: the side label
    kNew,        // item: the NEW badge shows
    kFav,        // item: a favourite
    kAlpha,      // item: opacity while its group folds (absent: 1)
    kTurn,       // header: chevron turn while folding, degrees (absent: none)
};

// Draws the effect list's lines: group headers with count and chevron,
// hints, and effect rows with thumbnail, name, NEW badge, side label and
// favourite star, with a rounded selection.
class RowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The list fades in after a filter change; a folding group's rows
        // fade on their own.
        double alpha = 1;
        if (const QObject* view = parent()) {
            if (const QVariant f = view->property(kListFadeProperty); f.isValid()) {
                alpha = f.toDouble();
            }
        }
        if (const QVariant a = i.data(kAlpha); a.isValid()) alpha *= a.toDouble();
        p->setOpacity(std::clamp(alpha, 0.0, 1.0));
        const int kind = i.data(kKind).toInt();
        const QString text = i.data(Qt::DisplayRole).toString();
        const QRectF r = QRectF(o.rect);
        if (kind == static_cast<int>(Row::Kind::header)) {
            const bool fav = text == QStringLiteral("★ 收藏");
            double x = r.left() + 10;
            const double cy = r.top() + 8 + (r.height() - 8) / 2;
            if (fav) {
                const QSizeF sz = Symbols::size(QStringLiteral("star.fill"), 10);
                Symbols::paint(*p, QStringLiteral("star.fill"), QPointF(x, cy - sz.height() / 2),
                               10, QColor(0xFF, 0xB0, 0x20));
                x += sz.width() + 5;
            }
            p->setPen(tertiaryLabel());
            const QFont tf = uiFont(12, QFont::Medium);
            p->setFont(tf);
            const QString title = fav ? QStringLiteral("收藏") : text;
            const double tw = QFontMetricsF(tf).horizontalAdvance(title);
            p->drawText(QRectF(x, r.top() + 8, tw + 1, r.height() - 8),
                        Qt::AlignLeft | Qt::AlignVCenter, title);
            const QVariant turn = i.data(kTurn);
            const QString chevron = !turn.isValid() && i.data(kCollapsed).toBool()
                                        ? QStringLiteral("chevron.right")
                                        : QStringLiteral("chevron.down");
            const QSizeF cs = Symbols::size(chevron, 9);
            const double cx = r.right() - 10 - 12 + (12 - cs.width()) / 2;
            if (turn.isValid()) {
                // While folding, the down chevron turns towards the right
                // (closing) or back (opening) about its own centre.
                p->save();
                p->translate(cx + cs.width() / 2, cy);
                p->rotate(-turn.toDouble());
                Symbols::paint(*p, chevron, QPointF(-cs.width() / 2, -cs.height() / 2), 9,
                               tertiaryLabel());
                p->restore();
            } else {
                Symbols::paint(*p, chevron, QPointF(cx, cy - cs.height() / 2), 9, tertiaryLabel());
            }
            const QFont nf = uiFont(11, QFont::Medium, true);
            p->setFont(nf);
            const QString count = QString::number(i.data(kCount).toInt());
            const double nw = QFontMetricsF(nf).horizontalAdvance(count);
            p->drawText(QRectF(r.right() - 10 - 12 - 6 - nw, r.top() + 8, nw + 1, r.height() - 8),
                        Qt::AlignRight | Qt::AlignVCenter, count);
        } else if (kind == static_cast<int>(Row::Kind::hint)) {
            p->setPen(tertiaryLabel());
            p->setFont(uiFont(12.5));
            p->drawText(r.adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, text);
        } else {
            const QRectF sel = r.adjusted(2, 1, -2, -1);
            if (o.state & QStyle::State_Selected) {
                QColor f = accent(), s = accent();
                f.setAlphaF(0.16);
                s.setAlphaF(0.35);
                p->setPen(QPen(s, 1));
                p->setBrush(f);
                p->drawRoundedRect(sel.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            } else if (o.state & QStyle::State_MouseOver) {
                p->setPen(Qt::NoPen);
                p->setBrush(hover());
                p->drawRoundedRect(sel, 8, 8);
            }
            const QRectF thumb(r.left() + 10, r.center().y() - 9, 50, 18);
            const QImage img = i.data(kThumb).value<QImage>();
            if (!img.isNull()) {
                QPainterPath clip;
                clip.addRoundedRect(thumb, 4, 4);
                p->save();
                p->setClipPath(clip);
                p->drawImage(thumb, img);
                p->restore();
            }
            // From the right: star, side label, then the name with its badge.
            const bool fav = i.data(kFav).toBool();
            const QRectF star(r.right() - 8 - 19, r.top(), 19, r.height());
            if (fav || (o.state & QStyle::State_MouseOver)) {
                p->setFont(uiFont(13));
                p->setPen(fav ? QColor::fromRgbF(1.0, 0.74, 0.18) : QColor(tertiaryLabel()));
                p->drawText(star, Qt::AlignCenter, fav ? QStringLiteral("★") : QStringLiteral("☆"));
            }
            double right = star.left() - 10;
            const QFont nameF = uiFont(13.5);
            const QString side = i.data(kSide).toString();
            const bool badge = i.data(kNew).toBool();
            const double left = thumb.right() + 10;
            const double nameW = std::ceil(QFontMetricsF(nameF).horizontalAdvance(text));
            const double badgeW = badge ? Theme::newBadgeSize(8).width() + 6 : 0;
            const QFont sideF = uiFont(10.5, QFont::Medium, true);
            const double sideW =
                side.isEmpty() ? 0 : std::ceil(QFontMetricsF(sideF).horizontalAdvance(side));
            // A narrow list drops the side label first, then the badge.
            const RowFit fit =
                fitRow(r.width(), nameW, badge ? Theme::newBadgeSize(8).width() : 0, sideW);
            const bool showSide = fit.side;
            const bool showBadge = fit.badge;
            if (showSide) {
                p->setFont(sideF);
                p->setPen(tertiaryLabel());
                p->drawText(QRectF(right - sideW, r.top(), sideW + 1, r.height()),
                            Qt::AlignRight | Qt::AlignVCenter, side);
                right -= sideW + 6;
            }
            const double room = std::max(10.0, right - left - (showBadge ? badgeW : 0));
            p->setFont(nameF);
            p->setPen(label());
            const QString shown =
                QFontMetricsF(nameF).elidedText(text, Qt::ElideRight, static_cast<qreal>(room));
            p->drawText(QRectF(left, r.top(), room, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        shown);
            if (showBadge) {
                const double bx = left + QFontMetricsF(nameF).horizontalAdvance(shown) + 6;
                const QSizeF bs = Theme::newBadgeSize(8);
                Theme::paintNewBadge(*p, QPointF(bx, r.center().y() - bs.height() / 2), 8);
            }
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& i) const override {
        const int kind = i.data(kKind).toInt();
        if (kind == static_cast<int>(Row::Kind::header)) return {200, 32};
        if (kind == static_cast<int>(Row::Kind::hint)) {
            const QString t = i.data(Qt::DisplayRole).toString();
            const bool add =
                t == QStringLiteral("＋ 新建灯光秀") || t == QStringLiteral("＋ 新建音乐灯光秀");
            return {200, add ? 34 : 64};
        }
        return {200, 34};
    }
};

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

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

PillButton* pill(const QString& title, const QString& symbol) {
    auto* b = new PillButton(title);
    if (!symbol.isEmpty()) b->setSymbol(symbol);
    return b;
}

Label* valueLabel() {
    return rows::lbl({}, tertiaryLabel, 12);
}

QString percent(double v) {
    return QString::number(std::lround(v * 100)) + QStringLiteral("%");
}

QString speedText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2g×", v);
    return QString::fromUtf8(buf);
}

double snap05(double v, double lo) {
    return std::max(lo, std::round(v / 0.05) * 0.05);
}

}  // namespace
}  // namespace page

// ------------------------------------------------------------------ set-up

LightsPage::LightsPage(Lights& owner) : owner_(owner), media_(std::make_unique<PageMedia>(owner)) {
    buildWindow();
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

void LightsPage::buildWindow() {
    win_ = new QWidget(nullptr, Qt::Window);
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
    buildLayerCards();
    buildSmallCards();
    buildMusicCard();
    assemble();
}

void LightsPage::buildColumn() {
    // Backdrop of the left column: solid fill, then the tint.
    auto* back = new Box(Box::Kind::plain, root_);
    back->fill = sideFallback;
    auto* tint = new Box(Box::Kind::plain, root_);
    tint->fill = [] { return dark() ? QColor(0, 0, 0, 0) : QColor(0, 0, 0, 0); };
    auto* edge = new Box(Box::Kind::plain, root_);
    edge->fill = line;
    sideViews_ = {back, tint, edge};

    search_ = new QLineEdit(root_);
    search_->setPlaceholderText(QStringLiteral("搜索名称或关键词"));
    search_->setClearButtonEnabled(true);
    search_->setFont(uiFont(13));
    search_->setMinimumHeight(30);
    connect(search_, &QLineEdit::textChanged, this, [this] { rebuildRows(false); });
    auto* esc =
        new QShortcut(QKeySequence(Qt::Key_Escape), search_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(esc, &QShortcut::activated, this, [this] { searchEscape(); });

    tabBox_ = new QWidget(root_);
    auto* tl = new QVBoxLayout(tabBox_);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(8);
    viewSeg_ =
        new SegmentedRow({QStringLiteral("全部"), QStringLiteral("收藏"), QStringLiteral("最近")});
    viewSeg_->setSelected(0);
    viewSeg_->setToolTip(QStringLiteral("看哪一堆：全部 / 收藏 / 最近播放；和下面的分类可以叠加"));
    connect(viewSeg_, &SegmentedRow::picked, this, [this](int i) {
        static const char* views[] = {"全部", "收藏", "最近"};
        setFilter(views[std::clamp(i, 0, 2)], cat_);
    });
    filterSummary_ = rows::lbl({}, secondaryLabel, 11, QFont::Medium);
    resetFiltersButton_ = new QPushButton(QStringLiteral("重置"));
    resetFiltersButton_->setFont(uiFont(11));
    resetFiltersButton_->setFocusPolicy(Qt::NoFocus);
    resetFiltersButton_->setToolTip(QStringLiteral("清除搜索和所有筛选"));
    resetFiltersButton_->hide();
    connect(resetFiltersButton_, &QPushButton::clicked, this, [this] { resetFilters(); });
    newOnlyButton_ = new QCheckBox(QStringLiteral("仅看新增"));
    newOnlyButton_->setFont(uiFont(11));
    newOnlyButton_->setFocusPolicy(Qt::NoFocus);
    connect(newOnlyButton_, &QCheckBox::clicked, this, [this](bool on) { newOnlyChanged(on); });
    catTabs_ = new CatTabsView;
    catTabs_->setWrap(true);
    catTabs_->onSelect = [this](const std::optional<std::string>& key) { setFilter(view_, key); };
    view_ = owner_.view;
    cat_ = owner_.cat;
    newOnly_ = owner_.newOnly;
    tl->addWidget(viewSeg_);
    tl->addWidget(rows::hs({filterSummary_, rows::flex(), newOnlyButton_, resetFiltersButton_}, 8));
    tl->addWidget(catTabs_);

    table_ = new QListWidget(root_);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setItemDelegate(new RowDelegate(table_));
    table_->setMouseTracking(true);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->viewport()->setAutoFillBackground(false);
    table_->setAutoFillBackground(false);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { effectMenuAt(pos); });
    table_->setSpacing(0);
    connect(table_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int i = table_->row(item);
        if (i < 0 || static_cast<size_t>(i) >= rows_.size()) return;
        const Row row = rows_[static_cast<size_t>(i)];
        if (row.kind == Row::Kind::header) return toggleGroup(row.text);
        // The star column toggles the favourite instead of playing.
        const QRect r = table_->visualItemRect(item);
        const QPoint at = table_->viewport()->mapFromGlobal(QCursor::pos());
        if (row.playable() && r.contains(at) && at.x() >= r.right() - 8 - 19) {
            return toggleFavorite(row);
        }
        tableSelected(i);
    });
    collapsed_ = owner_.collapsed;
}

void LightsPage::buildHeader() {
    titleL_ = rows::lbl(QStringLiteral("Ovik 灯效"), label, 13, QFont::DemiBold);
    titleL_->setParent(root_);
    devTag_ = new DeviceTagView(root_);
    devTag_->setText(qs(owner_.board->title));
    if (auto hint = owner_.unplugHint()) devTag_->setToolTip(qs(*hint));
    devTag_->setMenuProvider([this] { return keyboardMenu(); });
    const QString ver = QCoreApplication::applicationVersion();
    verL_ = rows::lbl(ver.isEmpty() ? QStringLiteral("Ovik") : QStringLiteral("Ovik ") + ver,
                      tertiaryLabel, 11, QFont::Medium);
    verL_->setParent(root_);
    topLine_ = new Hairline(root_);

    nameL_ = rows::lbl(QStringLiteral("—"), label, 24, QFont::Black);
    nameL_->elide = true;
    nameStar_ = new StarButton(false, 13, true);
    nameStar_->setToolTip(QStringLiteral("收藏这个灯效：收藏的灯效会放在左边列表最上面"));
    nameStar_->onToggle = [this] {
        if (const auto row = demoRow_ ? demoRow_ : list().currentRow()) toggleFavorite(*row);
    };
    chip_ = new ChipView;
    descL_ = rows::lbl({}, secondaryLabel, 14);
    descL_->elide = true;
    descL_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    centerL_ = rows::lbl(QStringLiteral("⊕ 可移动圆心：在键盘上按住拖动"), tertiaryLabel, 11.5);
    centerL_->hide();
    algoL_ = rows::lbl({}, tertiaryLabel, 11.5, QFont::Medium);
    algoL_->setWordWrap(true);
    status_ = rows::lbl({}, tertiaryLabel, 11.5);
    status_->elide = true;
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    idxL_ = rows::lbl({}, secondaryLabel, 12, QFont::Medium);
    idxL_->setAlignment(Qt::AlignCenter);
    idxL_->setMinimumWidth(54);

    auto* prev = new RoundIconButton(QStringLiteral("chevron.left"), 30);
    prev->setBare(true);
    prev->setToolTip(QStringLiteral("上一个"));
    connect(prev, &QAbstractButton::clicked, this, [this] { step(-1); });
    auto* next = new RoundIconButton(QStringLiteral("chevron.right"), 30);
    next->setBare(true);
    next->setToolTip(QStringLiteral("下一个"));
    connect(next, &QAbstractButton::clicked, this, [this] { step(+1); });
    auto* transport = new Box(Box::Kind::plain);
    transport->radius = 17;
    transport->border = line2;
    auto* trl = new QHBoxLayout(transport);
    trl->setContentsMargins(2, 2, 2, 2);
    trl->setSpacing(2);
    trl->addWidget(prev);
    trl->addWidget(idxL_);
    trl->addWidget(next);
    transport->setFixedHeight(34);

    auto* random = pill(QStringLiteral("随机"), QStringLiteral("shuffle"));
    connect(random, &QAbstractButton::clicked, this, [this] {
        std::vector<Row> playable;
        for (const auto& s : list().makeSections({})) {
            playable.insert(playable.end(), s.rows.begin(), s.rows.end());
        }
        if (playable.empty()) return;
        static std::mt19937 rng{std::random_device{}()};
        activate(playable[std::uniform_int_distribution<size_t>(0, playable.size() - 1)(rng)]);
    });
    stopB_ = pill(QStringLiteral("停止"), QStringLiteral("stop.fill"));
    connect(stopB_, &QAbstractButton::clicked, this, &LightsPage::stopTapped);
    optsB_ = pill(QStringLiteral("参数"), QStringLiteral("slider.horizontal.3"));
    optsB_->setToolTip(QStringLiteral("这个灯效自己的参数（颜色、样式等）"));
    optsB_->hide();
    connect(optsB_, &QAbstractButton::clicked, this, [this] { openOpts(); });

    auto* nameRow = rows::hs({nameL_, nameStar_, chip_}, 8);
    nameL_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* info = new QWidget;
    auto* il = new QVBoxLayout(info);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(5);
    il->addWidget(nameRow, 0, Qt::AlignLeft);
    il->addWidget(descL_);
    il->addWidget(centerL_);
    il->addWidget(algoL_);
    il->addWidget(notices_->guide(), 0, Qt::AlignLeft);
    il->addWidget(status_);
    info->setMinimumHeight(lineH(nameL_->font()) + 5 + lineH(descL_->font()) + 5 +
                           lineH(algoL_->font()) + 4);
    info->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* buttons = rows::hs({media_->regionButton(), optsB_, random, stopB_, transport}, 8);
    headerRow_ = new QWidget(root_);
    auto* hl = new QHBoxLayout(headerRow_);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(16);
    hl->addWidget(info, 1, Qt::AlignVCenter);
    hl->addWidget(buttons, 0, Qt::AlignVCenter);
}

void LightsPage::buildPreviewArea() {
    kb_ = new KeyboardView(root_);
    kb_->boardID = owner_.board->id;
    // The root's own colour: the picture then covers its part of the root,
    // which is not painted again under every frame.
    kb_->setBackdrop([] { return panel(); });
    kb_->onCenterMoved = [this, alive = QPointer<QWidget>(root_)] {
        if (!alive) return;
        syncCenterUI();
        owner_.autoSyncParams();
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
        owner_.autoSyncParams();
    });
    kb_->setKeys(owner_.board->keys);
    kb_->setMono(owner_.board->mono);
    kb_->setTopInset(0);
    divider_ = new Hairline(root_);

    setScroll_ = new QScrollArea(root_);
    setScroll_->setFrameShape(QFrame::NoFrame);
    setScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setScroll_->setWidgetResizable(false);
    setScroll_->viewport()->setAutoFillBackground(false);
    dockDoc_ = new QWidget;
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

void LightsPage::buildLayerCards() {
    speed_ = new ValueSlider(0.25, 3, 1, 12);
    bright_ = new ValueSlider(0, 2, 1, 5);
    satS_ = new ValueSlider(0, 1, 1, 5);
    bgLevelS_ = new ValueSlider(0.05, 1, 0.3);
    bgSatS_ = new ValueSlider(0, 1, 1);
    ovGain_ = new ValueSlider(0.2, 1.5, 1);
    ovSatS_ = new ValueSlider(0, 1, 1, 5);
    ovSpeed_ = new ValueSlider(0.3, 3, 1);
    riseS_ = new ValueSlider(0, 1, 0);
    fallS_ = new ValueSlider(0, 2, 0);
    musBrightS_ = new ValueSlider(0, 2, 1, 5);
    musSatS_ = new ValueSlider(0, 1, 1, 5);
    abgLevelS_ = new ValueSlider(0.05, 1, 0.3);
    easeS_ = new ValueSlider(0, 1, 0);
    for (Label** v : {&speedVal_, &brightVal_, &satVal_, &bgLevelVal_, &bgSatVal_, &ovGainVal_,
                      &ovSatVal_, &ovSpeedVal_, &riseVal_, &fallVal_, &musBrightVal_, &musSatVal_,
                      &abgLevelVal_, &easeVal_}) {
        *v = valueLabel();
    }
    for (SwitchControl** s :
         {&fxUnifiedSw_, &bgSw_, &abgSw_, &rampSw_, &ovColorSw_, &ovExclSw_, &ovFollowSw_}) {
        *s = new SwitchControl;
    }
    bgWell_ = new ColorWell;
    abgWell_ = new ColorWell;
    ovColorWell_ = new ColorWell;
    paletteNote_ = rows::lbl({}, tertiaryLabel, 12);
    paletteNote_->elide = true;
    ovStateL_ = rows::lbl({}, secondaryLabel, 11.5, QFont::Medium);
    musicStateL_ = rows::lbl({}, secondaryLabel, 11.5, QFont::Medium);
    ovFollowL_ = rows::lbl({}, secondaryLabel, 12);

    // Base card.
    const QString ambientTip =
        QStringLiteral("氛围灯效：自己会动的背景灯效，比如波浪、彩虹、爱心，不用按键或音乐");
    auto* unifiedL = rows::lbl(QStringLiteral("所有灯效用同一套设置"), label, 13);
    auto* unifiedRow = rows::hs({unifiedL, rows::flex(), fxUnifiedSw_}, 8);
    const QString unifiedTip = QStringLiteral(
        "打开：换灯效时速度、亮度、饱和度保持不变；关掉：每个灯效记住自己的速度、亮度、饱和度");
    for (QWidget* w : {static_cast<QWidget*>(unifiedRow), static_cast<QWidget*>(unifiedL),
                       static_cast<QWidget*>(fxUnifiedSw_)}) {
        w->setToolTip(unifiedTip);
    }
    connect(fxUnifiedSw_, &SwitchControl::toggled, this, &LightsPage::fxUnifiedChanged);
    auto* swatch = new SwatchView;
    swatch->setFixedHeight(34);
    swatch_ = swatch;
    // A click offers the palettes of the playing family.
    swatch->onClick = [this, swatch] {
        if (paletteTitles_.empty()) return;
        QMenu menu;
        for (size_t i = 0; i < paletteTitles_.size(); ++i) {
            QAction* a = menu.addAction(qs(paletteTitles_[i]));
            a->setCheckable(true);
            a->setChecked(static_cast<int>(i) == paletteSelected_);
            a->setData(static_cast<int>(i));
        }
        if (QAction* picked = menu.exec(swatch->mapToGlobal(QPoint(0, swatch->height() + 4)))) {
            (void)owner_.paletteChanged(picked->data().toInt());
        }
    };
    auto* paletteSection = rows::vs(
        {rows::hs({rows::lbl(QStringLiteral("配色"), label, 13), rows::flex(), paletteNote_}, 8),
         swatch_},
        {}, 4);
    // Names the layout probe finds these views by.
    paletteSection->setObjectName(QStringLiteral("配色区"));
    auto* speedNote = rows::lbl({}, secondaryLabel, 12);
    speedNote->setObjectName(QStringLiteral("速度说明"));
    auto* speedSection =
        rows::vs({rows::slider(QStringLiteral("速度"), speedVal_, speed_, [this] { speedSlid(); }),
                  speedNote},
                 {}, 4);
    auto* satRow = rows::slider(QStringLiteral("饱和度"), satVal_, satS_, [this] { satSlid(); });
    satRow->setToolTip(QStringLiteral("所有键盘通用：0% 灰白，100% 原色"));
    auto* lookRow = rows::lookRow(
        rows::slider(QStringLiteral("亮度"), brightVal_, bright_, [this] { brightSlid(); }),
        satRow);
    bgBoxV_ = rows::bgBox(
        QStringLiteral("底色"),
        {bgSw_, bgWell_, bgLevelS_, bgLevelVal_, [this] { bgChanged(); },
         [this] {
             if (!syncing_) bgSw_->setOn(true);
             bgChanged();
         },
         [this] { bgChanged(); },
         QStringLiteral(
             "效果暗的地方露出这层纯色，亮的地方照常显示效果（音乐律动和有暗键的灯效可用）"),
         bgSatS_, bgSatVal_});
    baseCard_ = new SettingsCard(
        QStringLiteral("基础"), QStringLiteral("slider.horizontal.3"),
        {rows::note(
             QStringLiteral("底层"),
             QStringLiteral("左边列表里选的灯效，一直在放（氛围灯效、GIF，或手动选的音乐律动）"),
             ambientTip),
         unifiedRow, paletteSection, speedSection, lookRow, bgBoxV_},
        288);

    // Overlay card.
    overlayPopup_ = new QComboBox;
    overlayPopup_->addItem(QStringLiteral("无"));
    std::set<std::string> listed;
    auto overlays = allOverlayNames();
    auto addGroup = [&](const std::string& title, const std::vector<std::string>& names) {
        std::vector<std::string> keep;
        for (const auto& n : names) {
            if (std::find(overlays.begin(), overlays.end(), n) != overlays.end()) keep.push_back(n);
        }
        if (keep.empty()) return;
        if (overlayPopup_->count() > 0) overlayPopup_->insertSeparator(overlayPopup_->count());
        overlayPopup_->addItem(qs(title));
        auto* model = qobject_cast<QStandardItemModel*>(overlayPopup_->model());
        if (model != nullptr) model->item(overlayPopup_->count() - 1)->setEnabled(false);
        for (const auto& n : keep) {
            overlayPopup_->addItem(QStringLiteral("   ") + qs(n), qs(n));
            listed.insert(n);
        }
    };
    for (const auto& g : ReactiveEffect::reactiveGroups()) addGroup(g.title, g.names);
    std::vector<std::string> others;
    for (const auto& n : overlays) {
        if (!listed.count(n)) others.push_back(n);
    }
    addGroup("其他", others);
    connect(overlayPopup_, &QComboBox::activated, this, [this] { overlayPopupChanged(); });
    // The overlay effect's own options, hidden while it has none.
    ovOptsView_ = new OptsView;
    ovOptsView_->setPrefix(owner_.board->prefix);
    ovOptsView_->setMono(owner_.board->mono);
    ovOptsView_->onChange = [this](const std::string& key, const std::string& value) {
        owner_.optionChanged(key, value);
        if (optsView_ != nullptr) optsView_->refresh();
    };
    ovTip_ =
        rows::lbl(QStringLiteral("底层是氛围灯效、GIF 或音乐律动时才能叠加"), systemOrange, 12);
    ovTip_->setWordWrap(true);
    ovTip_->setToolTip(ambientTip);
    ovOnlyB_ = new PillButton(QStringLiteral("预览"));
    connect(ovOnlyB_, &QAbstractButton::clicked, this, &LightsPage::toggleOverlayOnly);
    auto* ovOnlyL = rows::lbl(QStringLiteral("只看叠加效果"), label, 13);
    ovOnlyL->setWordWrap(true);
    auto* ovColorL = rows::lbl(QStringLiteral("自定义颜色"), label, 13);
    ovColorL->setToolTip(QStringLiteral(
        "打开后，所有按键叠加效果都用这个颜色（保留效果原来的亮暗和形状）；关掉是效果原色"));
    auto* ovColorRow = rows::hs({ovColorL, rows::flex(), ovColorWell_, ovColorSw_}, 8);
    ovColorRow_ = ovColorRow;
    connect(ovColorSw_, &SwitchControl::toggled, this, [this](bool on) {
        owner_.ovColorChanged(on, ovColorWell_->color().name().toUpper().toStdString());
    });
    connect(ovColorWell_, &ColorWell::changed, this, [this] {
        ovColorSw_->setOn(true);
        owner_.ovColorPicked(ovColorWell_->color().name().toUpper().toStdString());
    });
    auto* ovExclL = rows::lbl(QStringLiteral("仅显示叠加层"), label, 13);
    auto* rampL = rows::lbl(QStringLiteral("按键过渡"), label, 13);
    connect(ovExclSw_, &SwitchControl::toggled, this, &LightsPage::ovExclusiveChanged);
    connect(rampSw_, &SwitchControl::toggled, this, &LightsPage::rampSwChanged);
    ovCard_ = new SettingsCard(
        QStringLiteral("叠加"), QStringLiteral("square.stack.3d.up"),
        {rows::note(
             QStringLiteral("叠加层"),
             QStringLiteral(
                 "盖在最上面的按键反应，按到哪亮到哪。底层是氛围灯效、GIF 或音乐律动时都能叠加"),
             QStringLiteral("叠加层：盖在最上面的按键反应，按到哪亮到哪，松开慢慢暗下去；"
                            "放歌自动切换到音乐律动时也照样叠在上面。\n") +
                 ambientTip),
         rows::subhead(QStringLiteral("叠加效果")), overlayPopup_, ovTip_, ovOptsView_,
         rows::slider(QStringLiteral("速度"), ovSpeedVal_, ovSpeed_, [this] { ovSpeedChanged(); }),
         rows::lookBox(
             QStringLiteral("本层亮度 · 饱和度"), ovFollowSw_, [this] { ovFollowChanged(); },
             ovFollowL_,
             rows::lookRow(rows::slider(QStringLiteral("亮度"), ovGainVal_, ovGain_,
                                        [this] { ovGainChanged(); }),
                           rows::slider(QStringLiteral("饱和度"), ovSatVal_, ovSatS_,
                                        [this] { ovSatChanged(); }))),
         ovColorRow, new Hairline, rows::subhead(QStringLiteral("按键时")),
         rows::toggleRow(ovExclL, QStringLiteral("按键时只亮叠加，停手回到底层"), ovExclSw_,
                         QStringLiteral("打开后，敲键盘时底层整块暗下去、只显示叠加层的按键效果；"
                                        "按键效果全灭约 0.3 秒后再慢慢回到底层")),
         rows::toggleRow(ovOnlyL, QStringLiteral("临时关掉底层，单独看叠加"), ovOnlyB_,
                         QStringLiteral("预览用：底层先不显示，只看叠加效果；再点一次退出")),
         new Hairline,
         rows::toggleRow(
             rampL, QStringLiteral("按下渐亮、松开渐暗"), rampSw_,
             QStringLiteral("打开后，按下的键会慢慢亮起、松开后慢慢暗下去，不再一下亮一下灭。"
                            "下面两个时间越长越柔和。对按键反应灯效和按键叠加都有效。")),
         rows::slider(QStringLiteral("亮起"), riseVal_, riseS_, [this] { rampChanged(); }),
         rows::slider(QStringLiteral("熄灭"), fallVal_, fallS_, [this] { rampChanged(); })},
        288, {rows::flex(), ovStateL_});
}

void LightsPage::buildSmallCards() {
    flipH_ = new SwitchControl;
    flipV_ = new SwitchControl;
    rev_ = new SwitchControl;
    auto* fx = rows::section({rows::head(QStringLiteral("wand.and.stars"), QStringLiteral("效果")),
                              rows::switchRow(rows::lbl(QStringLiteral("水平翻转"), label, 13),
                                              flipH_, [this] { transformChanged(); }),
                              rows::switchRow(rows::lbl(QStringLiteral("垂直翻转"), label, 13),
                                              flipV_, [this] { transformChanged(); }),
                              rows::switchRow(rows::lbl(QStringLiteral("倒放"), label, 13), rev_,
                                              [this] { transformChanged(); })});

    idlePop_ = new QComboBox;
    for (int m : {1, 2, 3, 5, 10, 15, 30, 0}) {
        idlePop_->addItem(
            m == 0 ? QStringLiteral("从不") : QString::number(m) + QStringLiteral(" 分钟"), m);
    }
    const QString idleTip =
        QStringLiteral("键盘这么久没按键，就停止发送灯效，让键盘休眠省电；按下任意键立即恢复");
    idlePop_->setToolTip(idleTip);
    connect(idlePop_, &QComboBox::activated, this, &LightsPage::idleChanged);
    auto* idleNote =
        rows::lbl(idleTip + QStringLiteral("。放着歌时不算闲置。"), secondaryLabel, 12);
    idleNote->setWordWrap(true);
    auto* power = rows::section(
        {rows::head(QStringLiteral("moon.zzz"), QStringLiteral("省电")),
         rows::hs({rows::lbl(QStringLiteral("闲置休眠"), label, 13), rows::flex(), idlePop_}, 8),
         idleNote});

    themeSeg_ = new SegmentedRow(
        {QStringLiteral("跟随系统"), QStringLiteral("浅色"), QStringLiteral("深色")});
    connect(themeSeg_, &SegmentedRow::picked, this, [this](int) { themeChanged(); });
    auto* look = rows::section(
        {rows::head(QStringLiteral("circle.lefthalf.filled"), QStringLiteral("外观")), themeSeg_});

    auto* resetNote = rows::lbl(
        QStringLiteral(
            "速度、亮度、饱和度、按键叠加（含它的亮度和饱和度）、按键过渡、音乐缓动、"
            "放歌自动切换的亮度和饱和度、音乐律动底色、翻转和倒放、移动过的圆心都回到默认。"
            "正在播放的灯效和配色不变。"),
        secondaryLabel, 12);
    resetNote->setWordWrap(true);
    auto* resetB = pill(QStringLiteral("全部还原"), QStringLiteral("arrow.counterclockwise"));
    resetB->setToolTip(
        QStringLiteral("速度、亮度、饱和度、叠加、过渡、缓动、翻转倒放、圆心都回到默认"));
    auto* reset = rows::section(
        {rows::head(QStringLiteral("arrow.counterclockwise"), QStringLiteral("全部还原")),
         resetNote, resetB});

    popGroups_ = {{fx}, {}, {}, {}, {look}};
    buildAppCards();
    popGroups_[4].push_back(power);
    for (QWidget* w : {gifCard_, syncCard_, calibCard_}) popGroups_[4].push_back(w);
    popGroups_[4].push_back(reset);
}

void LightsPage::buildAppCards() {
    auto note = [](const QString& text) {
        auto* n = rows::lbl(text, secondaryLabel, 12);
        n->setWordWrap(true);
        return n;
    };
    auto& s = platform::settings();

    // GIF import.
    hint_ = rows::lbl(qs(owner_.hintText()), secondaryLabel, 12);
    hint_->elide = true;
    hint_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hint_->setToolTip(qs(owner_.hintTip()));
    auto* chooseB = new QPushButton(QStringLiteral("更换文件夹…"));
    chooseB->setFlat(true);
    chooseB->setFont(uiFont(12));
    connect(chooseB, &QPushButton::clicked, this, [this] {
        const QString dir =
            QFileDialog::getExistingDirectory(win_, QStringLiteral("选择 GIF 文件夹"),
                                              QString::fromStdString(owner_.folder().string()));
        if (dir.isEmpty()) return;
        (void)owner_.setFolder(dir.toStdString());
        hint_->setText(qs(owner_.hintText()));
    });
    auto* openB = pill(QStringLiteral("打开文件夹"), {});
    connect(openB, &QAbstractButton::clicked, this, [this] {
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QString::fromStdString(owner_.folder().string())));
    });
    auto* rescanB = pill(QStringLiteral("重新扫描"), {});
    connect(rescanB, &QAbstractButton::clicked, this, [this] { (void)owner_.scan(); });
    smoothSw_ = new SwitchControl;
    gifCard_ = rows::section(
        {rows::head(QStringLiteral("photo.on.rectangle"), QStringLiteral("GIF 导入")),
         note(QStringLiteral(
             "内置 33 款 GIF 灯效已随软件提供。自己的 655×240 GIF / PNG 放进下面的文件夹，"
             "点「重新扫描」后出现在「GIF · 我的」。")),
         rows::hs({hint_, rows::flex(), chooseB}, 6), rows::hs({openB, rescanB}, 10),
         rows::switchRow(rows::lbl(QStringLiteral("GIF 帧间平滑"), label, 13), smoothSw_, [this] {
             platform::settings().set("lights.smooth", smoothSw_->isOn());
             LightPlayer::setSmooth(smoothSw_->isOn());
         })});

    // Dock icon: on this desktop, whether an open page shows in the task bar.
    auto* dockSw = new SwitchControl;
    dockSw->setOn(s.boolean("ui.dockIcon", true));
    popGroups_[4].push_back(rows::section(
        {rows::head(QStringLiteral("dock.rectangle"), QStringLiteral("Dock 图标")),
         rows::switchRow(rows::lbl(QStringLiteral("打开窗口时在 Dock 显示 Ovik 图标"), label, 13),
                         dockSw,
                         [dockSw] { platform::settings().set("ui.dockIcon", dockSw->isOn()); }),
         note(QStringLiteral("打开 Ovik 窗口时在 Dock 栏显示图标，关掉窗口后自动隐藏。"))}));

    // Game load reduction.
    auto* ecoSw = new SwitchControl;
    ecoSw->setOn(s.boolean("lights.gameEco", true));
    popGroups_[4].push_back(
        rows::section({rows::head(QStringLiteral("gamecontroller"), QStringLiteral("游戏")),
                       rows::switchRow(rows::lbl(QStringLiteral("游戏时降低灯效占用"), label, 13),
                                       ecoSw, [ecoSw] { GameEco::setEnabled(ecoSw->isOn()); }),
                       note(QStringLiteral("全屏游戏时灯效降到约 20 帧，少抢电脑和键盘。"))}));

    // The level read-out on the keys; single-colour boards have none.
    if (!owner_.board->mono) {
        auto* osdSw = new SwitchControl;
        auto* osdWell = new ColorWell;
        auto* osdReset = new QPushButton(QStringLiteral("恢复默认"));
        const bool on = s.boolean("lights.osdOn", true);
        osdSw->setOn(on);
        osdWell->setEnabled(on);
        osdReset->setEnabled(on);
        const auto rgb = static_cast<uint32_t>(s.integer("lights.osdColor", 0x28FF5A));
        osdWell->setColor(QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
        auto store = [](const QColor& c) {
            const QColor srgb = c.isValid() ? c.toRgb() : QColor(0, 255, 0);
            const int64_t packed = (int64_t(std::lround(srgb.redF() * 255)) << 16) |
                                   (int64_t(std::lround(srgb.greenF() * 255)) << 8) |
                                   int64_t(std::lround(srgb.blueF() * 255));
            platform::settings().set("lights.osdColor", packed);
        };
        connect(osdWell, &ColorWell::changed, this, [osdWell, store] { store(osdWell->color()); });
        connect(osdReset, &QPushButton::clicked, this, [osdWell] {
            platform::settings().set("lights.osdColor", int64_t{0x28FF5A});
            osdWell->setColor(QColor(0x28, 0xFF, 0x5A));
        });
        popGroups_[4].push_back(rows::section(
            {rows::head(QStringLiteral("sun.max"), QStringLiteral("调节刻度")),
             rows::switchRow(
                 rows::lbl(QStringLiteral("改亮度 / 速度 / 饱和度时在键盘上显示刻度"), label, 13),
                 osdSw,
                 [osdSw, osdWell, osdReset] {
                     platform::settings().set("lights.osdOn", osdSw->isOn());
                     osdWell->setEnabled(osdSw->isOn());
                     osdReset->setEnabled(osdSw->isOn());
                 }),
             rows::hs({rows::lbl(QStringLiteral("刻度颜色"), label, 13), rows::flex(), osdReset,
                       osdWell},
                      8),
             note(QStringLiteral(
                 "拖亮度 / 速度 / 饱和度滑块、或用改键里的「亮度 / 速度 / 饱和度 +/−」时，"
                 "键盘数字行 1～0 显示刻度，一格 10%。"))}));
    }

    // Cards for the board's own hardware and the mouse, after the
    // application's.
    for (QWidget* c : kbCards_->build()) popGroups_[4].push_back(c);

    // Copying the look to the other keyboards.
    syncB_ = pill(QStringLiteral("同步到其他设备"), QStringLiteral("arrow.triangle.2.circlepath"));
    syncB_->setToolTip(
        QStringLiteral("把这块键盘现在的灯效和所有设置，一次性同步到其他已连接的键盘"));
    connect(syncB_, &QAbstractButton::clicked, this, [this] {
        syncB_->setText(qs(owner_.syncTapped()));
        syncB_->updateGeometry();
        QPointer<PillButton> b(syncB_);
        QTimer::singleShot(static_cast<int>(Lights::kSyncTitleBack * 1000), b, [b] {
            if (b) b->setText(QString::fromUtf8(Lights::kSyncTitle));
        });
    });
    autoSyncSw_ = new SwitchControl;
    autoSyncSw_->setOn(s.boolean("lights.autoSync", false));
    autoSyncRow_ = rows::switchRow(
        rows::lbl(QStringLiteral("自动同步到其他设备"), label, 13), autoSyncSw_,
        [this] { syncB_->setVisible(owner_.autoSyncChanged(autoSyncSw_->isOn())); });
    autoSyncRow_->setToolTip(
        QStringLiteral("开启后，在这里做的改动都会自动同步到其他已连接的键盘"));
    syncNote_ =
        note(QStringLiteral("打开后，在这块键盘上做的改动会实时同步到其他已连接、Ovik "
                            "支持的键盘：灯效和配色、速度和亮度、"
                            "音乐缓动、按键叠加和按键过渡、翻转和倒放、圆心位置，以及停止播放。关着"
                            "时每块键盘各管各的。"));
    syncNone_ =
        note(QStringLiteral("连上第二块 Ovik 支持的键盘后，可以把这里的灯效和设置同步过去。"));
    syncCard_ = rows::section(
        {rows::head(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("多设备")),
         syncB_, autoSyncRow_, syncNote_, syncNone_});

    // Key-to-LED calibration.
    auto* calibB = pill(QStringLiteral("开始校准"), QStringLiteral("scope"));
    connect(calibB, &QAbstractButton::clicked, this, [this] { owner_.showCalibration(); });
    calibCard_ = rows::section(
        {rows::head(QStringLiteral("scope"), QStringLiteral("灯位校准")),
         note(QStringLiteral(
             "灯亮的位置和按下的键对不上？逐个点亮灯位，按下亮着的那个键，大约 2 分钟。"
             "校准后重启 Ovik 生效，结果文件发给作者，下个版本就能修进默认键位。")),
         calibB});
}

void LightsPage::syncMultiDevice() {
    // Another keyboard counts while it was seen present lately: the last
    // answers of the presence scan, which runs on a worker when they are 2 s
    // old, so the refresh never waits for devices. Controls are written only
    // when they change.
    const bool others = !owner_.otherBoards().empty();
    const bool autoSync = Lights::autoSync();
    const auto show = [](QWidget* w, bool on) {
        if (w->isHidden() == on) w->setVisible(on);
    };
    show(syncB_, others && !autoSync);
    show(autoSyncRow_, others);
    show(syncNote_, others);
    show(syncNone_, !others);
    if (autoSyncSw_->isOn() != autoSync) quietly([&] { autoSyncSw_->setOn(autoSync); });
    const bool playing = owner_.player->playing();
    if (syncB_->isEnabled() != playing) syncB_->setEnabled(playing);
}

void LightsPage::buildMusicCard() {
    const std::string P = owner_.board->prefix;
    connect(abgSw_, &SwitchControl::toggled, this, [this] { abgChanged(); });
    auto* musLookRow = rows::lookRow(
        rows::slider(QStringLiteral("亮度"), musBrightVal_, musBrightS_,
                     [this] { musBrightChanged(); }),
        rows::slider(QStringLiteral("饱和度"), musSatVal_, musSatS_, [this] { musSatChanged(); }));
    auto* abgBox =
        rows::bgBox(QStringLiteral("本层底色"),
                    {abgSw_, abgWell_, abgLevelS_, abgLevelVal_, [this] { abgChanged(); },
                     [this] {
                         if (!syncing_) abgSw_->setOn(true);
                         abgChanged();
                     },
                     [this] { abgChanged(); },
                     QStringLiteral("放歌自动切换过来的音乐律动用，和底层的底色分开设置")});
    auto* easeNote =
        rows::lbl(QStringLiteral("往右拉，灯光跟着音乐变化得更柔和；往左拉，更跳、更跟拍"),
                  secondaryLabel, 12);
    easeNote->setWordWrap(true);
    easeNote->setObjectName(QStringLiteral("缓动说明"));
    auto* easeRow = rows::vs({rows::slider(QStringLiteral("缓动"), easeVal_, easeS_,
                                           [this] {
                                               if (syncing_) return;
                                               const double v = owner_.easeChanged(easeS_->value());
                                               quietly([&] { easeS_->setValue(v); });
                                               syncSliderLabels();
                                           }),
                              easeNote},
                             {}, 4);

    // The feel of the music analysis: one style for all keyboards.
    QStringList styles;
    for (auto t : MusicStyles::kTitles) styles << QString::fromUtf8(t.data(), t.size());
    styleSeg_ = new SegmentedRow(styles);
    styleNote_ = rows::lbl({}, secondaryLabel, 12);
    styleNote_->setWordWrap(true);
    styleSumL_ = rows::lbl({}, secondaryLabel, 12);
    styleSumL_->elide = true;
    styleSumL_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* styleAdjB = pill(QStringLiteral("调整…"), {});
    connect(styleSeg_, &SegmentedRow::picked, this, [this](int i) {
        MusicStyles::set(MusicStyles::kAll[static_cast<size_t>(std::clamp(i, 0, 3))]);
        auto& s = platform::settings();
        if (i == 3 && !s.boolean("lights.musicStyleCustomSeen", false)) {
            s.set("lights.musicStyleCustomSeen", true);
            openStylePop();
        }
        for (const auto& l : Lights::all()) {
            if (l->page) l->page->syncStyleUI();
        }
    });
    connect(styleAdjB, &QAbstractButton::clicked, this, [this] { openStylePop(); });
    styleAdjB_ = styleAdjB;
    auto* softNote = rows::lbl(
        QStringLiteral("柔光频谱另有自己的「柔光起伏」档位（在它的参数里），叠加在这里的风格上"),
        tertiaryLabel, 11.5);
    softNote->setWordWrap(true);
    auto* styleBlock =
        rows::vs({rows::lbl(QStringLiteral("律动风格"), label, 13), styleSeg_, styleNote_,
                  rows::hs({styleSumL_, rows::flex(), styleAdjB}, 6), softNote},
                 {}, 6);

    // The automatic switch to a music effect while sound plays.
    autoSw_ = new SwitchControl;
    connect(autoSw_, &SwitchControl::toggled, this, [this, P](bool on) {
        platform::settings().set(P + "autoMusic", on);
        owner_.autoTick();
        media_->updateAutoState();
        owner_.autoSyncMusic();
    });
    autoFxPop_ = new QComboBox;
    for (const auto& g : ambientGroups()) {
        if (g.title != "音乐律动") continue;
        for (const auto& name : g.names) {
            const bool known =
                std::any_of(Lights::allReactives().begin(), Lights::allReactives().end(),
                            [&](const ReactiveEffect& e) { return e.name == name; });
            if (!known) continue;
            const auto f = family(name);
            const QString title = qs(f ? f->title : name);
            // One item per family: a later member replaces the earlier one.
            const int at = autoFxPop_->findText(title);
            if (at >= 0) {
                autoFxPop_->setItemData(at, qs(name));
            } else {
                autoFxPop_->addItem(title, qs(name));
            }
        }
    }
    connect(autoFxPop_, &QComboBox::activated, this, [this, P] {
        const QString name = autoFxPop_->currentData().toString();
        if (name.isEmpty()) return;
        // A family stands for the variant this page uses for it.
        std::string pick = name.toStdString();
        if (const auto f = family(pick)) {
            if (auto v = list().chosenVariant(f->prefix); !v.empty()) pick = std::move(v);
        }
        platform::settings().set(P + "autoMusicFx", pick);
        media_->autoFxChanged();
        owner_.autoSyncMusic();
    });
    autoBackPop_ = new QComboBox;
    for (int sec : {1, 2, 3, 5, 10, 30}) {
        autoBackPop_->addItem(QString::number(sec) + QStringLiteral(" 秒"), sec);
    }
    connect(autoBackPop_, &QComboBox::activated, this, [this, P](int i) {
        static const double seconds[] = {1, 2, 3, 5, 10, 30};
        platform::settings().set(P + "autoMusicBack", seconds[std::clamp(i, 0, 5)]);
        owner_.autoSyncMusic();
    });
    auto* autoNote =
        rows::lbl(QStringLiteral("电脑连续出声 0.5 秒，就从底层（左边选的灯效）自动切到"
                                 "上面的音乐灯效；停歌后切回底层。"),
                  secondaryLabel, 12);
    autoNote->setWordWrap(true);
    musFollowSw_ = new SwitchControl;
    musFollowL_ = rows::lbl({}, secondaryLabel, 12);

    // Which applications' sound counts.
    appsMode_ = new SegmentedRow({QStringLiteral("所有声音"), QStringLiteral("只跟随勾选的软件")});
    connect(appsMode_, &SegmentedRow::picked, this,
            [this](int i) { media_->appsModeChanged(i == 1); });
    auto* appsNote =
        rows::lbl(QStringLiteral("勾选的软件出声时灯光才跟着动，游戏、会议、提示音这些其他"
                                 "声音不算。没勾选任何软件时跟随所有声音。"
                                 "列表里是用过声音的软件，绿点表示正在出声。"),
                  secondaryLabel, 12);
    appsNote->setWordWrap(true);

    musicCard_ = new SettingsCard(
        QStringLiteral("音乐"), QStringLiteral("music.note"),
        {rows::note(QStringLiteral("音乐律动层"),
                    QStringLiteral("开了放歌自动切换后，一放歌就临时换成的音乐律动，停歌切回底层。"
                                   "手动选的音乐律动算底层")),
         rows::head(QStringLiteral("waveform"), QStringLiteral("律动手感")), styleBlock, easeRow,
         new Hairline,
         rows::hs({rows::head(QStringLiteral("music.note.list"), QStringLiteral("放音乐自动切换")),
                   autoSw_},
                  8),
         rows::hs({rows::lbl(QStringLiteral("放音乐时切到"), label, 13), rows::flex(), autoFxPop_},
                  8),
         rows::hs(
             {rows::lbl(QStringLiteral("停歌多久切回"), label, 13), rows::flex(), autoBackPop_}, 8),
         autoNote, media_->autoStateL(),
         rows::lookBox(
             QStringLiteral("本层亮度 · 饱和度"), musFollowSw_,
             [this] {
                 if (auto look = owner_.musFollowChanged(musFollowSw_->isOn(), bright_->value(),
                                                         satS_->value())) {
                     quietly([&] {
                         musBrightS_->setValue(look->first);
                         musSatS_->setValue(look->second);
                     });
                     syncSliderLabels();
                 }
             },
             musFollowL_, musLookRow),
         abgBox, new Hairline,
         rows::head(QStringLiteral("app.badge"), QStringLiteral("跟随哪些软件的声音")), appsMode_,
         media_->appsStack(), appsNote},
        288, {rows::flex(), musicStateL_});
    syncStyleUI();
}

void LightsPage::syncStyleUI() {
    const MusicStyle current = MusicStyles::current();
    int i = 0;
    for (size_t k = 0; k < MusicStyles::kAll.size(); ++k) {
        if (MusicStyles::kAll[k] == current) i = static_cast<int>(k);
    }
    styleSeg_->setSelected(i);
    const auto hint = MusicStyles::kHints[static_cast<size_t>(i)];
    styleNote_->setText(QString::fromUtf8(hint.data(), hint.size()));
    const MusicCustom c = MusicStyles::customSet();
    styleSumL_->setText(
        current == MusicStyle::custom
            ? QStringLiteral("低 %1 · 中 %2 · 高 %3 · 鼓点 %4")
                  .arg(percent(c.lo), percent(c.mid), percent(c.hi), percent(c.beat))
            : QString());
}

void LightsPage::openStylePop() {
    QWidget* box = makeStylePopView();
    box->setWindowFlags(Qt::Popup);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->adjustSize();
    box->move(musicCard_->mapToGlobal(QPoint(0, 0)) - QPoint(0, box->height() / 2));
    box->show();
}

QWidget* LightsPage::makeStylePopView() {
    // The custom style's editor: from which style, then the seven dials.
    struct Dial {
        const char* title;
        double MusicCustom::*field;
        double lo, hi;
        const char* note;
    };
    static const Dial dials[] = {
        {"低频灵敏度", &MusicCustom::lo, 0, 2,
         "底鼓、贝斯（约 280 Hz 以下）：调高这一段跳得更猛，0% 就不动"},
        {"中频灵敏度", &MusicCustom::mid, 0, 2, "人声、吉他、钢琴（约 280 Hz ~ 3.8 kHz）"},
        {"高频灵敏度", &MusicCustom::hi, 0, 2, "镲片、齿音（约 3.8 kHz 以上）"},
        {"起伏幅度", &MusicCustom::amp, 0.5, 2, "越大，音量一点点变化灯光就起落很多；越小越平稳"},
        {"上升速度", &MusicCustom::rise, 0.5, 2, "越大，声音一来灯光冲上去越快"},
        {"回落速度", &MusicCustom::fall, 0.5, 2, "越大，声音停了灯光落得越快；越小拖得越久"},
        {"鼓点灵敏度", &MusicCustom::beat, 0.5, 2,
         "越大越容易认出鼓点（节拍闪光、冲击波这类跟拍的效果）"},
    };
    auto* box = new Box(Box::Kind::section, nullptr);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(18, 16, 18, 16);
    l->setSpacing(10);
    l->addWidget(
        rows::head(QStringLiteral("slider.horizontal.3"), QStringLiteral("自定义律动风格")));
    l->addWidget(rows::hs({rows::lbl(QStringLiteral("从哪档开始调"), label, 12), rows::flex()}, 8));
    auto* base =
        new SegmentedRow({QStringLiteral("柔和"), QStringLiteral("标准"), QStringLiteral("强烈")});
    const MusicCustom now = MusicStyles::customSet();
    base->setSelected(now.base == MusicStyle::standard ? 1
                      : now.base == MusicStyle::strong ? 2
                                                       : 0);
    connect(base, &SegmentedRow::picked, box, [this](int i) {
        MusicCustom c = MusicStyles::customSet();
        c.base = MusicStyles::kAll[static_cast<size_t>(std::clamp(i, 0, 2))];
        MusicStyles::setCustom(c);
        syncStyleUI();
    });
    l->addWidget(base);
    for (const Dial& d : dials) {
        auto* slider = new ValueSlider(d.lo, d.hi, now.*(d.field));
        auto* value = valueLabel();
        value->setText(percent(now.*(d.field)));
        const Dial* dial = &d;
        auto* row =
            rows::slider(QString::fromUtf8(d.title), value, slider, [this, slider, value, dial] {
                MusicCustom c = MusicStyles::customSet();
                c.*(dial->field) = slider->value();
                MusicStyles::setCustom(c);
                value->setText(percent(slider->value()));
                syncStyleUI();
            });
        auto* note = rows::lbl(QString::fromUtf8(d.note), tertiaryLabel, 11.5);
        note->setWordWrap(true);
        l->addWidget(rows::vs({row, note}, {}, 2));
    }
    auto* reset = pill(QStringLiteral("恢复成起点"), QStringLiteral("arrow.counterclockwise"));
    connect(reset, &QAbstractButton::clicked, box, [this, box] {
        MusicStyles::setCustom(MusicCustom{});
        syncStyleUI();
        box->close();
    });
    auto* done = pill(QStringLiteral("完成"), {});
    connect(done, &QAbstractButton::clicked, box, &QWidget::close);
    l->addWidget(rows::hs({reset, rows::flex(), done}, 8));
    box->setFixedWidth(340);
    return box;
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
    };
    const ToolDef tools[] = {
        {"sparkles", "灯光秀",
         "灯光秀：把几个灯效串成一场自动轮播（含音乐灯光秀），播放 / 编辑 / 新建"},
        {"rectangle.stack", "组合", "灯效组合：保存 / 应用 / 导入导出 底层灯效 + 叠加层的整套设置"},
        {"square.grid.3x2", "分区",
         "分区灯效：把键盘分成几块，每块放一个灯效（正在放分区灯效时 = 编辑它）"},
        {"keyboard", "改键", ""},
    };
    for (const auto& t : tools) {
        auto* b = new RailButton(t.symbol, t.title, railBox_);
        if (*t.tip != 0) b->setToolTip(QString::fromUtf8(t.tip));
        if (std::string_view(t.title) == "组合") {
            // The presets pop-over opens beside its button, or closes.
            b->onClick = [this, b] { owner_.presetUI().toggle(b); };
            presetRailB_ = b;
        } else {
            // The light shows, zone effects and keymap window open here once
            // they exist; until then their buttons stay inactive.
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

    // ⌘⌥S (Ctrl+Alt+S here) folds the sidebar of every page.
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
    owner_.rebuildRows = [this, alive](bool keep) {
        if (alive) rebuildRows(keep);
    };
    owner_.syncLookSliders = [this, alive] {
        if (alive) syncControls();
    };
    owner_.refreshOptViews = [this, alive] {
        if (!alive) return;
        if (optsView_ != nullptr) optsView_->refresh();
        if (ovOptsView_ != nullptr) ovOptsView_->refresh();
    };
    owner_.syncBgControls = [this, alive](const std::optional<std::string>&) {
        if (alive) syncControls();
    };
    owner_.selectOverlayItem = [this, alive](const std::optional<std::string>& name) {
        if (!alive) return;
        const int i = name ? overlayPopup_->findData(qs(*name)) : 0;
        quietly([&] { overlayPopup_->setCurrentIndex(std::max(i, 0)); });
    };
    owner_.pageVisible = [alive] { return alive && alive->isVisible(); };
    owner_.showPalette = [this, alive](const Lights::PaletteView& v) {
        if (!alive) return;
        auto* sw = static_cast<SwatchView*>(swatch_);
        std::vector<std::string> hexes = v.colors;
        sw->setHexes(std::move(hexes));
        sw->setLabel(v.label.empty() ? std::nullopt : std::optional<QString>(qs(v.label)));
        sw->setVisible(v.swatchShown);
        paletteNote_->setText(qs(v.note));
        paletteTitles_ = v.titles;
        // The background shows through dark keys only; effects without
        // any have no use for it.
        bgBoxV_->setVisible(v.bgBoxVisible);
        paletteSelected_ = v.selected;
        // A music effect follows the music's tempo, not the speed slider.
        if (speed_->isEnabled() != v.speedEnabled) {
            speed_->setEnabled(v.speedEnabled);
            syncSliderLabels();
        }
    };

    syncControls();
    rebuildRows(false);
    applySidebar();
    updateRail();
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
    double kbH = kbW * 0.4 + kb_->topInset();
    // The preview gives way before the card row drops below its 224 points.
    const int hrH = headerRow_->sizeHint().height();
    const double maxH = std::min<double>(H - 451, H - 12 - 224 - 12 - 1 - 12 - hrH - 24 - 77);
    if (kbH > maxH) {
        kbH = std::max(0.0, maxH);
        kbW = (kbH - kb_->topInset()) / 0.4;
    }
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
    devTag_->setOnline(owner_.board->isPresent && owner_.board->isPresent());
    syncMultiDevice();
    syncControls();
    rebuildRows(true);
    win_->show();
    win_->raise();
    win_->activateWindow();
    if (!snapping_) timer_->start();
    tick();
}

void LightsPage::willShow(bool offscreen) {
    if (offscreen) win_->setAttribute(Qt::WA_DontShowOnScreen, true);
    devTag_->setOnline(owner_.board->isPresent && owner_.board->isPresent());
    syncMultiDevice();
    syncControls();
    rebuildRows(false);
    win_->show();
    timer_->start();
    tick();
}

void LightsPage::didHide(bool orderOut) {
    if (popup_ != nullptr) closePopup();
    if (orderOut) win_->hide();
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
    if (settingsMoved) lastName_ = owner_.lastName();
    status_->setText(playing ? qs(owner_.statusLine()) : QString());
    if (status_->isHidden() != status_->text().isEmpty())
        status_->setVisible(!status_->text().isEmpty());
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
    chipText(chipOv_, ov ? QStringLiteral("叠加 ") + qs(ov->name) : QString());
    if (chipOv_->isHidden() == ov.has_value()) chipOv_->setVisible(ov.has_value());
    ovStateL_->setText(ov ? qs(ov->name) : QStringLiteral("未开启"));
    musicStateL_->setText(player.autoMusic() ? QStringLiteral("放歌时自动切换")
                                             : QStringLiteral("关"));
    if (settingsMoved) {
        // The idle chip and the "more" button change only with the setting.
        const page::IdleChip idle = page::idleChip(KeyActivity::minutes(owner_.board->id));
        if (chipIdle_->toolTip() != qs(idle.tip)) {
            chipIdle_->set(idle.text, std::nullopt, std::nullopt, idle.live, idle.muted);
            chipIdle_->setToolTip(qs(idle.tip));
            if (railBtns_.size() >= 5) {
                railBtns_[4]->setValue(idle.moreValue);
                railBtns_[4]->setToolTip(qs(idle.moreTip));
            }
        }
        const auto fx = owner_.autoMusicOn() ? owner_.autoMusicFx() : std::nullopt;
        std::optional<std::string> music;
        if (fx) {
            const auto f = family(fx->name);
            music = f ? f->title : fx->name;
        }
        const QString musicTip = qs(page::musicChipTip(
            owner_.autoMusicOn(), music, automusic::backText(owner_.autoMusicBack())));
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
    chipText(chipPal_, chip_->text().isEmpty() ? QStringLiteral("配色") : chip_->text());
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
    updateSetFade();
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
    b.boardId = owner_.board->id;
    b.vendorId = owner_.board->vid;
    b.now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    b.switched = owner_.autoDaily().has_value();
    b.switchedAt = owner_.autoSwitchedAt;
    b.backAt = owner_.autoBackAt;
    b.dailyTitle = owner_.autoDailyTitle;
    if (b.switched && b.now - b.switchedAt < 5) {
        // The stored choice's family title, else its name.
        if (const auto fx = owner_.autoMusicFx()) {
            const auto f = family(fx->name);
            b.musicTitle = f ? f->title : fx->name;
        }
        b.backText = automusic::backText(owner_.autoMusicBack());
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
    const auto oc = owner_.overlayControls();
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
    if (ovColorRow_->isHidden() != own) ovColorRow_->setVisible(!own);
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
    algoL_->setText({});
    algoL_->setVisible(false);
    // Ambient looks with a centre let it be dragged on the preview.
    const bool centre = e != nullptr && e->ambient && Centers::key(e->name).has_value();
    if (centerL_->isHidden() == centre) centerL_->setVisible(centre);
    const auto items = l.allItems();
    const auto it = std::ranges::find(items, *row);
    idxL_->setText(it == items.end() ? QString()
                                     : QString::number(it - items.begin() + 1) +
                                           QStringLiteral(" / ") + QString::number(items.size()));
}

// ------------------------------------------------------------------ list

EffectList LightsPage::list() const {
    ListInput in;
    in.prefix = owner_.board->prefix;
    in.playingName = owner_.player->currentName();
    in.search = search_ != nullptr ? search_->text().toStdString() : std::string();
    in.view = view_;
    in.cat = cat_;
    in.newOnly = newOnly_;
    in.collapsed = collapsed_;
    in.favorites = readStrings("lights.favorites");
    in.recents = readStrings("lights.recent");
    in.mono = owner_.board->mono;
    in.clips = &owner_.effects;
    in.builtinCount = owner_.builtinCount;
    in.bars = &owner_.bars();
    in.playingClip = owner_.player->current();
    if (const auto b = owner_.player->currentBar()) in.playingBar = b->name;
    if (in.mono) {
        in.clipHidden = [](const Effect& c) { return MonoFilter::shared().hidden(c); };
    }
    return EffectList(std::move(in));
}

QImage LightsPage::listThumb(const Row& row) {
    if (row.kind != Row::Kind::reactive || thumbsNow_) return thumbOf(row);
    if (const auto it = reactiveThumbs_.find(row.index); it != reactiveThumbs_.end()) {
        return it->second;
    }
    if (thumbPending_.insert(row.index).second) thumbWanted_.push_back(row.index);
    return {};
}

void LightsPage::queueThumbs() {
    if (thumbWanted_.empty()) return;
    const EffectList l = list();
    std::vector<std::pair<int64_t, ReactiveEffect>> work;
    for (const int64_t i : std::exchange(thumbWanted_, {})) {
        if (const ReactiveEffect* e = l.effect(Row::reactive(i))) {
            work.emplace_back(i, *e);
        } else {
            thumbPending_.erase(i);
        }
    }
    auto done = std::make_shared<std::promise<void>>();
    thumbsDrawn_ = done->get_future().share();
    thumbQueue().async(
        [this, stop = thumbStop_, board = owner_.board, work = std::move(work), done] {
            // Handed over in small batches so that the first lines fill in soon.
            constexpr size_t kBatch = 16;
            std::vector<std::pair<int64_t, QImage>> images;
            for (size_t n = 0; n < work.size(); ++n) {
                {
                    std::lock_guard g(g_thumbDrawing);
                    if (*stop || g_thumbsEnd) break;
                    const auto& [i, e] = work[n];
                    images.emplace_back(
                        i, KeyMap::thumbnail(demoFrame(e, board->keys, kThumbMoment), board->keys));
                }
                if (images.size() == kBatch || n + 1 == work.size()) {
                    // The page closes on the main thread, so the flag read there
                    // tells whether it is still open.
                    platform::dispatchMain([this, stop, images = std::exchange(images, {})] {
                        if (!*stop) fillThumbs(images);
                    });
                }
            }
            done->set_value();
        });
}

void LightsPage::fillThumbs(const std::vector<std::pair<int64_t, QImage>>& images) {
    for (const auto& [i, img] : images) {
        thumbPending_.erase(i);
        reactiveThumbs_.insert_or_assign(i, img);
    }
    if (table_ == nullptr) return;
    const int n = std::min(table_->count(), static_cast<int>(rows_.size()));
    for (int line = 0; line < n; ++line) {
        const Row& r = rows_[static_cast<size_t>(line)];
        if (r.kind != Row::Kind::reactive) continue;
        QListWidgetItem* item = table_->item(line);
        if (!item->data(kThumb).value<QImage>().isNull()) continue;
        if (const auto it = reactiveThumbs_.find(r.index); it != reactiveThumbs_.end()) {
            item->setData(kThumb, it->second);
        }
    }
}

void LightsPage::drawThumbsNow() {
    thumbsNow_ = true;
    if (table_ == nullptr) return;
    const int n = std::min(table_->count(), static_cast<int>(rows_.size()));
    for (int line = 0; line < n; ++line) {
        const Row& r = rows_[static_cast<size_t>(line)];
        QListWidgetItem* item = table_->item(line);
        if (r.playable() && item->data(kThumb).value<QImage>().isNull()) {
            item->setData(kThumb, thumbOf(r));
        }
    }
}

std::shared_future<void> LightsPage::thumbsDrawn() const {
    if (thumbsDrawn_.valid()) return thumbsDrawn_;
    std::promise<void> none;
    none.set_value();
    return none.get_future().share();
}

QImage LightsPage::lineThumb(int line) const {
    if (table_ == nullptr || line < 0 || line >= table_->count()) return {};
    return table_->item(line)->data(kThumb).value<QImage>();
}

void LightsPage::rebuildRows(bool keepScroll) {
    if (table_ == nullptr) return;
    const EffectList l = list();
    rows_ = l.rows();
    const int scroll = table_->verticalScrollBar()->value();
    // Counts per group: every item of the unsearched group, open or not.
    std::map<std::string, int> groupCount;
    for (const auto& s : l.makeSections({})) groupCount[s.title] = static_cast<int>(s.rows.size());
    const bool wasSnapping = snapping_;
    snapping_ = true;
    table_->clear();
    for (const Row& r : rows_) {
        const QString text = r.playable() ? qs(l.describe(r).name) : qs(r.text);
        auto* item = new QListWidgetItem(text, table_);
        item->setData(kKind, static_cast<int>(r.kind));
        if (r.kind == Row::Kind::header) {
            item->setData(kCount, groupCount[r.text]);
            item->setData(kCollapsed, collapsed_.count(r.text) > 0);
        }
        if (!r.playable()) item->setFlags(Qt::ItemIsEnabled);
        if (r.playable()) {
            item->setData(kThumb, listThumb(r));
            item->setData(kFav, l.isFavorite(r));
        }
        if (const ReactiveEffect* e = l.effect(r)) {
            item->setData(kNew, Theme::isNew(e->name));
            if (const int n = l.variantCount(r); n > 0) {
                item->setData(kSide, QString::number(n) + QStringLiteral(" 色"));
            }
        } else if (const Effect* c = l.clip(r)) {
            // A maker's handle ("@...") is shown beside the clip's name.
            const std::string by = sideCredit(c->credit());
            if (!by.empty()) item->setData(kSide, qs(by));
        }
    }
    snapping_ = wasSnapping;
    queueThumbs();
    if (keepScroll) {
        const auto current = l.currentRow();
        const auto it = current ? std::ranges::find(rows_, *current) : rows_.end();
        snapping_ = true;
        if (it != rows_.end()) {
            table_->setCurrentRow(static_cast<int>(it - rows_.begin()));
        } else {
            table_->clearSelection();
        }
        snapping_ = wasSnapping;
        table_->verticalScrollBar()->setValue(scroll);
    } else {
        selectCurrent(false);
    }
    // The tab row follows the list: a stored category without effects
    // drops out of the row and the filter (the stored key stays until the
    // next pick), and an old stored "NEW" becomes the new-only filter.
    if (cat_ == "NEW") {
        cat_.reset();
        newOnly_ = true;
        platform::settings().set("lights.newOnly", true);
        platform::settings().remove("lights.cat");
    }
    catShown_ = l.catShown();
    if (cat_ && std::ranges::find(catShown_, *cat_) == catShown_.end()) cat_.reset();
    viewSeg_->setSelected(view_ == "收藏" ? 1 : view_ == "最近" ? 2 : 0);
    catTabs_->setItems(l.tabItems());
    catTabs_->setSelected(cat_);
    newOnlyButton_->setChecked(newOnly_);
    filterSummary_->setText(QStringLiteral("灯效类型"));
    const FilterState f{view_, cat_, newOnly_};
    const bool active = f.active(search_->text().toStdString());
    if (resetFiltersButton_->isHidden() == active) resetFiltersButton_->setVisible(active);
    owner_.view = view_;
    owner_.cat = cat_;
    owner_.newOnly = newOnly_;
    lastInfoKey_.clear();
    updateCatRail();
    if (catList_) catList_->reload(false, true);
}

void LightsPage::setFilter(const std::string& view, const std::optional<std::string>& cat) {
    view_ = view;
    cat_ = cat;
    auto& s = platform::settings();
    s.set("lights.view", view);
    if (cat) {
        s.set("lights.cat", *cat);
    } else {
        s.remove("lights.cat");
    }
    const std::string seenKey = cat ? *cat : view;
    auto seen = readStrings("lights.tabsSeen");
    if (std::ranges::find(seen, seenKey) == seen.end()) {
        seen.push_back(seenKey);
        writeStrings("lights.tabsSeen", seen);
    }
    // The new list starts transparent and fades in.
    const bool fade = listMotion();
    if (fade) {
        listFade_ = 0;
        table_->setProperty(kListFadeProperty, 0.0);
    } else if (listFadeStart_) {
        // A fade still running from an earlier change ends here.
        listFadeStart_.reset();
        listFade_ = 1;
        table_->setProperty(kListFadeProperty, QVariant());
    }
    rebuildRows(false);
    table_->scrollToTop();
    if (const auto cur = list().currentRow()) {
        const auto it = std::ranges::find(rows_, *cur);
        if (it != rows_.end())
            table_->scrollToItem(table_->item(static_cast<int>(it - rows_.begin())));
    }
    if (fade) {
        listFadeStart_ = clockNow();
        startMotion();
    }
    updateRail();
}

void LightsPage::newOnlyChanged(bool on) {
    newOnly_ = on;
    platform::settings().set("lights.newOnly", on);
    setFilter(view_, cat_);
}

void LightsPage::activate(const Row& row) {
    if (!row.playable()) return;
    if (snapping_) return;
    playRow(row);
    // The list shows what was just played, changing its filter if need be.
    selectCurrent(true);
}

void LightsPage::playRow(const Row& row) {
    const EffectList l = list();
    const ReactiveEffect* e = l.effect(row);
    if (l.clip(row) != nullptr) {
        owner_.activate(Lights::Item{owner_.effects[static_cast<size_t>(row.index)]});
        GuideRow g;
        g.gif = true;
        notices_->showGuide(guideText(g), [this](double s, std::function<void()> fn) {
            QTimer::singleShot(static_cast<int>(s * 1000), this, std::move(fn));
        });
    } else if (const BarEffect* b = l.bar(row)) {
        owner_.activate(Lights::Item{*b});
    } else if (e == nullptr) {
        return;
    } else {
        cmdPlay(*e);
        {
            // A one-line suggestion of what to adjust for the effect just chosen.
            GuideRow g;
            g.colors = family(e->name).has_value() || customColorKeys().contains(e->name);
            g.music = e->music;
            g.ambient = e->ambient;
            g.centre = Centers::key(e->name).has_value();
            notices_->showGuide(guideText(g), [this](double s, std::function<void()> fn) {
                QTimer::singleShot(static_cast<int>(s * 1000), this, std::move(fn));
            });
        }
    }
    if (auto key = l.favoriteKey(row)) {
        auto recents = readStrings("lights.recent");
        std::erase(recents, *key);
        recents.insert(recents.begin(), *key);
        if (recents.size() > 12) recents.resize(12);
        writeStrings("lights.recent", recents);
    }
    rebuildRows(true);
    updateInfo();
}

void LightsPage::step(int dir) {
    std::vector<Row> playable;
    for (const auto& r : rows_) {
        if (r.playable()) playable.push_back(r);
    }
    if (playable.empty()) return;
    const auto current = list().currentRow();
    auto it = current ? std::find(playable.begin(), playable.end(), *current) : playable.end();
    size_t i = 0;
    if (it != playable.end()) {
        const auto n = static_cast<long>(playable.size());
        i = static_cast<size_t>(((it - playable.begin()) + dir + n) % n);
    }
    activate(playable[i]);
}

QMenu* LightsPage::keyboardMenu() {
    auto* m = new QMenu;
    m->setToolTipsVisible(true);
    QAction* head = m->addAction(QStringLiteral("键盘"));
    head->setEnabled(false);
    for (const auto& l : Lights::all()) {
        QAction* a = m->addAction(QStringLiteral("    ") + qs(l->board->title));
        a->setCheckable(true);
        a->setChecked(l.get() == &owner_);
        if (auto hint = l->unplugHint()) a->setToolTip(qs(*hint));
        std::weak_ptr<Lights> weak = l;
        connect(a, &QAction::triggered, this, [weak] {
            if (auto c = weak.lock()) c->showPreview();
        });
    }
    return m;
}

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
    sideToggle_->setToolTip(collapsed ? QStringLiteral("展开灯效列表（⌘⌥S）")
                                      : QStringLiteral("收起灯效列表（⌘⌥S）"));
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
    if (!snapping_) box->setWindowFlags(Qt::Popup);
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* doc = new QWidget;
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
    updateRail();
    if (snapping_) {
        layoutPage();
        box->raise();
        box->show();
    } else {
        QWidget* anchor = railBtns_[static_cast<size_t>(index)];
        box->move(anchor->mapToGlobal(QPoint(-box->width() - 8, 0)));
        box->show();
    }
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
            owner_.optionChanged(key, value);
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
    auto* doc = new QWidget;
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
    // The page's views outlive the pop-over that showed them.
    if (popIndex_ >= 0 && static_cast<size_t>(popIndex_) < popGroups_.size()) {
        for (QWidget* v : popGroups_[static_cast<size_t>(popIndex_)]) {
            v->hide();
            v->setParent(nullptr);
        }
    }
    popup_->hide();
    popup_->deleteLater();
    popup_ = nullptr;
    popIndex_ = -1;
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
    auto* bar = setScroll_->horizontalScrollBar();
    const int to = std::clamp(card->x() - 32, 0, bar->maximum());
    // A snapshot shows the card at once.
    if (snapping_) return bar->setValue(to);
    auto* anim = new QPropertyAnimation(bar, "value", this);
    anim->setDuration(250);
    anim->setEndValue(to);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// ------------------------------------------------------------------ controls

void LightsPage::syncControls() {
    syncing_ = true;
    const auto& p = *owner_.player;
    auto& s = platform::settings();
    const std::string P = owner_.board->prefix;
    speed_->setValue(p.speed());
    bright_->setValue(p.brightness());
    satS_->setValue(p.satOverride().value_or(p.baseSat()));
    fxUnifiedSw_->setOn(s.boolean("lights.fxUnified", false));
    ovSpeed_->setValue(p.overlaySpeed());
    ovGain_->setValue(p.overlayGain());
    ovSatS_->setValue(p.ovSat());
    ovFollowSw_->setOn(p.ovFollow());
    ovExclSw_->setOn(p.ovExclusive());
    rampSw_->setOn(p.keyRampOn());
    riseS_->setValue(p.keyRise());
    fallS_->setValue(p.keyFall());
    musBrightS_->setValue(p.musBright());
    musSatS_->setValue(p.musSat());
    easeS_->setValue(s.number("lights.musicEase", 0));
    // The backgrounds as stored for the playing effect and the music layer.
    const auto base = owner_.baseBgLook(p.currentName());
    bgSw_->setOn(base.on);
    bgWell_->setColor(QColor(qs(base.hex.empty() ? Lights::kBgDefaultHex : base.hex)));
    bgLevelS_->setValue(base.level);
    bgSatS_->setValue(base.sat);
    const auto music = owner_.autoBgLook();
    abgSw_->setOn(music.on);
    abgWell_->setColor(QColor(qs(music.hex.empty() ? Lights::kBgDefaultHex : music.hex)));
    abgLevelS_->setValue(music.level);
    ovColorSw_->setOn(p.overlayColor().has_value());
    const auto t = p.currentTransform();
    flipH_->setOn(s.boolean(P + "flipH", false));
    flipV_->setOn(s.boolean(P + "flipV", false));
    rev_->setOn(s.boolean(P + "reverse", false));
    (void)t;
    const auto ov = p.currentOverlay();
    int ovIndex = 0;
    if (ov) {
        const int found = overlayPopup_->findData(qs(ov->name));
        if (found >= 0) ovIndex = found;
    }
    overlayPopup_->setCurrentIndex(ovIndex);
    ovFollowL_->setText(p.ovFollow() ? QStringLiteral("和底层一样") : QStringLiteral("单独调"));
    const int minutes = static_cast<int>(KeyActivity::minutes(owner_.board->id));
    const int idx = idlePop_->findData(minutes);
    idlePop_->setCurrentIndex(idx >= 0 ? idx : 1);
    autoSw_->setOn(s.boolean(P + "autoMusic", false));
    if (auto fx = s.text(P + "autoMusicFx")) {
        const int at = autoFxPop_->findData(qs(*fx));
        if (at >= 0) autoFxPop_->setCurrentIndex(at);
    } else {
        for (int k = 0; k < autoFxPop_->count(); ++k) {
            const auto f = family(autoFxPop_->itemData(k).toString().toStdString());
            if (f && f->prefix == "频谱柱") autoFxPop_->setCurrentIndex(k);
        }
    }
    const int back = autoBackPop_->findData(static_cast<int>(s.number(P + "autoMusicBack", 2)));
    const double backStored = s.number(P + "autoMusicBack", 2);
    autoBackPop_->setCurrentIndex(back >= 0 && backStored == std::floor(backStored) ? back : 1);
    appsMode_->setSelected(s.boolean("lights.audioOnlyApps", false) ? 1 : 0);
    musFollowSw_->setOn(p.musFollow());
    smoothSw_->setOn(s.boolean("lights.smooth", true));
    const std::string theme = s.text("lights.theme", "system");
    themeSeg_->setSelected(theme == "light" ? 1 : theme == "dark" ? 2 : 0);
    syncing_ = false;
    syncSliderLabels();
}

void LightsPage::syncSliderLabels() {
    speedVal_->setText(speed_->isEnabled() ? speedText(speed_->value()) : QStringLiteral("随音乐"));
    brightVal_->setText(percent(bright_->value()));
    satVal_->setText(percent(satS_->value()));
    bgLevelVal_->setText(percent(bgLevelS_->value()));
    bgSatVal_->setText(percent(bgSatS_->value()));
    ovGainVal_->setText(percent(ovGain_->value()));
    ovSatVal_->setText(percent(ovSatS_->value()));
    ovSpeedVal_->setText(speedText(ovSpeed_->value()));
    riseVal_->setText(QString::number(riseS_->value(), 'f', 2) + QStringLiteral("s"));
    fallVal_->setText(QString::number(fallS_->value(), 'f', 2) + QStringLiteral("s"));
    musBrightVal_->setText(percent(musBrightS_->value()));
    musSatVal_->setText(percent(musSatS_->value()));
    abgLevelVal_->setText(percent(abgLevelS_->value()));
    easeVal_->setText(percent(easeS_->value()));
}

void LightsPage::speedSlid() {
    if (syncing_) return;
    cmdSpeed(speed_->value());
    syncSliderLabels();
}
void LightsPage::brightSlid() {
    if (syncing_) return;
    cmdBrightness(bright_->value());
    syncSliderLabels();
}
void LightsPage::satSlid() {
    if (syncing_) return;
    cmdSaturation(satS_->value());
    syncSliderLabels();
}
void LightsPage::ovSpeedChanged() {
    if (syncing_) return;
    owner_.ovSpeedChanged(ovSpeed_->value());
    syncSliderLabels();
}
void LightsPage::ovGainChanged() {
    if (syncing_) return;
    owner_.ovGainChanged(ovGain_->value());
    syncSliderLabels();
}
void LightsPage::ovSatChanged() {
    if (syncing_) return;
    const double sat = owner_.ovSatChanged(ovSatS_->value());
    quietly([&] { ovSatS_->setValue(sat); });
    syncSliderLabels();
}
void LightsPage::rampChanged() {
    if (syncing_) return;
    owner_.rampChanged(riseS_->value(), fallS_->value());
    syncSliderLabels();
}
void LightsPage::rampSwChanged() {
    owner_.rampSwChanged(rampSw_->isOn());
}
void LightsPage::musBrightChanged() {
    if (syncing_) return;
    const double v = owner_.musBrightChanged(musBrightS_->value());
    quietly([&] { musBrightS_->setValue(v); });
    syncSliderLabels();
}
void LightsPage::musSatChanged() {
    if (syncing_) return;
    const double v = owner_.musSatChanged(musSatS_->value());
    quietly([&] { musSatS_->setValue(v); });
    syncSliderLabels();
}
void LightsPage::bgChanged() {
    if (syncing_) return;
    const double level = snap05(bgLevelS_->value(), 0.05);
    const double sat = snap05(bgSatS_->value(), 0);
    cmdBaseBackground(bgSw_->isOn(), bgWell_->color().name().toStdString(), level, sat);
    syncSliderLabels();
}
void LightsPage::abgChanged() {
    if (syncing_) return;
    const double level = snap05(abgLevelS_->value(), 0.05);
    cmdMusicBackground(abgSw_->isOn(), abgWell_->color().name().toStdString(), level);
    syncSliderLabels();
}
void LightsPage::overlayPopupChanged() {
    const QString name = overlayPopup_->currentData().toString();
    cmdOverlay(name.isEmpty() ? std::nullopt : std::optional(name.toStdString()));
    tick();
}
void LightsPage::ovExclusiveChanged() {
    owner_.ovExclusiveChanged(ovExclSw_->isOn());
}
void LightsPage::ovFollowChanged() {
    if (auto look = owner_.ovFollowChanged(ovFollowSw_->isOn(), bright_->value(), satS_->value())) {
        syncing_ = true;
        ovGain_->setValue(look->first);
        ovSatS_->setValue(look->second);
        syncing_ = false;
    }
    ovFollowL_->setText(ovFollowSw_->isOn() ? QStringLiteral("和底层一样")
                                            : QStringLiteral("单独调"));
}
void LightsPage::toggleOverlayOnly() {
    (void)owner_.toggleOverlayOnly();
}
void LightsPage::transformChanged() {
    cmdTransform(flipH_->isOn(), flipV_->isOn(), rev_->isOn());
}
void LightsPage::idleChanged() {
    const int minutes = idlePop_->currentData().toInt();
    platform::settings().set(KeyActivity::minutesKey(owner_.board->id),
                             static_cast<double>(minutes));
}
void LightsPage::themeChanged() {
    static const char* values[] = {"system", "light", "dark"};
    const std::string v = values[std::clamp(themeSeg_->selected(), 0, 2)];
    platform::settings().set("lights.theme", v);
    applyTheme();
    for (const auto& l : Lights::all()) {
        if (l->page && l->page.get() != this) l->page->syncControls();
    }
}
void LightsPage::fxUnifiedChanged() {
    owner_.fxUnifiedChanged(fxUnifiedSw_->isOn());
    syncControls();
}
void LightsPage::stopTapped() {
    cmdStop();
    rebuildRows(true);
    tick();
}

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

bool LightsPage::listMotion() const {
    if (motionOverride_) return *motionOverride_;
    if (snapping_ || win_ == nullptr || !win_->isVisible()) return false;
    if (win_->testAttribute(Qt::WA_DontShowOnScreen)) return false;
    return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

void LightsPage::startMotion() {
    if (!motionTimer_->isActive()) motionTimer_->start();
}

int LightsPage::selectedRow() const {
    const auto sel = table_->selectedItems();
    return sel.isEmpty() ? -1 : table_->row(sel.front());
}

std::optional<LightsPage::FoldState> LightsPage::foldState() const {
    if (!fold_) return std::nullopt;
    const double t = clockNow() - fold_->start;
    FoldState f;
    f.title = fold_->title;
    f.closing = fold_->closing;
    const double rows = std::clamp(t / kFoldRowSecs, 0.0, 1.0);
    f.alpha = fold_->closing ? 1 - rows : rows;
    const double turn = turnEase(t / kFoldTurnSecs) * 90;
    f.turn = fold_->closing ? turn : 90 - turn;
    return f;
}

void LightsPage::foldRows(const std::string& title) {
    if (fold_) finishFold();
    if (!listMotion()) {
        rebuildRows(true);
        return;
    }
    const auto hit = std::ranges::find(rows_, Row::header(title));
    if (hit == rows_.end()) return;
    const int h = static_cast<int>(hit - rows_.begin());
    const bool closing = collapsed_.count(title) > 0;
    snapping_ = true;
    Fold f{title, closing, clockNow(), h + 1, 0};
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

void LightsPage::finishFold() {
    if (!fold_) return;
    fold_.reset();
    // The rebuild redraws the header with its new chevron, drops the rows of
    // a closed group and selects the playing row when it shows.
    rebuildRows(true);
    snapping_ = false;
}

void LightsPage::stepMotion() {
    const double now = clockNow();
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
        for (const auto& e : Lights::allReactives()) {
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
    for (size_t c = 0; c < owner_.effects.size(); ++c) {
        if (owner_.effects[c]->name != name) continue;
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
