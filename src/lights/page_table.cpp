// The effect table of the lights page's column: its line drawing, its
// lines and their views and thumbnails, and what a click on a line asks for.
#include "lights/page_table.h"

#include <QFontMetricsF>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <map>

#include "light_show/light_show_store.h"
#include "lights/lights.h"
#include "lights/lights_status.h"
#include "lights/page.h"
#include "lights/page_column.h"
#include "lights/page_header.h"
#include "lights/page_impl.h"
#include "lights/page_kbcards.h"
#include "lights/page_look.h"
#include "lights/page_more.h"
#include "platform/files/settings.h"
#include "ui/cards.h"
#include "ui/hover_views.h"
#include "ui/new_badge.h"
#include "ui/symbols.h"
#include "zones/custom_fx_store.h"

namespace ovik {

using namespace page;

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
//
// Lines inserted one by one between `gather` and `settle` are told to the
// view once, at the end: the view takes each insertion as a reason to lay
// every line out and move every line's view, which for two hundred new
// shows in a list of two thousand lines held the page for long.
class RowList final : public QListWidget {
  public:
    using QListWidget::QListWidget;

    std::function<void()> onPlaced;

    void gather() { gathering_ = true; }
    // The caller lays the list out before its turn ends, which places the
    // lines' views: the view does not place them for the insertion first.
    void settle() {
        gathering_ = false;
        if (gathered_) {
            const auto [first, last] = *gathered_;
            gathered_.reset();
            settling_ = true;
            QListWidget::rowsInserted(QModelIndex(), first, last);
            settling_ = false;
        }
    }

  protected:
    void rowsInserted(const QModelIndex& parent, int first, int last) override {
        if (!gathering_) return QListWidget::rowsInserted(parent, first, last);
        // The lines come in one after another from `first` on.
        gathered_ = gathered_ ? std::pair(std::min(gathered_->first, first),
                                          std::max(gathered_->second, last))
                              : std::pair(first, last);
    }
    void updateGeometries() override {
        QListWidget::updateGeometries();
        if (onPlaced) onPlaced();
    }
    void updateEditorGeometries() override {
        if (!settling_) QListWidget::updateEditorGeometries();
    }
    void scrollContentsBy(int dx, int dy) override {
        QListWidget::scrollContentsBy(dx, dy);
        if (onPlaced) onPlaced();
    }

  private:
    bool gathering_ = false;
    bool settling_ = false;
    std::optional<std::pair<int, int>> gathered_;
};

}  // namespace
}  // namespace page

EffectTable::EffectTable() = default;
EffectTable::~EffectTable() = default;

void EffectTable::build(QWidget* root, TableHooks hooks) {
    hooks_ = std::move(hooks);
    auto* list = new RowList(root);
    list->onPlaced = [this] { fillRowViews(); };
    view_ = list;
    view_->setFrameShape(QFrame::NoFrame);
    view_->setItemDelegate(new RowDelegate(view_));
    view_->setMouseTracking(true);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->viewport()->setAutoFillBackground(false);
    view_->setAutoFillBackground(false);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { menuAt(pos); });
    view_->setSpacing(0);
    connect(view_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { clicked(item); });
}

void EffectTable::clicked(QListWidgetItem* item) {
    const int i = view_->row(item);
    if (i < 0 || static_cast<size_t>(i) >= rows_.size()) return;
    const Row row = rows_[static_cast<size_t>(i)];
    const QRect r = view_->visualItemRect(item);
    const QPoint at = view_->viewport()->mapFromGlobal(QCursor::pos());
    if (row.kind == Row::Kind::header) return headerClicked(item, row.text, at);
    if (row.kind == Row::Kind::hint && isAddRow(qs(row.text))) {
        return hooks_.newShow(row.text == LightShowStore::musicAddRow);
    }
    // The star column toggles the favourite instead of playing.
    if (row.playable() && r.contains(at) && at.x() >= r.right() - 8 - 19) {
        return hooks_.toggleFavorite(row);
    }
    hooks_.picked(i);
}

void EffectTable::headerClicked(QListWidgetItem* item, const std::string& title, QPoint at) {
    // The "+" of a show section starts a new show of its kind; the rest of
    // the line opens or closes its group.
    const QRect r = view_->visualItemRect(item);
    const QRectF plus = headerPlusRect(qs(title), QRectF(r), item->data(kCount).toInt());
    if (!plus.isEmpty() && plus.adjusted(-4, -4, 4, 4).contains(QPointF(at))) {
        return hooks_.newShow(title == LightShowStore::musicGroup);
    }
    hooks_.toggleGroup(title);
}

void EffectTable::menuAt(const QPoint& pos) {
    std::optional<Row> row;
    if (QListWidgetItem* item = view_->itemAt(pos)) {
        const int i = view_->row(item);
        if (i >= 0 && static_cast<size_t>(i) < rows_.size()) row = rows_[static_cast<size_t>(i)];
    }
    hooks_.menu(row)->popup(view_->viewport()->mapToGlobal(pos));
}

namespace {

// A line as the table shows it: what tells it from the lines around it, and
// the rest of what it draws.
struct LineLook {
    int kind = 0;
    QString text;
    bool enabled = false;  // only an effect line can be selected
    QVariant count, collapsed, thumb, fav, isNew, side;
};

bool sameLine(const LineLook& look, const QListWidgetItem* item) {
    return item->data(kKind).toInt() == look.kind && item->text() == look.text;
}

// Gives `item` what `look` draws. A line that stays as it was tells the view
// nothing, so that it is neither laid out nor drawn again; what a fold left
// on the line goes, as it did when the line was made anew.
void apply(QListWidgetItem* item, const LineLook& look) {
    // An effect line keeps the flags a new item has.
    const Qt::ItemFlags flags = look.enabled ? Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                                                   Qt::ItemIsEnabled | Qt::ItemIsDragEnabled
                                             : Qt::ItemFlags(Qt::ItemIsEnabled);
    if (item->flags() != flags) item->setFlags(flags);
    const auto set = [item](int role, const QVariant& value) {
        if (item->data(role) != value) item->setData(role, value);
    };
    set(kKind, look.kind);
    set(kCount, look.count);
    set(kCollapsed, look.collapsed);
    set(kThumb, look.thumb);
    set(kFav, look.fav);
    set(kNew, look.isNew);
    set(kSide, look.side);
    set(kAlpha, QVariant());
    set(kTurn, QVariant());
}

}  // namespace

void EffectTable::fill(const EffectList& l, const std::set<std::string>& collapsed,
                       ListThumbs& thumbs) {
    rows_ = l.rows();
    // Counts per group: every item of the unsearched group, open or not.
    std::map<std::string, int> groupCount;
    for (const auto& s : l.plainSections()) groupCount[s.title] = static_cast<int>(s.rows.size());
    std::vector<LineLook> looks;
    looks.reserve(rows_.size());
    for (const Row& r : rows_) {
        LineLook look;
        look.kind = static_cast<int>(r.kind);
        look.text = qs(r.playable() ? l.shownName(r) : r.text);
        look.enabled = r.playable();
        if (r.kind == Row::Kind::header) {
            look.count = groupCount[r.text];
            look.collapsed = collapsed.count(r.text) > 0;
        }
        if (r.playable()) {
            look.thumb = thumbs.forLine(r);
            look.fav = l.isFavorite(r);
        }
        if (const ReactiveEffect* e = l.effect(r)) {
            look.isNew = Theme::isNew(e->name);
            if (const int n = l.variantCount(r); n > 0) {
                look.side = QString::number(n) + QStringLiteral(" 色");
            }
        } else if (const Effect* c = l.clip(r)) {
            // A maker's handle ("@...") is shown beside the clip's name.
            const std::string by = sideCredit(c->credit());
            if (!by.empty()) look.side = qs(by);
        }
        looks.push_back(std::move(look));
    }
    // The lines that stay, at the start and at the end, keep their items and
    // the views the lines in sight have; only those between are made anew.
    // A list of thousands of lines changes by a few of them (shows came in,
    // a star was set), and so does its work.
    const int had = view_->count();
    const int want = static_cast<int>(looks.size());
    int head = 0;
    while (head < had && head < want &&
           sameLine(looks[static_cast<size_t>(head)], view_->item(head)))
        ++head;
    int tail = 0;
    while (tail < had - head && tail < want - head &&
           sameLine(looks[static_cast<size_t>(want - 1 - tail)], view_->item(had - 1 - tail)))
        ++tail;
    // Most of the list going (another filter) is quicker built anew.
    if (had > 0 && (head + tail == 0 || had - head - tail > had / 2)) {
        head = tail = 0;
        view_->clear();
    } else if (had - tail > head) {
        // In one step: the view moves every line it keeps a view for below
        // the change once per step, and those are often a hundred or more.
        view_->model()->removeRows(head, had - tail - head);
    }
    const int from = view_->count() - tail;
    for (int line = 0; line < view_->count(); ++line) {
        const int at = line < from ? line : line - from + (want - tail);
        apply(view_->item(line), looks[static_cast<size_t>(at)]);
    }
    auto* list = static_cast<RowList*>(view_);
    list->gather();
    if (from < want - tail) {
        // The new lines come in one step too, and get what they draw before
        // the view first lays them out: nothing it shows changes meanwhile.
        QStringList texts;
        texts.reserve(want - tail - from);
        for (int line = from; line < want - tail; ++line) {
            texts << looks[static_cast<size_t>(line)].text;
        }
        view_->insertItems(from, texts);
        const QSignalBlocker unseen(view_->model());
        for (int line = from; line < want - tail; ++line) {
            apply(view_->item(line), looks[static_cast<size_t>(line)]);
        }
    }
    list->settle();
}

void EffectTable::fillThumbs(const ListThumbs& thumbs) {
    if (view_ == nullptr) return;
    const int n = std::min(view_->count(), static_cast<int>(rows_.size()));
    for (int line = 0; line < n; ++line) {
        const Row& r = rows_[static_cast<size_t>(line)];
        if (r.kind != Row::Kind::reactive) continue;
        QListWidgetItem* item = view_->item(line);
        if (!item->data(kThumb).value<QImage>().isNull()) continue;
        if (const QImage img = thumbs.kept(r.index); !img.isNull()) item->setData(kThumb, img);
    }
}

void EffectTable::drawThumbsNow(ListThumbs& thumbs) {
    if (view_ == nullptr) return;
    const int n = std::min(view_->count(), static_cast<int>(rows_.size()));
    for (int line = 0; line < n; ++line) {
        const Row& r = rows_[static_cast<size_t>(line)];
        QListWidgetItem* item = view_->item(line);
        if (r.playable() && item->data(kThumb).value<QImage>().isNull()) {
            item->setData(kThumb, thumbs.of(r));
        }
    }
}

QImage EffectTable::lineThumb(int line) const {
    if (view_ == nullptr || line < 0 || line >= view_->count()) return {};
    return view_->item(line)->data(kThumb).value<QImage>();
}

int EffectTable::selectedRow() const {
    const auto sel = view_->selectedItems();
    return sel.isEmpty() ? -1 : view_->row(sel.front());
}

void EffectTable::fillRowViews() {
    if (view_ == nullptr || fillingRowViews_) return;
    // Asking where a line is lays the list out first, which reports its
    // pass again: that one is left to this call.
    fillingRowViews_ = true;
    const int n = std::min(view_->count(), static_cast<int>(rows_.size()));
    // A view's height of lines above and below what shows, so that a short
    // scroll finds its lines ready.
    const QRect shown = view_->viewport()->rect();
    const QRect near = shown.adjusted(0, -shown.height(), 0, shown.height());
    int first = 0;
    if (near.top() > 0) {
        if (const QModelIndex at = view_->indexAt(QPoint(shown.left() + 1, near.top()));
            at.isValid()) {
            first = at.row();
        }
    }
    // The lines are found before any gets its view: each view given has the
    // list laid out anew at the next question of where a line is, and the
    // sixty lines near sight of a list of thousands paid sixty layouts.
    std::vector<int> lines;
    for (int line = first; line < n; ++line) {
        QListWidgetItem* item = view_->item(line);
        const QRect at = view_->visualItemRect(item);
        if (at.top() > near.bottom()) break;
        if (at.bottom() < near.top() || view_->itemWidget(item) != nullptr) continue;
        lines.push_back(line);
    }
    for (const int line : lines) {
        QListWidgetItem* item = view_->item(line);
        const Row& r = rows_[static_cast<size_t>(line)];
        if (r.kind == Row::Kind::header) {
            // The whole header line takes its clicks: its "+", or its fold.
            auto* head = new GroupHeaderView;
            head->setCursor(Qt::PointingHandCursor);
            head->onClick = [this, item, title = r.text] {
                headerClicked(item, title, view_->viewport()->mapFromGlobal(QCursor::pos()));
            };
            view_->setItemWidget(item, head);
        } else if (r.playable()) {
            // The row reports the mouse over it, which shows its star; clicks
            // go on to the list.
            auto* hover = new HoverRowView;
            hover->setAttribute(Qt::WA_NoSystemBackground);
            // Held by index: a row whose line went with a rebuild is left alone.
            const QPersistentModelIndex index(view_->model()->index(line, 0));
            hover->onHover = [model = QPointer(view_->model()), index](bool on) {
                if (model && index.isValid()) model->setData(index, on, kHover);
            };
            view_->setItemWidget(item, hover);
        }
    }
    fillingRowViews_ = false;
}

QMenu* LightsPage::keyboardMenu() {
    auto* m = new QMenu;
    m->setToolTipsVisible(true);
    QAction* head = m->addAction(QStringLiteral("键盘"));
    head->setEnabled(false);
    // The boards that are there, as the last look at the devices found
    // them, and this page's own board, there or not; boards of one model
    // are told apart.
    std::vector<std::shared_ptr<Lights>> listed;
    std::vector<const Board*> boards;
    for (const auto& l : Lights::all()) {
        if (l.get() != &owner_ && !l->boardPresent()) continue;
        listed.push_back(l);
        boards.push_back(l->board.get());
    }
    const std::vector<std::string> titles = titlesApart(boards);
    for (size_t i = 0; i < listed.size(); ++i) {
        const auto& l = listed[i];
        QAction* a = m->addAction(QStringLiteral("    ") + qs(titles[i]));
        // Only this page's board carries the mark: a checkable item that is
        // off would draw an empty box where the other rows show nothing.
        if (l.get() == &owner_) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        if (auto hint = l->status.unplugHint()) a->setToolTip(qs(*hint));
        std::weak_ptr<Lights> weak = l;
        connect(a, &QAction::triggered, this, [this, weak] {
            // The page's own board is where the user is already.
            if (auto c = weak.lock(); c && c.get() != &owner_) c->opener.openPage();
        });
    }
    return m;
}

}  // namespace ovik
