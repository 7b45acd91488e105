// The effect column of the lights page: its search, view and category
// controls, the effect table with its line drawing, the rows and their
// thumbnails, and playing a row.
#include <malloc.h>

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
#include <QPersistentModelIndex>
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
#include <future>
#include <mutex>
#include <random>

#include "boards/centers.h"
#include "boards/game_eco.h"
#include "boards/key_activity.h"
#include "boards/key_map.h"
#include "zones/custom_fx_store.h"
#include "effects/ambient_groups.h"
#include "effects/custom_colors.h"
#include "effects/effect_families.h"
#include "effects/music_style.h"
#include "effects/option_store.h"
#include "effects/vendor/ipi_effects.h"
#include "light_show/light_show_store.h"
#include "lights/auto_music.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_cards.h"
#include "lights/page_column.h"
#include "lights/page_controls.h"
#include "lights/page_header.h"
#include "lights/page_impl.h"
#include "lights/page_kbcards.h"
#include "lights/page_look.h"
#include "lights/page_media.h"
#include "lights/page_more.h"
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
#include "ui/hover_views.h"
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

// The symbol before a group's title: the favourites' star and the sections
// of what the user made; none for the catalogue's groups.
QString headerIcon(const QString& title) {
    if (title == QStringLiteral("★ 收藏")) return QStringLiteral("star.fill");
    if (title == QString::fromUtf8(LightShowStore::group)) return QStringLiteral("sparkles");
    if (title == QString::fromUtf8(LightShowStore::musicGroup)) return QStringLiteral("music.note");
    if (title == QString::fromUtf8(CustomFxStore::group)) return QStringLiteral("square.grid.3x2");
    return {};
}

// The two show sections carry the NEW badge while light shows count as new.
bool showGroupIsNew(const QString& title) {
    const bool music = title == QString::fromUtf8(LightShowStore::musicGroup);
    if (!music && title != QString::fromUtf8(LightShowStore::group)) return false;
    const auto& since = Theme::newSince();
    const auto it = since.find(music ? LightShowStore::musicNewKey : LightShowStore::newKey);
    return it != since.end() && Theme::isNewVersion(it->second);
}

}  // namespace

bool isAddRow(const QString& text) {
    return text == QString::fromUtf8(LightShowStore::addRow) ||
           text == QString::fromUtf8(LightShowStore::musicAddRow);
}

QRectF headerPlusRect(const QString& title, const QRectF& r, int count) {
    if (title != QString::fromUtf8(LightShowStore::group) &&
        title != QString::fromUtf8(LightShowStore::musicGroup)) {
        return {};
    }
    // Left of the count, which sits left of the chevron.
    const double nw =
        QFontMetricsF(uiFont(11, QFont::Medium, true)).horizontalAdvance(QString::number(count));
    const double right = r.right() - 10 - 12 - 6 - nw - 10;
    const double cy = r.top() + 8 + (r.height() - 8) / 2;
    return QRectF(right - 20, cy - 10, 20, 20);
}

namespace {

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
            paintHeader(p, r, text, i);
        } else if (kind == static_cast<int>(Row::Kind::hint) && isAddRow(text)) {
            paintAddRow(p, o, r, text);
        } else if (kind == static_cast<int>(Row::Kind::hint)) {
            paintHint(p, r, text);
        } else {
            paintItem(p, o, r, text, i);
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& i) const override {
        const int kind = i.data(kKind).toInt();
        if (kind == static_cast<int>(Row::Kind::header)) return {200, 32};
        if (kind == static_cast<int>(Row::Kind::hint)) {
            return {200, isAddRow(i.data(Qt::DisplayRole).toString()) ? 34 : 64};
        }
        return {200, 34};
    }

  private:
    // A group header: symbol, title, NEW badge, the "+" of a show section,
    // the count and the chevron (turning while the group folds).
    static void paintHeader(QPainter* p, const QRectF& r, const QString& text,
                            const QModelIndex& i) {
        const bool fav = text == QStringLiteral("★ 收藏");
        double x = r.left() + 10;
        const double cy = r.top() + 8 + (r.height() - 8) / 2;
        const QString icon = headerIcon(text);
        if (!icon.isEmpty()) {
            const QSizeF sz = Symbols::size(icon, 10);
            Symbols::paint(*p, icon, QPointF(x, cy - sz.height() / 2), 10,
                           fav ? QColor(0xFF, 0xB0, 0x20) : QColor(tertiaryLabel()));
            x += sz.width() + 5;
        }
        p->setPen(tertiaryLabel());
        const QFont tf = uiFont(12, QFont::Medium);
        p->setFont(tf);
        const QString title = fav ? QStringLiteral("收藏") : text;
        const double tw = QFontMetricsF(tf).horizontalAdvance(title);
        p->drawText(QRectF(x, r.top() + 8, tw + 1, r.height() - 8),
                    Qt::AlignLeft | Qt::AlignVCenter, title);
        if (showGroupIsNew(text)) {
            const QSizeF bs = Theme::newBadgeSize(8);
            Theme::paintNewBadge(*p, QPointF(x + tw + 6, cy - bs.height() / 2), 8);
        }
        if (const QRectF plus = headerPlusRect(text, r, i.data(kCount).toInt()); !plus.isEmpty()) {
            const QSizeF ps = Symbols::size(QStringLiteral("plus"), 10);
            Symbols::paint(
                *p, QStringLiteral("plus"),
                QPointF(plus.center().x() - ps.width() / 2, plus.center().y() - ps.height() / 2),
                10, secondaryLabel());
        }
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
    }
    // The line that starts a new show reads as a button.
    static void paintAddRow(QPainter* p, const QStyleOptionViewItem& o, const QRectF& r,
                            const QString& text) {
        if (o.state & QStyle::State_MouseOver) {
            p->setPen(Qt::NoPen);
            p->setBrush(hover());
            p->drawRoundedRect(r.adjusted(2, 1, -2, -1), 8, 8);
        }
        p->setPen(accent());
        p->setFont(uiFont(13, QFont::Medium));
        p->drawText(r.adjusted(14, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    static void paintHint(QPainter* p, const QRectF& r, const QString& text) {
        p->setPen(tertiaryLabel());
        p->setFont(uiFont(12.5));
        p->drawText(r.adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, text);
    }
    // An effect row: selection or hover, thumbnail, star, side label, name
    // and NEW badge.
    static void paintItem(QPainter* p, const QStyleOptionViewItem& o, const QRectF& r,
                          const QString& text, const QModelIndex& i) {
        const QRectF sel = r.adjusted(2, 1, -2, -1);
        if (o.state & QStyle::State_Selected) {
            // The same look whether or not the list has the focus.
            ThemedRowView::paintSelection(*p, r);
        } else if (i.data(kHover).toBool()) {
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
        if (fav || i.data(kHover).toBool()) {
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
};

// The effect list. Its lines' views are made as lines come into sight:
// every placed view is moved again on every layout, so a view for each of
// hundreds of lines would hold the page's opening. It reports each pass
// that places its lines (a layout, run from its timer or forced by a
// geometry question, a resize) and each scroll, after the lines are where
// they will be drawn, so a line in sight has its view before it is painted
// or clicked.
class RowList final : public QListWidget {
  public:
    using QListWidget::QListWidget;

    std::function<void()> onPlaced;

  protected:
    void updateGeometries() override {
        QListWidget::updateGeometries();
        if (onPlaced) onPlaced();
    }
    void scrollContentsBy(int dx, int dy) override {
        QListWidget::scrollContentsBy(dx, dy);
        if (onPlaced) onPlaced();
    }
};

}  // namespace
}  // namespace page

EffectColumn::EffectColumn(Lights& owner, ColumnHost host)
    : owner_(owner),
      host_(std::move(host)),
      rail_([this] { return catListHost(); }, [this] { return host_.now(); }),
      thumbs_(
          owner, [this] { return list(); }, [this] { fillThumbs(); }) {
    motionTimer_ = new QTimer(this);
    motionTimer_->setInterval(16);
    connect(motionTimer_, &QTimer::timeout, this, &EffectColumn::stepMotion);
}

EffectColumn::~EffectColumn() = default;

void EffectColumn::build(QWidget* win, QWidget* root) {
    win_ = win;
    root_ = root;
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
    view_ = owner_.browse.view;
    cat_ = owner_.browse.cat;
    newOnly_ = owner_.browse.newOnly;
    tl->addWidget(viewSeg_);
    tl->addWidget(rows::hs({filterSummary_, rows::flex(), newOnlyButton_, resetFiltersButton_}, 8));
    tl->addWidget(catTabs_);

    auto* list = new RowList(root_);
    list->onPlaced = [this] { fillRowViews(); };
    table_ = list;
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
        const QRect r = table_->visualItemRect(item);
        const QPoint at = table_->viewport()->mapFromGlobal(QCursor::pos());
        if (row.kind == Row::Kind::header) return headerClicked(item, row.text, at);
        if (row.kind == Row::Kind::hint && isAddRow(qs(row.text))) {
            return owner_.shows.openShowEditor(std::nullopt,
                                               row.text == LightShowStore::musicAddRow);
        }
        // The star column toggles the favourite instead of playing.
        if (row.playable() && r.contains(at) && at.x() >= r.right() - 8 - 19) {
            return toggleFavorite(row);
        }
        tableSelected(i);
    });
    collapsed_ = owner_.browse.collapsed;
}

void EffectColumn::place(int H, int side, int contentW, int tableBottom) {
    sideViews_[0]->setGeometry(0, 0, side, H);
    sideViews_[1]->setGeometry(0, 0, side, H);
    sideViews_[2]->setGeometry(side, 0, 1, H);
    search_->setGeometry(14, 52, contentW - 28, 30);
    // The tab grid is as tall as its width needs.
    const int tabW = contentW - 28;
    const int tabH =
        tabBox_->hasHeightForWidth() ? tabBox_->heightForWidth(tabW) : tabBox_->sizeHint().height();
    tabBox_->setGeometry(14, search_->geometry().bottom() + 1 + 10, tabW, tabH);
    const int tableTop = tabBox_->geometry().bottom() + 1 + 8;
    table_->setGeometry(6, tableTop, contentW - 12, std::max(0, tableBottom - tableTop));
}

void EffectColumn::applySidebar(bool collapsed) {
    for (QWidget* w : {static_cast<QWidget*>(search_), tabBox_, static_cast<QWidget*>(table_)}) {
        w->setVisible(!collapsed);
    }
    for (QWidget* w : sideViews_) w->setVisible(!collapsed);
    rail_.apply(collapsed);
}

void EffectColumn::effectMenuAt(const QPoint& pos) {
    std::optional<std::string> name;
    if (QListWidgetItem* item = table_->itemAt(pos)) {
        const int i = table_->row(item);
        if (i >= 0 && static_cast<size_t>(i) < rows_.size()) {
            if (const ReactiveEffect* e = list().effect(rows_[static_cast<size_t>(i)])) {
                name = e->name;
            }
        }
    }
    host_.effectMenu(name)->popup(table_->viewport()->mapToGlobal(pos));
}

void EffectColumn::searchEscape() {
    if (!search_->text().isEmpty()) {
        search_->clear();  // the list follows the text
        return;
    }
    search_->clearFocus();
}

void EffectColumn::refresh() {
    rebuildRows(true);
    host_.updateInfo();
}

void EffectColumn::setFilters(const std::string& view, const std::optional<std::string>& cat,
                              bool newOnly) {
    view_ = view;
    cat_ = cat;
    newOnly_ = newOnly;
}

void EffectColumn::headerClicked(QListWidgetItem* item, const std::string& title, QPoint at) {
    // The "+" of a show section starts a new show of its kind; the rest of
    // the line opens or closes its group.
    const QRect r = table_->visualItemRect(item);
    const QRectF plus = headerPlusRect(qs(title), QRectF(r), item->data(kCount).toInt());
    if (!plus.isEmpty() && plus.adjusted(-4, -4, 4, 4).contains(QPointF(at))) {
        return owner_.shows.openShowEditor(std::nullopt, title == LightShowStore::musicGroup);
    }
    toggleGroup(title);
}

// ------------------------------------------------------------------ list

EffectList EffectColumn::list() const {
    ListInput in;
    in.owned = ShowBinding::sharedList();
    in.prefix = owner_.board->prefix;
    in.playingName = owner_.player->currentName();
    in.search = search_ != nullptr ? search_->text().toStdString() : std::string();
    in.view = view_;
    in.cat = cat_;
    in.newOnly = newOnly_;
    in.collapsed = collapsed_;
    in.favorites = readStrings("lights.favorites");
    if (!recentSnap_) recentSnap_ = readStrings("lights.recent");
    in.recents = *recentSnap_;
    in.mono = owner_.board->mono;
    in.clips = &owner_.clips.effects;
    in.builtinCount = owner_.clips.builtinCount;
    in.bars = &owner_.bars();
    in.playingClip = owner_.player->current();
    if (const auto b = owner_.player->currentBar()) in.playingBar = b->name;
    if (in.mono) {
        in.clipHidden = [](const Effect& c) { return MonoFilter::shared().hidden(c); };
        in.reactiveHidden = [](const std::string& name) {
            return MonoFilter::shared().hidden(name);
        };
    }
    return EffectList(std::move(in));
}

void EffectColumn::fillThumbs() {
    if (table_ == nullptr) return;
    const int n = std::min(table_->count(), static_cast<int>(rows_.size()));
    for (int line = 0; line < n; ++line) {
        const Row& r = rows_[static_cast<size_t>(line)];
        if (r.kind != Row::Kind::reactive) continue;
        QListWidgetItem* item = table_->item(line);
        if (!item->data(kThumb).value<QImage>().isNull()) continue;
        if (const QImage img = thumbs_.kept(r.index); !img.isNull()) item->setData(kThumb, img);
    }
}

void EffectColumn::drawThumbsNow() {
    thumbs_.drawAtOnce();
    if (table_ == nullptr) return;
    const int n = std::min(table_->count(), static_cast<int>(rows_.size()));
    for (int line = 0; line < n; ++line) {
        const Row& r = rows_[static_cast<size_t>(line)];
        QListWidgetItem* item = table_->item(line);
        if (r.playable() && item->data(kThumb).value<QImage>().isNull()) {
            item->setData(kThumb, thumbs_.of(r));
        }
    }
}

QImage EffectColumn::lineThumb(int line) const {
    if (table_ == nullptr || line < 0 || line >= table_->count()) return {};
    return table_->item(line)->data(kThumb).value<QImage>();
}

void EffectColumn::rebuildRows(bool keepScroll) {
    if (table_ == nullptr) return;
    // The rows follow the stores, and so does what the page says of their files.
    host_.rowsChanging();
    thumbs_.followStores();
    const EffectList l = list();
    rows_ = l.rows();
    const int scroll = table_->verticalScrollBar()->value();
    // Counts per group: every item of the unsearched group, open or not.
    std::map<std::string, int> groupCount;
    for (const auto& s : l.makeSections({})) groupCount[s.title] = static_cast<int>(s.rows.size());
    const bool wasSnapping = snapping();
    setSnapping(true);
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
            item->setData(kThumb, thumbs_.forLine(r));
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
    setSnapping(wasSnapping);
    thumbs_.queue();
    if (keepScroll) {
        const auto current = l.currentRow();
        const auto it = current ? std::ranges::find(rows_, *current) : rows_.end();
        setSnapping(true);
        if (it != rows_.end()) {
            table_->setCurrentRow(static_cast<int>(it - rows_.begin()));
        } else {
            table_->clearSelection();
        }
        setSnapping(wasSnapping);
        table_->verticalScrollBar()->setValue(scroll);
    } else {
        selectCurrent(false);
    }
    // The lines now in sight get their views at once (this lays the list
    // out), so that what shows next takes its clicks; the list gives the
    // others theirs as it scrolls or grows.
    fillRowViews();
    // The tab row follows the list: a stored category without effects
    // drops out of the row and the filter (the stored key stays until the
    // next pick), and an old stored "NEW" becomes the new-only filter.
    if (cat_ == "NEW") {
        cat_.reset();
        newOnly_ = true;
        platform::settings().set("lights.browse.newOnly", true);
        platform::settings().remove("lights.browse.cat");
    }
    rail_.setShown(l.catShown());
    if (cat_ && std::ranges::find(rail_.shown(), *cat_) == rail_.shown().end()) cat_.reset();
    viewSeg_->setSelected(view_ == "收藏" ? 1 : view_ == "最近" ? 2 : 0);
    catTabs_->setItems(l.tabItems());
    catTabs_->setSelected(cat_);
    newOnlyButton_->setChecked(newOnly_);
    filterSummary_->setText(QStringLiteral("灯效类型"));
    const FilterState f{view_, cat_, newOnly_};
    const bool active = f.active(search_->text().toStdString());
    if (resetFiltersButton_->isHidden() == active) resetFiltersButton_->setVisible(active);
    owner_.browse.view = view_;
    owner_.browse.cat = cat_;
    owner_.browse.newOnly = newOnly_;
    rail_.update();
    if (CatList* open = rail_.list()) open->reload(false, true);
    host_.rowsChanged();
}

void EffectColumn::fillRowViews() {
    if (table_ == nullptr || fillingRowViews_) return;
    // Asking where a line is lays the list out first, which reports its
    // pass again: that one is left to this call.
    fillingRowViews_ = true;
    const int n = std::min(table_->count(), static_cast<int>(rows_.size()));
    // A view's height of lines above and below what shows, so that a short
    // scroll finds its lines ready.
    const QRect shown = table_->viewport()->rect();
    const QRect near = shown.adjusted(0, -shown.height(), 0, shown.height());
    int first = 0;
    if (near.top() > 0) {
        if (const QModelIndex at = table_->indexAt(QPoint(shown.left() + 1, near.top()));
            at.isValid()) {
            first = at.row();
        }
    }
    for (int line = first; line < n; ++line) {
        QListWidgetItem* item = table_->item(line);
        const QRect at = table_->visualItemRect(item);
        if (at.top() > near.bottom()) break;
        if (at.bottom() < near.top() || table_->itemWidget(item) != nullptr) continue;
        const Row& r = rows_[static_cast<size_t>(line)];
        if (r.kind == Row::Kind::header) {
            // The whole header line takes its clicks: its "+", or its fold.
            auto* head = new GroupHeaderView;
            head->setCursor(Qt::PointingHandCursor);
            head->onClick = [this, item, title = r.text] {
                headerClicked(item, title, table_->viewport()->mapFromGlobal(QCursor::pos()));
            };
            table_->setItemWidget(item, head);
        } else if (r.playable()) {
            // The row reports the mouse over it, which shows its star; clicks
            // go on to the list.
            auto* hover = new HoverRowView;
            hover->setAttribute(Qt::WA_NoSystemBackground);
            // Held by index: a row whose line went with a rebuild is left alone.
            const QPersistentModelIndex index(table_->model()->index(line, 0));
            hover->onHover = [model = QPointer(table_->model()), index](bool on) {
                if (model && index.isValid()) model->setData(index, on, kHover);
            };
            table_->setItemWidget(item, hover);
        }
    }
    fillingRowViews_ = false;
}

void EffectColumn::autoCollapse() {
    // The first look at a view or category opens the group of what plays
    // (all of them when only one shows, and every show group) and closes
    // the others, so that it starts short.
    const EffectList l = list();
    const auto sections = l.makeSections({});
    std::optional<std::string> current;
    if (const auto row = l.currentRow()) {
        for (const auto& sec : sections) {
            if (std::ranges::find(sec.rows, *row) != sec.rows.end()) {
                current = sec.title;
                break;
            }
        }
    }
    std::vector<std::string> visible;
    for (const auto& sec : sections) {
        if (!sec.rows.empty() && (!cat_ || EffectList::tabOf(sec.title) == *cat_)) {
            visible.push_back(sec.title);
        }
    }
    for (const auto& t : visible) {
        if (t == current || visible.size() == 1 || cat_ == "灯光秀") {
            collapsed_.erase(t);
        } else {
            collapsed_.insert(t);
        }
    }
    owner_.browse.collapsed = collapsed_;
    writeStrings("lights.browse.collapsed",
                 std::vector<std::string>(collapsed_.begin(), collapsed_.end()));
}

void EffectColumn::setFilter(const std::string& view, const std::optional<std::string>& cat) {
    view_ = view;
    cat_ = cat;
    recentSnap_.reset();
    auto& s = platform::settings();
    s.set("lights.browse.view", view);
    if (cat) {
        s.set("lights.browse.cat", *cat);
    } else {
        s.remove("lights.browse.cat");
    }
    const std::string seenKey = cat ? *cat : view;
    auto seen = readStrings("lights.tabsSeen");
    if (std::ranges::find(seen, seenKey) == seen.end()) {
        seen.push_back(seenKey);
        writeStrings("lights.tabsSeen", seen);
        autoCollapse();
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
        listFadeStart_ = host_.now();
        startMotion();
    }
    host_.filterChanged();
}

void EffectColumn::newOnlyChanged(bool on) {
    newOnly_ = on;
    platform::settings().set("lights.browse.newOnly", on);
    setFilter(view_, cat_);
}

void EffectColumn::activate(const Row& row) {
    if (!row.playable()) return;
    if (snapping()) return;
    playRow(row);
    // The list shows what was just played, changing its filter if need be.
    selectCurrent(true);
}

void EffectColumn::playRow(const Row& row) {
    const EffectList l = list();
    const ReactiveEffect* e = l.effect(row);
    if (l.clip(row) != nullptr) {
        owner_.activate(Lights::Item{owner_.clips.effects[static_cast<size_t>(row.index)]});
        GuideRow g;
        g.gif = true;
        host_.guide(guideText(g));
    } else if (const BarEffect* b = l.bar(row)) {
        owner_.activate(Lights::Item{*b});
    } else if (e == nullptr) {
        return;
    } else {
        host_.play(*e);
        {
            // A one-line suggestion of what to adjust for the effect just chosen.
            GuideRow g;
            g.colors = family(e->name).has_value() || customColorKeys().contains(e->name);
            g.music = e->music;
            g.ambient = e->ambient;
            g.centre = Centers::key(e->name).has_value();
            host_.guide(guideText(g));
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
    host_.updateInfo();
}

void EffectColumn::step(int dir) {
    // Every item of the current list, those of closed groups included, in
    // list order: the same count the index beside the arrows shows.
    const EffectList l = list();
    const std::vector<Row> items = l.allItems();
    if (items.empty()) return;
    const auto n = static_cast<long>(items.size());
    const auto current = l.currentRow();
    const auto it = current ? std::ranges::find(items, *current) : items.end();
    const long i = it == items.end() ? -1 : static_cast<long>(it - items.begin());
    // Wraps both ways; with nothing playing, next is the first item and
    // previous the one before the last.
    const long j = ((i + dir) % n + n) % n;
    activate(items[static_cast<size_t>(j)]);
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
        if (auto hint = l->status.unplugHint()) a->setToolTip(qs(*hint));
        std::weak_ptr<Lights> weak = l;
        connect(a, &QAction::triggered, this, [weak] {
            if (auto c = weak.lock()) c->opener.openPage();
        });
    }
    return m;
}

}  // namespace ovik
