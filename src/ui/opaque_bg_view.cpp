/*
 * Fills the widget with the current window background on each repaint.
 */
#include "ui/opaque_bg_view.h"

#include <QPainter>

#include "ui/theme.h"

namespace ovik {

void OpaqueBgView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::windowBackground().now());
}

}  // namespace ovik
