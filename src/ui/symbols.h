#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <vector>

namespace ovik {

// The small pictures of the windows, the tray title and the menu, known by
// symbol names such as "keyboard.fill", "play.fill" or "chevron.down" and
// drawn in code on an 18 x 18 design grid so they stay sharp at every size.
// One table holds them all; a name that is not in it draws nothing.
namespace Symbols {

// Stroke weight of the outlined symbols.
enum class Weight { Regular, Semibold, Bold };

// Whether a symbol of that name exists.
bool known(const QString& name);
// Every known name, sorted.
std::vector<QString> names();

// The symbol drawn in `ink` at `px` pixels square (a null pixmap for an
// unknown name). Two-colour symbols ("arrow.down.circle.fill") draw their
// disc in `ink` and the mark in `second`.
QPixmap pixmap(const QString& name, int px, const QColor& ink,
               const QColor& second = QColor(Qt::white));
// The symbol at the usual menu and tray sizes.
QIcon icon(const QString& name, const QColor& ink, const QColor& second = QColor(Qt::white));

// The natural size of a symbol configured at a point size, in
// device-independent pixels; empty for an unknown name.
QSizeF size(const QString& name, double pointSize);
// Draws the symbol configured at `pointSize` with its top-left corner at
// `topLeft`, in `ink`; nothing for an unknown name.
void paint(QPainter& p, const QString& name, const QPointF& topLeft, double pointSize,
           const QColor& ink, Weight weight = Weight::Semibold,
           const QColor& second = QColor(Qt::white));
// The symbol configured at `pointSize` as an image of its natural size at a
// device pixel ratio, drawn in `ink`; a null image for an unknown name.
QImage image(const QString& name, double pointSize, qreal dpr, Weight weight = Weight::Semibold,
             const QColor& ink = QColor(Qt::black));

}  // namespace Symbols

// An image of the source's size that shows the source with every visible
// pixel replaced by `tint` (the source drawn, then its whole rectangle filled
// with the tint in source-atop compositing); transparent pixels stay clear.
QImage tintImage(const QImage& source, const QColor& tint);
QPixmap tintImage(const QPixmap& source, const QColor& tint);

}  // namespace ovik
