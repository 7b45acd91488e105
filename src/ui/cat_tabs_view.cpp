/*
 * Lays out, paints and hit-tests category tabs, either on one line with an overflow menu or as a
 * wrapped grid. Changes of items, selection, mode or width go through relayout(), which stores the
 * rectangles in layout_; painting and mouse presses both read them there, so they agree on where a
 * tab is. The layout refers to tabs by index into items_, so the two must be replaced together.
 * Presses on tabs and picks from the menu meet in pick().
 */
#include "ui/cat_tabs_view.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "ui/symbols.h"
#include "ui/system_style.h"
#include "ui/theme.h"

namespace ovik {

namespace {

// Platform hit tests leave out the right and bottom edges.
bool hits(const QRectF& r, QPointF p) {
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

const char* const moreText = "更多";

}  // namespace

const QFont& CatTabsView::fOn() {
    static const QFont f = sys::font(12.5, QFont::DemiBold);
    return f;
}

const QFont& CatTabsView::fOff() {
    static const QFont f = sys::font(12.5, QFont::Medium);
    return f;
}

CatTabsView::CatTabsView(QWidget* parent) : QWidget(parent) {}

CatTabsView::~CatTabsView() {
    if (menu_) menu_->deleteLater();
}

void CatTabsView::setItems(std::vector<Item> items) {
    if (items == items_) return;
    items_ = std::move(items);
    if (wrap_) updateGeometry();
    relayout();
}

void CatTabsView::setSelected(const std::optional<std::string>& key) {
    if (key == selected_) return;
    selected_ = key;
    // On one line the selection can decide the overflow label's text and so the width of moreRect;
    // a repaint alone would leave that rectangle stale.
    relayout();
}

void CatTabsView::setWrap(bool on) {
    wrap_ = on;
    QSizePolicy sp = sizePolicy();
    sp.setHeightForWidth(on);
    setSizePolicy(sp);
    updateGeometry();
    relayout();
}

std::string CatTabsView::moreTitle(const std::vector<Item>& items, const std::vector<int>& hidden,
                                   const std::optional<std::string>& selected) {
    for (int i : hidden) {
        // Compares optionals, so an item without a key matches a selection of none, which is also
        // the initial state of selected_.
        if (items[size_t(i)].key == selected) return items[size_t(i)].title;
    }
    return moreText;
}

double CatTabsView::gridHeight(size_t n, double width) {
    // The breakpoint of 235 and the row pitch of 31 must match computeLayout(), or the height
    // asked for would not fit the cells drawn.
    const size_t c = width >= 235 ? 3 : 2;
    // Rounds up to whole rows of 26 with 5 between them: 7 items at width 240 make 3 rows and 31 *
    // 3 - 5 = 88. No items would give -5, so the result is held at 26 or more.
    const size_t rows = (n + c - 1) / c;
    return std::max(31.0 * double(rows) - 5, 26.0);
}

CatTabsView::Layout CatTabsView::computeLayout(const std::vector<Item>& items,
                                               const std::optional<std::string>& selected,
                                               bool wrap, QSizeF size, const Measure& width) {
    Layout out;
    const double w = size.width();
    const double h = size.height();
    if (w <= 0) return out;
    if (wrap) {
        const int c = w >= 235 ? 3 : 2;
        // The gaps of 5 between columns come off first: at width 235 there are 3 columns of (235 -
        // 10) / 3 = 75.
        const double cell = (w - 5 * (c - 1)) / c;
        for (size_t i = 0; i < items.size(); ++i) {
            const int col = int(i) % c;
            const int row = int(i) / c;
            out.shown.emplace_back(int(i), QRectF(col * (cell + 5), row * 31, cell, 26));
        }
        return out;
    }
    std::vector<double> widths;
    double total = 0;
    for (const Item& it : items) {
        widths.push_back(std::ceil(width(it.title)));
        total += widths.back();
    }
    const double n = double(items.size());
    double reserve = 0;
    // Room for the label is kept only when the tabs with their gaps overflow. It is the widest
    // title plus 14 for the chevron, since the label may carry a hidden tab's title. Widths 40, 50
    // and 60 need 182; at 150 the reserve is 74 and the limit 150 - 16 - 74 = 60, so just the
    // first tab is shown. An empty list needs 0 and skips this branch, which keeps max_element off
    // an empty range.
    if (w < total + gap * std::max(n - 1, 0.0)) {
        reserve = *std::max_element(widths.begin(), widths.end()) + 14;
    }
    const double limit = reserve > 0 ? w - gap - reserve : w;
    double x = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        // Once one tab is hidden all later ones are too, even a narrower one that would fit, so
        // the shown tabs stay a leading run in item order.
        if (out.hiddenIdx.empty() && x + widths[i] <= limit) {
            out.shown.emplace_back(int(i), QRectF(x, 0, widths[i], h));
            x += widths[i] + gap;
        } else {
            out.hiddenIdx.push_back(int(i));
        }
    }
    if (!out.hiddenIdx.empty()) {
        const double m = std::ceil(width(moreTitle(items, out.hiddenIdx, selected)));
        out.moreRect = QRectF(w - (m + 14), 0, m + 14, h);
    }
    return out;
}

void CatTabsView::relayout() {
    // Measures in the heavier font whether or not a tab is selected, so moving the selection does
    // not shift the tabs.
    const QFontMetricsF fm(fOn(), this);
    layout_ = computeLayout(items_, selected_, wrap_, QSizeF(size()), [&fm](const std::string& t) {
        return fm.horizontalAdvance(QString::fromStdString(t));
    });
    if (wrap_ && width() > 0) updateGeometry();
    ++relayouts_;
    update();
}

QSize CatTabsView::sizeHint() const {
    if (!wrap_) return QSize(-1, 26);
    return QSize(-1, int(std::ceil(gridHeight(items_.size(), width()))));
}

int CatTabsView::heightForWidth(int w) const {
    if (!wrap_) return 26;
    return int(std::ceil(gridHeight(items_.size(), w)));
}

void CatTabsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() == event->oldSize().width()) return;
    // A new width can change the column count and with it the height: 6 items need 57 at width 240
    // but 88 at 230.
    if (wrap_) updateGeometry();
    relayout();
}

void CatTabsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();

    if (wrap_) {
        const QFont count = sys::font(9, QFont::Normal, sys::Face::monospacedDigits);
        for (const auto& [i, r] : layout_.shown) {
            const Item& it = items_[size_t(i)];
            const bool sel = it.key == selected_;
            const QColor accent = QColor(Theme::accent());
            p.setPen(Qt::NoPen);
            p.setBrush(sel ? sys::withAlpha(accent, 0.13)
                           : sys::withAlpha(QColor(Theme::label()), 0.045));
            p.drawRoundedRect(r, 6, 6);
            const QFont tf = sys::font(11, sel ? QFont::DemiBold : QFont::Medium);
            const QString title = QString::fromStdString(it.title);
            const QString n = QString::number(it.count);
            const QSizeF ts = sys::textSize(tf, title, this);
            const QSizeF cs = sys::textSize(count, n, this);
            const double x0 = r.center().x() - (ts.width() + cs.width() + 4) / 2;
            p.setFont(tf);
            p.setPen(sel ? accent : QColor(Theme::label()));
            sys::drawText(p, QPointF(x0, r.center().y() - ts.height() / 2), title);
            p.setFont(count);
            p.setPen(sel ? sys::withAlpha(accent, 0.8) : QColor(Theme::tertiaryLabel()));
            sys::drawText(p, QPointF(x0 + ts.width() + 4, r.center().y() - cs.height() / 2), n);
        }
        return;
    }

    p.fillRect(QRectF(0, h - 1, w, 1), QColor(Theme::line2()));
    const auto underline = [&](double x, double width) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(Theme::accent()));
        p.drawRoundedRect(QRectF(x, h - 2, width, 2), 1, 1);
    };
    for (const auto& [i, r] : layout_.shown) {
        const Item& it = items_[size_t(i)];
        const bool sel = it.key == selected_;
        const QString title = QString::fromStdString(it.title);
        const QFont& f = sel ? fOn() : fOff();
        const QSizeF ts = sys::textSize(f, title, this);
        p.setFont(f);
        p.setPen(sel ? QColor(Theme::label()) : QColor(Theme::secondaryLabel()));
        sys::drawText(p, QPointF(r.left(), (r.height() - 2 - ts.height()) / 2), title);
        if (sel) underline(r.left(), sys::textSize(fOn(), title, this).width());
    }
    if (layout_.hiddenIdx.empty()) return;

    const QRectF m = layout_.moreRect;
    bool hs = false;
    for (int i : layout_.hiddenIdx) hs = hs || items_[size_t(i)].key == selected_;
    const QString more = QString::fromStdString(moreTitle(items_, layout_.hiddenIdx, selected_));
    const QFont& f = hs ? fOn() : fOff();
    const QColor ink = hs ? QColor(Theme::label()) : QColor(Theme::secondaryLabel());
    const QSizeF ts = sys::textSize(f, more, this);
    p.setFont(f);
    p.setPen(ink);
    sys::drawText(p, QPointF(m.left(), (m.height() - 2 - ts.height()) / 2), more);
    const QImage chevron =
        Symbols::image(QStringLiteral("chevron.down"), 8, p.device()->devicePixelRatioF(),
                       Symbols::Weight::Semibold, ink);
    if (!chevron.isNull()) {
        const QSizeF is = chevron.deviceIndependentSize();
        p.drawImage(QPointF(m.left() + ts.width() + 4, (m.height() - 2 - is.height()) / 2),
                    tintImage(chevron, ink));
    }
    if (hs) underline(m.left(), m.width());
}

void CatTabsView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QPointF p = event->position();
    for (const auto& [i, r] : layout_.shown) {
        // Half the gap of 16 on either side makes neighbouring areas meet: a tab from 0 to 40
        // takes presses up to 48, where the area of the next one, starting at 56, begins. hits()
        // leaves out the right edge, so 48 belongs to the second alone.
        const QRectF area = wrap_ ? r : r.adjusted(-8, 0, 8, 0);
        if (hits(area, p)) {
            pick(items_[size_t(i)].key);
            // Returning at once matters: the callback may change the items, and the loop would
            // then run over a replaced layout_.
            return;
        }
    }
    if (!layout_.hiddenIdx.empty() && hits(layout_.moreRect.adjusted(-8, 0, 8, 0), p)) openMore();
}

void CatTabsView::openMore() {
    if (menu_) menu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(sys::font(13, QFont::Normal));
    for (int i : layout_.hiddenIdx) {
        const Item& it = items_[size_t(i)];
        QAction* a = menu->addAction(QString::fromStdString(it.title) + QStringLiteral("  ") +
                                     QString::number(it.count));
        a->setCheckable(true);
        a->setChecked(it.key == selected_);
        connect(a, &QAction::triggered, this, [this, i] { menuPicked(i); });
    }
    menu_ = menu;
    const QRectF m = layout_.moreRect;
    menu->popup(mapToGlobal(QPoint(int(m.left()), int(m.bottom() + 4))));
}

void CatTabsView::menuPicked(int index) {
    // setItems() may shorten the list while the menu is open, so the index captured by the action
    // is checked against the current items.
    if (index < 0 || size_t(index) >= items_.size()) return;
    pick(items_[size_t(index)].key);
}

void CatTabsView::pick(const std::optional<std::string>& key) {
    // Stored first, so selected() is already current inside the callback. Picking the tab already
    // selected changes nothing here but still calls onSelect.
    setSelected(key);
    if (onSelect) onSelect(key);
}

}  // namespace ovik
