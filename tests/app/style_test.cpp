/*
 * Checks how battery readings become the title pieces, the tooltip text and the tray icon, and
 * that the named symbols really draw. Expected title colours come from Style::Colors built on the
 * same palette that title receives, so those tests fix which colour role is chosen and not its
 * exact shade. The drawing tests render to an image and judge it by pixel thresholds, which leaves
 * room for differences in rendering.
 */
#include "app/style.h"

#include <gtest/gtest.h>

#include <QPalette>

#include "ui/symbols.h"
#include "app_test_support.h"

namespace ovik {
namespace {

// The defaults describe a fresh keyboard reading. The name can be the same everywhere because no
// expected title contains it.
Reading reading(int pct, bool mouse = false, bool stale = false) {
    Reading r;
    r.name = "x";
    r.percent = pct;
    r.isMouse = mouse;
    r.stale = stale;
    return r;
}

QPalette palette(QColor text) {
    QPalette p;
    p.setColor(QPalette::WindowText, text);
    return p;
}

TEST(Style, TintFollowsTheCharge) {
    struct Case {
        int pct;
        std::optional<Style::Tint> tint;
    };
    // The cases sit on both sides of each limit: red up to 15, orange from 16 to 30, no tint from
    // 31.
    for (const Case c :
         {Case{0, Style::Tint::red}, Case{15, Style::Tint::red}, Case{16, Style::Tint::orange},
          Case{30, Style::Tint::orange}, Case{31, std::nullopt}, Case{100, std::nullopt}}) {
        EXPECT_EQ(Style::tint(c.pct), c.tint) << c.pct;
    }
}

TEST(Style, TitleIsASymbolAndAPercentPerReading) {
    testing_support::guiApp();
    const QPalette dark = palette(Qt::white);
    const auto c = Style::Colors::from(dark);
    const auto pieces = Style::title({reading(85, true), reading(40)}, dark);
    using K = Style::Piece::Kind;
    // Two readings give five pieces: a symbol and a text each, and one separator between them that
    // carries an invalid colour because it has nothing to show.
    const std::vector<Style::Piece> expected = {
        {K::symbol, QStringLiteral("computermouse.fill"), {}, c.label},
        {K::text, {}, QStringLiteral(" 85%"), c.label},
        {K::text, {}, QStringLiteral("  "), QColor()},
        {K::symbol, QStringLiteral("keyboard.fill"), {}, c.label},
        {K::text, {}, QStringLiteral(" 40%"), c.label},
    };
    EXPECT_EQ(pieces, expected);
    EXPECT_EQ(c.label, QColor(Qt::white)) << "the base colour is the palette's text colour";
}

TEST(Style, TitleColoursByChargeAndStaleness) {
    const QPalette light = palette(Qt::black);
    const auto c = Style::Colors::from(light);
    struct Case {
        Reading r;
        QColor color;
    };
    // Staleness wins over charge: a stale 5% is secondary and not red, and a stale 90% is
    // secondary and not label.
    for (const Case& k :
         {Case{reading(15), c.red}, Case{reading(16), c.orange}, Case{reading(30), c.orange},
          Case{reading(31), c.label}, Case{reading(5, false, true), c.secondary},
          Case{reading(90, true, true), c.secondary}}) {
        const auto pieces = Style::title({k.r}, light);
        // Stops the test on a wrong size, since the next lines index both pieces.
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(pieces[0].color, k.color) << k.r.percent;
        EXPECT_EQ(pieces[1].color, k.color) << k.r.percent;
    }
    // If the two colours were equal, the stale cases above could not tell a stale reading from a
    // normal one.
    EXPECT_NE(c.secondary, c.label);
}

TEST(Style, NoReadingsGiveADash) {
    const auto pieces = Style::title({}, palette(Qt::black));
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].text, QStringLiteral("—"));
    EXPECT_EQ(Style::titleText({}), QStringLiteral("—"));
}

TEST(Style, TheToolTipSpellsTheTitleOut) {
    EXPECT_EQ(Style::titleText({reading(85, true), reading(40), reading(12, false, true)}),
              QStringLiteral("🖱 85%  ⌨ 40%  ⌨ 12%(旧)"));
}

TEST(Style, RightColumnIsCutAfterTwentyCharacters) {
    const QString twenty = QStringLiteral("一二三四五六七八九十一二三四五六七八九十");
    // size() counts UTF-16 units; each of these characters takes one, so this confirms a text
    // exactly at the limit.
    ASSERT_EQ(twenty.size(), 20);
    EXPECT_EQ(Style::cutRight(twenty), twenty);
    // With 21 characters the first 19 stay and the ellipsis is the twentieth, so the result is
    // again 20 long.
    EXPECT_EQ(Style::cutRight(twenty + QStringLiteral("X")), twenty.left(19) + QStringLiteral("…"));
    // A character made of several code points counts once.
    const QString accented = QString(20, QChar(u'e')) + QStringLiteral("e\u0301");
    // Twenty plain letters and one accented letter are 21 characters in 22 code units, one over
    // the limit, so 19 stay.
    EXPECT_EQ(Style::cutRight(accented), QString(19, QChar(u'e')) + QStringLiteral("…"));
    EXPECT_EQ(Style::twoCol(QStringLiteral("左"), QStringLiteral("右")), QStringLiteral("左\t右"));
}

TEST(Style, TheTrayIconShowsTheTitleInColour) {
    // QPixmap needs a QGuiApplication, so this comes before any drawing.
    testing_support::guiApp();
    const QPalette light = palette(Qt::black);
    const QImage low = Style::trayIcon({reading(10)}, light).pixmap(48, 48).toImage();
    // Somewhere the red of a low charge is drawn, and nothing is black.
    bool red = false, black = false;
    for (int y = 0; y < low.height(); ++y) {
        for (int x = 0; x < low.width(); ++x) {
            const QColor px = low.pixelColor(x, y);
            // Faint edge pixels are skipped, as their colour says little about the one drawn.
            if (px.alpha() < 200) continue;
            if (px.red() > 200 && px.green() < 120) red = true;
            // Black is this palette's text colour, so it would appear if the symbol or the
            // percentage were drawn without the tint.
            if (px.red() < 40 && px.green() < 40 && px.blue() < 40) black = true;
        }
    }
    EXPECT_TRUE(red);
    EXPECT_FALSE(black);
}

TEST(Symbols, EveryNamedSymbolDrawsSomething) {
    testing_support::guiApp();
    for (const char* name : {"keyboard.fill", "computermouse.fill", "arrow.clockwise", "power",
                             "arrow.down.circle", "arrow.down.circle.fill", "info.circle"}) {
        const QImage img = Symbols::pixmap(QString::fromUtf8(name), 36, Qt::black).toImage();
        ASSERT_FALSE(img.isNull()) << name;
        int inked = 0;
        for (int y = 0; y < img.height(); ++y) {
            // Each pixel more than half opaque adds one.
            for (int x = 0; x < img.width(); ++x) inked += qAlpha(img.pixel(x, y)) > 128;
        }
        EXPECT_GT(inked, 40) << name;
        // The upper bound is 948 of the 1296 pixels in a 36 by 36 square, so a solid block fails
        // just as a nearly blank image does.
        EXPECT_LT(inked, 36 * 36 / 2 + 300) << name;
    }
    // An unknown name gives a null pixmap, not an empty picture, so a caller can detect it.
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), 36, Qt::black).isNull());
}

}  // namespace
}  // namespace ovik
