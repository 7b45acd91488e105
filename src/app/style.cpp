/*
 * Turns battery readings into the tray's picture and texts. colorOf() gives a reading one colour,
 * with staleness ahead of charge, and both title() and trayIcon() use it, so the wide and the
 * small picture agree. title() breaks the rows into pieces that titleImage() measures and then
 * paints; trayIcon() paints the first rows directly at several sizes. The right-hand menu texts
 * are cut by visible characters, not by UTF-16 units.
 */
#include "app/style.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include "ui/symbols.h"

namespace ovik::Style {

namespace {

constexpr double kIconGrid = 18.0;
constexpr double kRingInset = 2.4;
constexpr double kRingWidth = 2.0;
constexpr double kDotDiameter = 3.4;

QPixmap drawRing(int px, const QColor& ink) {
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(px / kIconGrid, px / kIconGrid);
    p.setPen(QPen(ink, kRingWidth));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(
        QRectF(kRingInset, kRingInset, kIconGrid - 2 * kRingInset, kIconGrid - 2 * kRingInset));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const double c = kIconGrid / 2;
    p.drawEllipse(QRectF(c - kDotDiameter / 2, c - kDotDiameter / 2, kDotDiameter, kDotDiameter));
    return pm;
}

QColor colorOf(const Reading& r, const Colors& c) {
    // Comes before the tint: a stale 5 % is dimmed, not red.
    if (r.stale) return c.secondary;
    if (auto t = tint(r.percent)) return *t == Tint::red ? c.red : c.orange;
    return c.label;
}

QString symbolOf(const Reading& r) {
    return r.isMouse ? QStringLiteral("computermouse.fill") : QStringLiteral("keyboard.fill");
}

QFont titleFont(double pointSize) {
    QFont f;
    f.setPointSizeF(pointSize);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

int graphemes(const QString& s) {
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    int n = 0;
    while (f.toNextBoundary() != -1) ++n;
    return n;
}

QString firstGraphemes(const QString& s, int count) {
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    // Each step lands on a boundary between visible characters, so left() does not split a
    // surrogate pair or a combining mark from its base. A shorter text comes back whole.
    int pos = 0;
    for (int i = 0; i < count; ++i) {
        const auto next = f.toNextBoundary();
        if (next == -1) break;
        pos = static_cast<int>(next);
    }
    return s.left(pos);
}

}  // namespace

Colors Colors::from(const QPalette& palette) {
    Colors c;
    c.label = palette.color(QPalette::Active, QPalette::WindowText);
    // The dimmed colour is the text colour at half opacity, so it follows light and dark palettes;
    // red and orange are the same in both.
    c.secondary = c.label;
    c.secondary.setAlphaF(0.5);
    c.red = QColor(0xFF, 0x3B, 0x30);
    c.orange = QColor(0xFF, 0x95, 0x00);
    return c;
}

std::optional<Tint> tint(int percent) {
    if (percent < 16) return Tint::red;
    if (percent <= 30) return Tint::orange;
    return std::nullopt;
}

std::vector<Piece> title(const std::vector<Reading>& rows, const QPalette& palette) {
    const Colors c = Colors::from(palette);
    std::vector<Piece> out;
    if (rows.empty()) {
        out.push_back({Piece::Kind::text, {}, QStringLiteral("—"), c.label});
        return out;
    }
    // Rows of 85 % and 40 % give five pieces: symbol, " 85%", two blanks, symbol, " 40%". The
    // blanks' invalid colour makes titleImage() leave its pen as it is.
    for (size_t i = 0; i < rows.size(); ++i) {
        const Reading& r = rows[i];
        if (i > 0) out.push_back({Piece::Kind::text, {}, QStringLiteral("  "), QColor()});
        const QColor color = colorOf(r, c);
        out.push_back({Piece::Kind::symbol, symbolOf(r), {}, color});
        out.push_back({Piece::Kind::text, {}, QStringLiteral(" %1%").arg(r.percent), color});
    }
    return out;
}

QString titleText(const std::vector<Reading>& rows) {
    if (rows.empty()) return QStringLiteral("—");
    QStringList parts;
    for (const Reading& r : rows) {
        parts << (r.isMouse ? QStringLiteral("🖱") : QStringLiteral("⌨")) +
                     QStringLiteral(" %1%").arg(r.percent) +
                     (r.stale ? QStringLiteral("(旧)") : QString());
    }
    return parts.join(QStringLiteral("  "));
}

QImage titleImage(const std::vector<Piece>& pieces, double scale) {
    const QFont font = titleFont(fontSize);
    const QFontMetricsF fm(font);
    const double symbolSize = fontSize * 1.25;
    const double height = 22.0;
    double width = 4.0;
    // Adds up the same advances the drawing loop below steps by; if the two differ, the end is cut
    // off or left blank. A symbol counts 12 * 1.25 = 15 points.
    for (const Piece& p : pieces) {
        width += p.kind == Piece::Kind::symbol ? symbolSize : fm.horizontalAdvance(p.text);
    }
    width += 4.0;
    QImage img(QSize(int(std::ceil(width * scale)), int(std::ceil(height * scale))),
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale, scale);
    p.setFont(font);
    // Centres the capitals: with a capital height of 9 the baseline is (22 + 9) / 2 = 15.5 and the
    // letters run from 6.5 to 15.5. A symbol's top is then 15.5 - 4.5 - 7.5 = 3.5.
    const double baseline = (height + fm.capHeight()) / 2.0;
    double x = 4.0;
    for (const Piece& piece : pieces) {
        if (piece.kind == Piece::Kind::symbol) {
            // Centred on the capital letters, as the text beside it.
            const double y = baseline - fm.capHeight() / 2.0 - symbolSize / 2.0;
            // Rendered at device size, 30 pixels for 15 points at scale 2, so the painter's
            // scaling does not blur it.
            const QPixmap pm =
                Symbols::pixmap(piece.symbol, int(std::ceil(symbolSize * scale)), piece.color);
            p.drawPixmap(QRectF(x, y, symbolSize, symbolSize), pm, QRectF(pm.rect()));
            x += symbolSize;
            continue;
        }
        if (piece.color.isValid()) p.setPen(piece.color);
        p.drawText(QPointF(x, baseline), piece.text);
        x += fm.horizontalAdvance(piece.text);
    }
    return img;
}

QIcon trayIcon(const std::vector<Reading>& rows, const QPalette& palette) {
    const Colors c = Colors::from(palette);
    const size_t shown = std::min<size_t>(rows.size(), 2);
    QIcon icon;
    for (int px : {16, 22, 24, 32, 48, 64}) {
        QPixmap pm(px, px);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const double rowH = double(px) / double(shown);
        QFont font = titleFont(10);
        // The pixel size replaces the 10 points given above. At 22 px one row gets int(12.1) = 12,
        // two rows int(8.8) = 8.
        font.setPixelSize(std::max(6, int(rowH * (shown == 1 ? 0.55 : 0.8))));
        font.setBold(true);
        p.setFont(font);
        for (size_t i = 0; i < shown; ++i) {
            const Reading& r = rows[i];
            const QColor color = colorOf(r, c);
            const QRectF band(0, rowH * double(i), px, rowH);
            if (shown == 1) {
                // One row: the symbol above its number.
                const int sym = int(px * 0.45);
                p.drawPixmap(QRectF((px - sym) / 2.0, 0, sym, sym),
                             Symbols::pixmap(symbolOf(r), sym * 2, color),
                             QRectF(0, 0, sym * 2, sym * 2));
                p.setPen(color);
                p.drawText(QRectF(0, sym, px, px - sym), Qt::AlignCenter,
                           QString::number(r.percent));
                continue;
            }
            const int sym = int(rowH * 0.8);
            p.drawPixmap(QRectF(0, band.top() + (rowH - sym) / 2.0, sym, sym),
                         Symbols::pixmap(symbolOf(r), sym * 2, color),
                         QRectF(0, 0, sym * 2, sym * 2));
            p.setPen(color);
            // The number gets what the symbol leaves: at 22 px with two rows, sym is 8 and the
            // text area runs from 8 to 22.
            p.drawText(band.adjusted(sym, 0, 0, 0), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(r.percent));
        }
        // The painter lets go of the pixmap before the icon takes it.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QString cutRight(const QString& right) {
    // Twenty characters stay; twenty-one become nineteen and the ellipsis, so the result is no
    // longer than twenty.
    if (graphemes(right) <= 20) return right;
    return firstGraphemes(right, 19) + QStringLiteral("…");
}

QString twoCol(const QString& left, const QString& right) {
    return left + QLatin1Char('\t') + cutRight(right);
}

// The colour is fixed into the pixmaps, so a palette change needs a new icon.
QIcon ovikIcon(const QPalette& palette) {
    // A tray cannot retint a template image the way a menu bar does, so the
    // ink follows the palette's text colour instead.
    const QColor ink = palette.color(QPalette::WindowText);
    QIcon icon;
    for (int px : {16, 18, 22, 24, 32, 36, 48, 64}) icon.addPixmap(drawRing(px, ink));
    return icon;
}

}  // namespace ovik::Style
