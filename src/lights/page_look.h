#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace ovik::page {

// The page's colour set in the light and the dark look. Every drawn view
// of the page asks here while it paints, so switching the look needs only a
// repaint.
bool dark();
// Sets the whole application's look: "light", "dark", anything else follows
// the desktop (the palette the style had at start).
void applyAppearance(const std::string& mode);

QColor panel();
QColor panel2();
QColor line();
QColor line2();
QColor hover();
QColor accent();
QColor sideFallback();
QColor label();
QColor secondaryLabel();
QColor tertiaryLabel();
QColor systemBlue();
QColor systemOrange();

// The system font at a point size and weight; `digits` asks for digits of
// equal width.
QFont uiFont(double pt, int weight = QFont::Normal, bool digits = false);
// The default line height of a font, rounded up to a whole point.
int lineH(const QFont& f);

}  // namespace ovik::page
