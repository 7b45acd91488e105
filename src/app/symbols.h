#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ovik {

// The small pictures of the tray title and the menu, drawn in code on an
// 18 x 18 design grid so they stay sharp at every size. Known names:
// "keyboard.fill", "computermouse.fill", "arrow.clockwise", "power",
// "arrow.down.circle", "arrow.down.circle.fill", "info.circle".
namespace Symbols {

// Whether a symbol of that name exists.
bool known(const QString& name);
// The symbol drawn in `ink` at `px` pixels square (a null pixmap for an
// unknown name). "arrow.down.circle.fill" draws its disc in `ink` and the
// arrow in `second`.
QPixmap pixmap(const QString& name, int px, const QColor& ink,
               const QColor& second = QColor(Qt::white));
// The symbol at the usual menu and tray sizes.
QIcon icon(const QString& name, const QColor& ink, const QColor& second = QColor(Qt::white));

}  // namespace Symbols

}  // namespace ovik
