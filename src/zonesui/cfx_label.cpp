/*
 * Paints single-line plain text itself and leaves wrapped or rich text to QLabel, with cut and
 * wrap as two ready-made set-ups.
 */
#include "zonesui/cfx_label.h"

#include <QPainter>

namespace ovik {

CfxLabel::CfxLabel(const QString& text, Theme::Color color, const QFont& font, QWidget* parent)
    : QLabel(text, parent), color_(std::move(color)) {
    setFont(font);
}

void CfxLabel::setColor(Theme::Color color) {
    color_ = std::move(color);
    // The colour is read in paintEvent, so a repaint is what makes the new one visible.
    update();
}

CfxLabel* CfxLabel::cut(const QString& text, Theme::Color color, const QFont& font,
                        QWidget* parent) {
    auto* l = new CfxLabel(text, std::move(color), font, parent);
    l->elide = true;
    // Lets a layout squeeze the label below its text's natural width, which is when eliding takes
    // over.
    l->setMinimumWidth(1);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return l;
}

CfxLabel* CfxLabel::wrap(const QString& text, Theme::Color color, const QFont& font, int width,
                         QWidget* parent) {
    auto* l = new CfxLabel(text, std::move(color), font, parent);
    l->setWordWrap(true);
    l->setFixedWidth(width);
    return l;
}

void CfxLabel::paintEvent(QPaintEvent* event) {
    if (!wordWrap() && textFormat() != Qt::RichText) {
        QPainter p(this);
        p.setPen(color_.now());
        p.setFont(font());
        const QString t =
            elide ? fontMetrics().elidedText(text(), Qt::ElideRight, width()) : text();
        p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, t);
        return;
    }
    // QLabel draws with its palette, so the current colour has to be in there before the base
    // class paints.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color_.now());
    setPalette(pal);
    QLabel::paintEvent(event);
}

}  // namespace ovik
