#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QString>
#include <optional>
#include <vector>

#include "boards/reading.h"

namespace ovik {

// The look of the battery monitor: the status title (a symbol and a
// percentage per reading, coloured by charge and staleness), the two-column
// menu rows, and the application's ring icon.
//
// A tray icon cannot carry a text title beside it the way a menu-bar item
// does. The title is therefore drawn into the tray icon itself (the first two
// rows of the title, stacked: symbol and number, each in its colour) and
// given whole as the icon's tool tip; titleImage() draws it the wide way, as
// a bar would show it, for previews.
namespace Style {

inline constexpr double fontSize = 12;

// The colours the title uses, fixed for one palette (light or dark).
struct Colors {
    QColor label;      // the base text colour
    QColor secondary;  // stale readings
    QColor red;        // below 16 %
    QColor orange;     // 16 % to 30 %
    static Colors from(const QPalette& palette);
};

enum class Tint { red, orange };
// Red below 16 %, orange from 16 % to 30 %, none above.
std::optional<Tint> tint(int percent);

// One piece of the title: a symbol or a text, in a colour (an invalid colour
// for the blanks between readings, which carry none).
struct Piece {
    enum class Kind { symbol, text };
    Kind kind = Kind::text;
    QString symbol;  // "keyboard.fill" or "computermouse.fill"
    QString text;
    QColor color;
    bool operator==(const Piece&) const = default;
};

// The title for the rows, in the palette's colours; "—" alone for no rows.
std::vector<Piece> title(const std::vector<Reading>& rows, const QPalette& palette);
// The title as plain text, the tool tip of the tray icon ("⌨ 85%  🖱 40%").
QString titleText(const std::vector<Reading>& rows);
// The title drawn as a bar would show it, at `scale` device pixels per point.
QImage titleImage(const std::vector<Piece>& pieces, double scale = 2.0);
// The tray icon for the rows: the first two, stacked. Rows must not be empty.
QIcon trayIcon(const std::vector<Reading>& rows, const QPalette& palette);

// A two-column menu text: the left text, a tab, and the right text (cut to 19
// characters and "…" when longer than 20), which the menu sets right-aligned
// in its second column. Menus here cannot colour a part of an item, so the
// dim left side of a row is the disabled item's own grey.
QString twoCol(const QString& left, const QString& right);
// The right-hand text as twoCol() cuts it.
QString cutRight(const QString& right);

// The ring with a dot, in the palette's text colour.
QIcon ovikIcon(const QPalette& palette);

}  // namespace Style

}  // namespace ovik
