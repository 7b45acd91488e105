/*
 * Draws the saved colours as a row of round cells between a title and a hint, and turns mouse
 * input into picks, saves and menus. The view holds what the cells share, the hovered index and
 * the current and apply callbacks, while a cell has its own colour text and long-press timer.
 * Saving or clearing never touches a cell directly: it writes through ColorSlots, whose changed
 * signal runs refresh(), which sets every cell from the stored list.
 */
#include "colorslots/color_slots_view.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "colorslots/color_slots.h"
#include "ui/color_panel.h"
#include "ui/theme.h"

namespace ovik {

namespace {

constexpr int kLongPressMs = 500;
constexpr int kTitleTop = 6;
constexpr int kTitleH = 15;
// Each row's position builds on the one above: the title starts at 6 and is 15 high, so with a gap
// of 5 the cells start at 26.
constexpr int kStackTop = kTitleTop + kTitleH + 5;
constexpr int kHintTop = kStackTop + ColorSlotsView::d + 5;

bool dark() {
    return Theme::appearance() == Theme::Appearance::Dark;
}

}  // namespace

ColorSlotCell::ColorSlotCell(ColorSlotsView* owner, int index)
    : QWidget(owner), owner_(owner), index_(index) {
    setFixedSize(ColorSlotsView::d, ColorSlotsView::d);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleDescription(QStringLiteral("button"));
    // One shot per press: mouseReleaseEvent() stops the timer, so it fires only when the left
    // button is held for the full interval.
    press_.setSingleShot(true);
    press_.setInterval(kLongPressMs);
    connect(&press_, &QTimer::timeout, this, [this] { longPress(); });
}

void ColorSlotCell::setHex(std::optional<std::string> h) {
    hex_ = std::move(h);
    update();
}

void ColorSlotCell::longPress() {
    // Marks this press as used up, so that a release still reaching the cell neither applies nor
    // stores a colour.
    menuShown_ = true;
    if (owner_) owner_->showMenu(index_, this);
}

void ColorSlotCell::paintEvent(QPaintEvent*) {
    if (!owner_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QRectF r = bounds.adjusted(1.5, 1.5, -1.5, -1.5);
    const bool isDark = dark();
    const bool hovered = owner_->hoverIndex() == index_;
    const std::optional<std::string> cur = owner_->currentHex();
    if (hex_) {
        p.setBrush(ColorSlots::color(*hex_));
        QColor edge = isDark ? QColor::fromRgbF(1, 1, 1, 0.22) : QColor::fromRgbF(0, 0, 0, 0.14);
        p.setPen(QPen(edge, 1));
        p.drawEllipse(r);
        // Plain text comparison works because both sides are in the same upper-case form, one from
        // the slot list and the other from ColorSlots::hex().
        const bool isCurrent = cur && *cur == *hex_;
        if (isCurrent || hovered) {
            // Being the current colour wins over being hovered: the accent ring is drawn at full
            // strength, the hover ring at half its alpha.
            QColor ring = isCurrent ? Theme::accent().now() : Theme::secondaryLabel().now();
            if (!isCurrent) ring.setAlphaF(ring.alphaF() * 0.5);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(ring, 1.5));
            p.drawEllipse(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
            // A thin line between ring and fill, near black in dark mode and white in light, keeps
            // the two apart even when their colours are close.
            const double level = isDark ? 0.12 : 1.0;
            p.setPen(QPen(QColor::fromRgbF(level, level, level, 1), 1));
            p.drawEllipse(bounds.adjusted(2, 2, -2, -2));
        }
        return;
    }
    // Hovering an empty cell previews, at 55 percent opacity, the colour that a click would store
    // there.
    if (hovered && owner_->current) {
        if (const std::optional<QColor> c = owner_->current()) {
            QColor fill = *c;
            fill.setAlphaF(0.55);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(r);
        }
    }
    QPen dash(hovered ? Theme::secondaryLabel().now() : Theme::tertiaryLabel().now(), 1);
    // Dash lengths count in pen widths; with a pen of width 1 that is 2.5 units drawn and 2 left
    // open.
    dash.setDashPattern({2.5, 2.0});
    dash.setDashOffset(0);
    p.setBrush(Qt::NoBrush);
    p.setPen(dash);
    p.drawEllipse(r);
    QPen plus(hovered ? Theme::label().now() : Theme::secondaryLabel().now(), 1.5);
    plus.setCapStyle(Qt::RoundCap);
    p.setPen(plus);
    const QPointF c = bounds.center();
    p.drawLine(QPointF(c.x() - 4, c.y()), QPointF(c.x() + 4, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
}

void ColorSlotCell::enterEvent(QEnterEvent*) {
    if (owner_) owner_->setHoverIndex(index_);
}

void ColorSlotCell::leaveEvent(QEvent*) {
    // Clears the index only while it is still this cell's own, so a neighbour that has already set
    // itself as hovered is not undone.
    if (owner_ && owner_->hoverIndex() == index_) owner_->setHoverIndex(std::nullopt);
}

void ColorSlotCell::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        // Stops a left-button hold in progress, which would otherwise open a second menu when its
        // time ran out.
        press_.stop();
        if (owner_) owner_->showMenu(index_, this);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    menuShown_ = false;
    press_.start();
}

void ColorSlotCell::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    press_.stop();
    if (menuShown_ || !owner_) return;
    // Dragging off the cell before letting go cancels the click.
    if (!rect().contains(e->position().toPoint())) return;
    if (hex_) {
        if (owner_->apply) owner_->apply(ColorSlots::color(*hex_));
    } else if (owner_->current) {
        if (const std::optional<QColor> c = owner_->current()) {
            // The cell does not set its own text here; the write is announced, and refresh()
            // brings the new colour back to it.
            ColorSlots::set(index_, ColorSlots::hex(*c));
        }
    }
}

ColorSlotsView::ColorSlotsView(Current cur, Apply app, QWidget* parent)
    : QWidget(parent), current(std::move(cur)), apply(std::move(app)) {
    resize(width0, height0);
    setMinimumHeight(height0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The cells must exist before layoutCells() and refresh() go through them. Creating them in
    // order makes the position in cells_ equal the cell's index, which showMenu() relies on.
    for (int i = 0; i < ColorSlots::count; ++i) cells_.push_back(new ColorSlotCell(this, i));
    layoutCells();
    refresh();
    QPointer<ColorSlotsView> weak(this);
    connect(ColorSlots::notifier(), &ColorSlots::Notifier::changed, this, [weak] {
        if (weak) weak->refresh();
    });
    // A new panel colour changes no slot, but it can move the current ring and alter the hover
    // preview, so a repaint without refresh() is enough.
    connect(&ColorPanel::shared(), &ColorPanel::colorChanged, this, [weak] {
        if (!weak) return;
        for (ColorSlotCell* c : weak->cells_) c->update();
    });
    connect(Theme::notifier(), &Theme::Notifier::appearanceChanged, this,
            qOverload<>(&QWidget::update));
}

void ColorSlotsView::setHoverIndex(std::optional<int> i) {
    hoverIndex_ = i;
    // Both the cell losing the hover and the one gaining it look different, so all are repainted.
    for (ColorSlotCell* c : cells_) c->update();
}

// Absent when there is no callback or it has no colour; then no cell is ringed as current, the
// menu's save entry has no icon and menuSave() stores nothing.
std::optional<std::string> ColorSlotsView::currentHex() const {
    if (!current) return std::nullopt;
    const std::optional<QColor> c = current();
    if (!c) return std::nullopt;
    return ColorSlots::hex(*c);
}

void ColorSlotsView::refresh() {
    const ColorSlots::Slots s = ColorSlots::all();
    for (ColorSlotCell* c : cells_) {
        const auto& slot = s[size_t(c->index())];
        c->setHex(slot);
        const QString n = QString::number(c->index() + 1);
        if (slot) {
            const QString h = QString::fromStdString(*slot);
            c->setToolTip(h + QStringLiteral("\n点一下用这个颜色;右键可用当前颜色覆盖或清空"));
            c->setAccessibleName(QStringLiteral("我的颜色 ") + n + QStringLiteral(":") + h);
        } else {
            c->setToolTip(QStringLiteral("空格子:点一下把当前颜色存进来"));
            c->setAccessibleName(QStringLiteral("我的颜色 ") + n + QStringLiteral(":空"));
        }
    }
}

void ColorSlotsView::showMenu(int index, QWidget* cell) {
    if (index < 0 || index >= ColorSlots::count || cell == nullptr) return;
    // Deferred deletion, since the earlier menu may still be in the middle of handling an event.
    if (menu_) menu_->deleteLater();
    auto* m = new QMenu(this);
    m->setAttribute(Qt::WA_DeleteOnClose);
    const bool filled = cells_[size_t(index)]->hex().has_value();
    QAction* save =
        m->addAction(filled ? QStringLiteral("用当前颜色覆盖") : QStringLiteral("存入当前颜色"));
    if (const std::optional<std::string> cur = currentHex()) {
        save->setIcon(QIcon(QPixmap::fromImage(ColorSlots::menuImage(*cur, devicePixelRatioF()))));
    }
    // Only the index is captured. menuSave() reads the current colour when the entry is chosen, so
    // the icon shows the colour as it was when the menu opened.
    connect(save, &QAction::triggered, this, [this, index] { menuSave(index); });
    if (filled) {
        QAction* clear = m->addAction(QStringLiteral("清空"));
        connect(clear, &QAction::triggered, this, [this, index] { menuClear(index); });
    }
    menu_ = m;
    // popup() returns at once, so the menu has to live on the heap and deletes itself on closing.
    // It opens 4 units below the cell's lower left corner.
    m->popup(cell->mapToGlobal(QPoint(0, cell->height() + 4)));
}

void ColorSlotsView::menuSave(int index) {
    if (index < 0 || index >= ColorSlots::count) return;
    if (const std::optional<std::string> cur = currentHex()) ColorSlots::set(index, *cur);
}

void ColorSlotsView::menuClear(int index) {
    if (index < 0 || index >= ColorSlots::count) return;
    ColorSlots::Slots s = ColorSlots::all();
    s[size_t(index)] = std::nullopt;
    ColorSlots::setAll(s);
}

void ColorSlotsView::layoutCells() {
    // Eight cells have seven gaps between them. paintEvent() repeats this sum and the centring
    // below to line its texts up with the first cell, so the two must change together.
    const int stackW = ColorSlots::count * d + (ColorSlots::count - 1) * gap;
    const int x0 = (width() - stackW) / 2;
    for (int i = 0; i < int(cells_.size()); ++i)
        cells_[size_t(i)]->move(x0 + i * (d + gap), kStackTop);
}

void ColorSlotsView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The row is centred, so each new width moves every cell.
    layoutCells();
}

void ColorSlotsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int stackW = ColorSlots::count * d + (ColorSlots::count - 1) * gap;
    const int x0 = (width() - stackW) / 2;
    p.setFont(Theme::systemFont(11, QFont::DemiBold));
    p.setPen(Theme::secondaryLabel().now());
    // The box runs from the first cell to the view's right edge rather than to the last cell,
    // which leaves the text more room in a wide panel.
    p.drawText(QRect(x0, kTitleTop, width() - x0, kTitleH), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("我的颜色"));
    p.setFont(Theme::systemFont(10));
    p.setPen(Theme::tertiaryLabel().now());
    p.drawText(QRect(x0, kHintTop, width() - x0, 14), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("点空格存入当前颜色 · 右键覆盖 / 清空"));
}

}  // namespace ovik
