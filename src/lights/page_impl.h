#pragma once

// What the lights page's source files share among themselves: the card
// row's edge fades, the item roles of the effect table, and
// small text and control helpers. Not for use outside the page.
#include <QColor>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "lights/page_controls.h"
#include "lights/page_look.h"
#include "lights/page_rows.h"
#include "ui/buttons.h"
#include "ui/hover_views.h"

namespace ovik::page {

// The effect list's opacity while it fades in (a property of the list).
inline constexpr char kListFadeProperty[] = "ovikListFade";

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
    kHover,      // item: the mouse is over its row (its star shows)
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

// Returns once no list thumbnail is being drawn.
void waitForThumbDrawing();

// The hint lines that start a new show ("＋ 新建灯光秀" and the music one).
bool isAddRow(const QString& text);
// The "+" of a show section's header line `r` whose group holds `count`
// entries; empty for every other header.
QRectF headerPlusRect(const QString& title, const QRectF& r, int count);

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

inline PillButton* pill(const QString& title, const QString& symbol) {
    auto* b = new PillButton(title);
    if (!symbol.isEmpty()) b->setSymbol(symbol);
    return b;
}

inline Label* valueLabel() {
    return rows::lbl({}, tertiaryLabel, 12);
}

inline QString percent(double v) {
    return QString::number(std::lround(v * 100)) + QStringLiteral("%");
}

inline QString speedText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2g×", v);
    return QString::fromUtf8(buf);
}

}  // namespace ovik::page
