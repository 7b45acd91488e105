/*
 * Checks the symbol drawings through the images they produce, with no stored reference pictures.
 * One test walks a table of names and asks that each is known, has the pixel size its point size
 * implies, carries enough ink and looks unlike the others; another paints what Symbols::names()
 * returns onto one sheet to be looked at. The rest cover a missing name, the scaling of sizes and
 * the recolouring by tintImage. Tests that draw call ui_testing::guiApp() first; the one that only
 * compares sizes does not.
 */
#include "ui/symbols.h"

#include <gtest/gtest.h>

#include <set>

#include "ui_test_support.h"

namespace ovik {
namespace {

// Counts pixels with alpha above 100 of 255, so faint smoothed edges are left out. Colour plays no
// part, and a null image gives 0.
int inked(const QImage& img) {
    const QImage x = img.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < x.height(); ++y) {
        for (int col = 0; col < x.width(); ++col) n += qAlpha(x.pixel(col, y)) > 100;
    }
    return n;
}

// Every symbol name the windows ask for.
const char* const kWindowSymbols[] = {
    "app.badge",
    "arrow.counterclockwise",
    "arrow.left.and.right.righttriangle.left.righttriangle.right",
    "arrow.triangle.2.circlepath",
    "chevron.down",
    "chevron.left",
    "chevron.right",
    "chevron.up",
    "circle",
    "circle.grid.2x2",
    "circle.lefthalf.filled",
    "clock",
    "computermouse",
    "cpu",
    "dock.rectangle",
    "ellipsis.circle",
    "gamecontroller",
    "heart",
    "keyboard",
    "light.strip.2",
    "lightbulb.fill",
    "list.bullet",
    "lock.fill",
    "magnifyingglass",
    "minus.circle",
    "moon.zzz",
    "music.note",
    "music.note.list",
    "paintpalette",
    "photo",
    "photo.on.rectangle",
    "play.circle",
    "plus",
    "rectangle.stack",
    "scope",
    "shuffle",
    "sidebar.left",
    "slider.horizontal.3",
    "slider.horizontal.below.rectangle",
    "sparkles",
    "speedometer",
    "square.grid.3x2",
    "square.stack.3d.up",
    "star",
    "star.fill",
    "play.fill",
    "stop.fill",
    "sun.max",
    "wand.and.stars",
    "waveform",
    "waveform.path.ecg",
    "keyboard.fill",
    "computermouse.fill",
    // The on-screen HUD's.
    "arrow.up.and.down.righttriangle.up.righttriangle.down",
    "backward.fill",
    "drop",
    "drop.fill",
    "gamecontroller.fill",
    "hare",
    "lightbulb.slash",
    "macwindow",
    "paintpalette.fill",
    "pause.fill",
    "questionmark",
    "repeat",
    "square.stack.3d.up.fill",
    "square.stack.3d.up.slash",
    "sun.min",
    "tortoise",
    // The keymap window: its warning card, pop-up buttons and delete marks.
    "exclamationmark.triangle.fill",
    "chevron.up.chevron.down",
    "xmark",
};

TEST(SymbolSet, EveryNameTheWindowsUseDrawsItsOwnPicture) {
    ui_testing::guiApp();
    std::set<QByteArray> seen;
    for (const char* name : kWindowSymbols) {
        const QString n = QString::fromUtf8(name);
        // An ASSERT leaves the whole test, so names after the first unknown one go unchecked until
        // it is known.
        ASSERT_TRUE(Symbols::known(n)) << name;
        for (qreal dpr : {1.0, 2.0}) {
            const QImage img = Symbols::image(n, 11, dpr);
            ASSERT_FALSE(img.isNull()) << name;
            const QSizeF s = Symbols::size(n, 11);
            // Fractions are rounded up to whole device pixels: a width of 10.3 points needs 11
            // pixels at 1x and 21 at 2x.
            EXPECT_EQ(img.width(), int(std::ceil(s.width() * dpr))) << name;
            // Ink grows with the area: more than 4 pixels are wanted at 1x, more than 16 at 2x.
            EXPECT_GT(inked(img), 4 * dpr * dpr) << name << " @" << dpr;
        }
        // No two names share a drawing.
        const QImage big = Symbols::image(n, 36, 1);
        const QByteArray bytes(reinterpret_cast<const char*>(big.constBits()),
                               int(big.sizeInBytes()));
        // The width is added because a 10x20 and a 20x10 image can hold the same bytes. A name
        // listed twice in the table fails here too.
        EXPECT_TRUE(seen.insert(bytes + QByteArray::number(big.width())).second) << name;
    }
}

// Every symbol at 14 points and 2x, ten to a row: /tmp/ovik-symbols.png.
TEST(SymbolSet, ContactSheet) {
    ui_testing::guiApp();
    const std::vector<QString> names = Symbols::names();
    const int cols = 10, cell = 28;
    // Rounds up, so a last row that is not full still gets its place: 40 names take 4 rows, 41
    // take 5.
    const int rows = int((names.size() + cols - 1) / cols);
    QImage sheet(QSize(cols * cell, rows * cell) * 2, QImage::Format_ARGB32);
    // Set before the painter is made, which then works in points: the sheet is 560 pixels wide,
    // but its cells lie 28 apart from 0 to 252.
    sheet.setDevicePixelRatio(2);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (size_t i = 0; i < names.size(); ++i) {
        const QSizeF s = Symbols::size(names[i], 14);
        // Whole-number division picks the row: symbol 23 goes to column 3, row 2, at (84, 56).
        const QPointF cellOrigin(double(i % cols) * cell, double(i / cols) * cell);
        Symbols::paint(p, names[i],
                       cellOrigin + QPointF((cell - s.width()) / 2, (cell - s.height()) / 2), 14,
                       Qt::black);
    }
    p.end();
    EXPECT_TRUE(sheet.save(QStringLiteral("/tmp/ovik-symbols.png")));
}

TEST(SymbolSet, UnknownNamesDrawNothing) {
    ui_testing::guiApp();
    const QString missing = QStringLiteral("no.such.symbol");
    EXPECT_FALSE(Symbols::known(missing));
    EXPECT_TRUE(Symbols::size(missing, 11).isEmpty());
    EXPECT_TRUE(Symbols::image(missing, 11, 1).isNull());
    QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds whatever was in memory; without this fill the ink check below would read
    // stray pixels.
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    Symbols::paint(p, missing, QPointF(0, 0), 11, Qt::black);
    p.end();
    EXPECT_FALSE(ui_testing::anyInk(canvas));
}

// Holds the two sizes against each other, not against fixed numbers, so the chevron may be redrawn
// as long as its size stays in step with the points.
TEST(SymbolSet, SizeFollowsThePointSize) {
    const QSizeF a = Symbols::size(QStringLiteral("chevron.down"), 8);
    const QSizeF b = Symbols::size(QStringLiteral("chevron.down"), 16);
    EXPECT_DOUBLE_EQ(b.width(), 2 * a.width());
    // A chevron is wider than it is high.
    EXPECT_GT(a.width(), a.height());
}

TEST(Tint, ReplacesVisiblePixelsAndKeepsClearOnesClear) {
    ui_testing::guiApp();
    const QColor tint(0x12, 0x80, 0xE0);
    for (qreal dpr : {1.0, 2.0}) {
        // Drawn in red, so a pixel the tint missed cannot pass for the blue one.
        const QImage src =
            Symbols::image(QStringLiteral("star.fill"), 14, dpr, Symbols::Weight::Bold, Qt::red);
        const QImage out = tintImage(src, tint).convertToFormat(QImage::Format_ARGB32);
        // Has to hold before the loops, which read the source at the output's coordinates.
        ASSERT_EQ(out.size(), src.size());
        EXPECT_EQ(out.devicePixelRatio(), dpr);
        const QImage s = src.convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                const QRgb a = s.pixel(x, y);
                const QRgb b = out.pixel(x, y);
                EXPECT_NEAR(qAlpha(a), qAlpha(b), 1);
                // Colour is compared on fully opaque pixels only; at partial alpha, premultiplied
                // storage can round it.
                if (qAlpha(b) == 255) {
                    ++opaque;
                    EXPECT_EQ(QColor(b).rgb(), tint.rgb());
                }
            }
        }
        // Keeps the colour check from passing because no opaque pixel was met.
        EXPECT_GT(opaque, 10);
    }
    EXPECT_TRUE(tintImage(QImage(), tint).isNull());
}

}  // namespace
}  // namespace ovik
