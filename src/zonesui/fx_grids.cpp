/*
 * Draws the effect grid and the palette grid, finds the cell under the mouse, and handles undo and
 * closing for the editor window. New data or a new width goes through relayout(), which computes
 * the rectangles and resizes the widget; painting and mouse handling then work from those
 * rectangles. The effect grid asks its owner through callbacks which items are selected and what
 * they look like, while the palette grid stores the selected name itself. Picks, undo and close
 * are handed to the owner through callbacks that may be unset.
 */
#include "zonesui/fx_grids.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextEdit>
#include <algorithm>
#include <cmath>

#include "ui/system_style.h"
#include "ui/theme.h"

namespace ovik {

// ---------------------------------------------------------------- FxGridView

FxGridView::FxGridView(QWidget* parent) : QWidget(parent) {
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    relayout();
}

void FxGridView::setSections(std::vector<Section> sections) {
    sections_ = std::move(sections);
    relayout();
}

void FxGridView::setGridWidth(double w) {
    width_ = w;
    relayout();
}

void FxGridView::relayout() {
    cells_.clear();
    heads_.clear();
    const double W = width_;
    const size_t S = sections_.size();
    // Half of what is left after one gap, which fits two columns: a width of 308 with a gap of 8
    // would give cells of 150.
    const double w = (W - gap) * 0.5;
    const double step = w + gap;
    const double row = cellH + gap;
    // Headings and the extra space between groups appear only with more than one section; a single
    // section is a plain grid.
    const double sectionGap = S > 1 ? 4 : 0;
    double y = 0;
    for (const auto& [title, items] : sections_) {
        if (S > 1) {
            heads_.emplace_back(QRectF(0, y, W, headH), title);
            y += headH;
        }
        for (size_t i = 0; i < items.size(); ++i) {
            cells_.emplace_back(
                QRectF(double(i % cols) * step, y + double(i / cols) * row, w, cellH), items[i]);
        }
        // A started row counts in full: five items in two columns take three rows.
        y += std::ceil(double(items.size()) / cols) * row + sectionGap;
    }
    double m = -1;
    for (const auto& [r, _] : cells_) m = std::max(m, r.bottom());
    for (const auto& [r, _] : heads_) m = std::max(m, r.bottom());
    // m stays -1 when there is neither a cell nor a heading, and the height is then 64. Otherwise
    // the lowest edge counts, but at least 60, plus 4: an edge at 40 gives 64, one at 200 gives
    // 204.
    height_ = m < 0 ? 64 : std::max(m, 60.0) + 4;
    resize(int(std::lround(W)), int(std::ceil(height_)));
    updateGeometry();
    update();
}

QSize FxGridView::sizeHint() const {
    return {int(std::lround(width_)), int(std::ceil(height_))};
}

std::vector<FxGridView::Item> FxGridView::animatedItems() const {
    std::vector<Item> out;
    for (size_t i = 0; i < cells_.size(); ++i) {
        const Item& it = cells_[i].second;
        const bool animated = (isSelected && isSelected(it)) || hoverIdx_ == i;
        // Uses the same rule as the live flag in paintEvent(), selected or hovered, so the two
        // have to change together. An item shown in several cells is returned once.
        if (animated && std::find(out.begin(), out.end(), it) == out.end()) out.push_back(it);
    }
    return out;
}

void FxGridView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF dirty(event->rect());
    const QFont headFont = Theme::systemFont(11, QFont::DemiBold);
    for (const auto& [r, title] : heads_) {
        if (!r.intersects(dirty)) continue;
        p.setFont(headFont);
        p.setPen(Theme::tertiaryLabel().now());
        sys::drawText(p, QPointF(2, r.top() + 5), QString::fromStdString(title));
    }
    for (size_t i = 0; i < cells_.size(); ++i) {
        const auto& [r, it] = cells_[i];
        // Cells outside the area to repaint are skipped before the owner is asked for their
        // picture.
        if (!r.intersects(dirty)) continue;
        const bool sel = isSelected && isSelected(it);
        const bool hovered = hoverIdx_ == i;
        const QRectF area(r.x(), r.y(), r.width(), thumbH);
        QPainterPath outline;
        outline.addRoundedRect(area, 8, 8);
        p.save();
        p.setClipPath(outline);
        p.fillRect(area, Theme::bg().now());
        const QImage img = thumb ? thumb(it, sel || hovered) : QImage();
        if (!img.isNull()) p.drawImage(area.adjusted(4, 4, -4, -4), img);
        // Ends the clipping before the outline is drawn; otherwise the outer half of the line
        // would be cut away.
        p.restore();
        if (sel) {
            p.strokePath(outline, QPen(Theme::accent().now(), 2.5));
        } else if (hovered) {
            p.strokePath(outline, QPen(Theme::line2().now(), 1));
        } else {
            p.strokePath(outline, QPen(Theme::line().now(), 1));
        }
        const QRectF caption(r.x() + 2, area.bottom() + 4, r.width() - 4, 17);
        const QFont f = Theme::systemFont(12, sel ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(sel ? Theme::accent().now() : Theme::label().now());
        const QString t = QFontMetricsF(f).elidedText(QString::fromStdString(it.title),
                                                      Qt::ElideRight, caption.width());
        p.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, t);
    }
}

// The whole cell counts, caption included. Headings and gaps belong to no cell and give nullopt.
std::optional<size_t> FxGridView::cellAt(QPointF pt) const {
    for (size_t i = 0; i < cells_.size(); ++i) {
        if (cells_[i].first.contains(pt)) return i;
    }
    return std::nullopt;
}

void FxGridView::setHover(std::optional<size_t> i) {
    // Mouse moves within one cell end here and cause no repaint.
    if (i == hoverIdx_) return;
    hoverIdx_ = i;
    update();
}

void FxGridView::mouseMoveEvent(QMouseEvent* event) {
    const auto i = cellAt(event->position());
    setCursor(i ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setHover(i);
}

void FxGridView::leaveEvent(QEvent*) {
    setHover(std::nullopt);
}

void FxGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const auto i = cellAt(event->position());
    if (i && onPick) {
        // The pick may refill the grid: hand over a copy.
        const Item it = cells_[*i].second;
        onPick(it);
    }
}

// ----------------------------------------------------------- PaletteGridView

PaletteGridView::PaletteGridView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    relayout();
}

void PaletteGridView::setItems(std::vector<Item> items) {
    items_ = std::move(items);
    relayout();
}

void PaletteGridView::setSelected(std::optional<std::string> name) {
    selected_ = std::move(name);
    update();
}

void PaletteGridView::setGridWidth(double w) {
    width_ = w;
    relayout();
}

void PaletteGridView::relayout() {
    rects_.clear();
    const double w = (width_ - gap - 16) / cols;
    for (size_t i = 0; i < items_.size(); ++i) {
        // The inset of 4 leaves room for the ring of a selected swatch, which reaches 2.5 plus
        // half of its pen width of 2, so 3.5, beyond the cell.
        rects_.emplace_back(4 + double(i % cols) * (w + gap), 4 + double(i / cols) * (cellH + gap),
                            w, cellH);
    }
    height_ = rects_.empty() ? 4 : rects_.back().bottom() + 4;
    resize(int(std::lround(width_)), int(std::ceil(height_)));
    updateGeometry();
    update();
}

QSize PaletteGridView::sizeHint() const {
    return {int(std::lround(width_)), int(std::ceil(height_))};
}

void PaletteGridView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < rects_.size() && i < items_.size(); ++i) {
        const QRectF& cell = rects_[i];
        const Item& it = items_[i];
        const bool sel = selected_ && *selected_ == it.name;
        const QRectF swatch(cell.x(), cell.y(), cell.width(), 22);
        QPainterPath outline;
        outline.addRoundedRect(swatch, 6, 6);
        p.save();
        p.setClipPath(outline);
        // A palette without colours is drawn as one grey strip, which also keeps the divisor k
        // above zero.
        const std::vector<QColor> colors =
            it.colors.empty() ? std::vector<QColor>{QColor(142, 142, 147)} : it.colors;
        const double k = double(colors.size());
        for (size_t j = 0; j < colors.size(); ++j) {
            // The strips share the width equally: four colours on 90 start at 0, 22.5, 45 and
            // 67.5. The extra 0.5 covers the seams between them, and the clip cuts it off at the
            // right end.
            p.fillRect(QRectF(swatch.x() + double(j) * swatch.width() / k, swatch.y(),
                              swatch.width() / k + 0.5, 22),
                       colors[j]);
        }
        p.restore();
        if (sel) {
            QPainterPath ring;
            ring.addRoundedRect(swatch.adjusted(-2.5, -2.5, 2.5, 2.5), 8, 8);
            p.strokePath(ring, QPen(Theme::accent().now(), 2));
        } else {
            p.strokePath(outline, QPen(Theme::line2().now(), 1));
        }
        const QRectF caption(cell.x(), swatch.bottom() + 4, cell.width(), 16);
        const QFont f = Theme::systemFont(11.5, sel ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(sel ? Theme::accent().now() : Theme::secondaryLabel().now());
        const QString t = QFontMetricsF(f).elidedText(QString::fromStdString(it.title),
                                                      Qt::ElideRight, caption.width());
        p.drawText(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, t);
    }
}

void PaletteGridView::mouseMoveEvent(QMouseEvent* event) {
    bool over = false;
    for (const QRectF& r : rects_) over = over || r.contains(event->position());
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PaletteGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (size_t i = 0; i < rects_.size() && i < items_.size(); ++i) {
        if (!rects_[i].contains(event->position())) continue;
        if (onPick) {
            // A copy, because the owner may call setItems() from the pick and replace the list
            // this item lives in.
            const Item it = items_[i];
            onPick(it);
        }
        return;
    }
}

// ------------------------------------------------------------------ CfxPanel

CfxPanel::CfxPanel(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    // Lets the panel take the focus itself, so keys reach it when no control holds the focus.
    setFocusPolicy(Qt::StrongFocus);
}

bool CfxPanel::isUndoKey(const QKeyEvent& e) {
    // The keypad flag is ignored, but any other extra modifier counts: Ctrl+Shift+Z is not undo.
    const Qt::KeyboardModifiers mods = e.modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::ControlModifier && e.key() == Qt::Key_Z;
}

void CfxPanel::keyPressEvent(QKeyEvent* event) {
    QWidget* focus = focusWidget();
    const bool editing =
        focus != nullptr && (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus));
    // While a text field has the focus, Ctrl+Z belongs to its own text and does not undo a step in
    // the editor.
    if (isUndoKey(*event) && !editing && onUndo) {
        onUndo();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CfxPanel::closeEvent(QCloseEvent* event) {
    // With a handler set, Qt does not close the window; what happens is up to onClose(). The event
    // is settled before the call, and nothing in the panel is used after it.
    if (onClose) {
        // The owner hides the window and lets it go.
        event->ignore();
        onClose();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace ovik
