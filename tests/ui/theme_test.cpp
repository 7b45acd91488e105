/*
 * Checks how a pair of light and dark colours resolves to the one in effect, and what moves that
 * choice. The user's choice comes first; left at System, the scheme the desktop reports decides,
 * and without one the application palette does. These inputs are shared by the whole process, so
 * the tests change them for a scope or put them back by hand. The last tests follow a change
 * outwards: from the portal's signal to the appearance, then to appearanceChanged and the
 * repainted window.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QSignalSpy>
#include <QWidget>

#include "ui_test_support.h"

namespace ovik {
namespace {

using Theme::Appearance;
using Theme::Choice;
using ui_testing::ScopedAppearance;

// Puts the desktop's reported scheme back after a test changes it.
struct ScopedSystem {
    // Initialised before the constructor's body runs, so it holds the scheme from before the
    // change. An empty value is kept as well: "no preference" is put back as such.
    std::optional<Appearance> before = Theme::systemScheme();
    explicit ScopedSystem(std::optional<Appearance> s) { Theme::setSystemScheme(s); }
    ~ScopedSystem() { Theme::setSystemScheme(before); }
};

TEST(Theme, HexTakesTheLow24BitsAndTheAlpha) {
    EXPECT_EQ(Theme::hex(0x0A84FF), Theme::accent().light());
    // 0x1234567 needs 25 bits; the leading 1 is dropped and 0x234567 is left.
    EXPECT_EQ(Theme::hex(0x1234567).name(), QStringLiteral("#234567"));
    // QColor stores alpha in whole steps, so 0.5 comes back only nearly.
    EXPECT_NEAR(Theme::hex(0xFF0000, 0.5).alphaF(), 0.5, 1e-3);
    EXPECT_EQ(Theme::hex(0xFF0000).alpha(), 255);
}

TEST(Theme, DynResolvesByAppearance) {
    // The light value comes first, the dark one second.
    const Theme::Color c = Theme::dyn(Qt::red, Qt::blue);
    EXPECT_EQ(c.resolve(Appearance::Light), QColor(Qt::red));
    EXPECT_EQ(c.resolve(Appearance::Dark), QColor(Qt::blue));
    {
        // The colour was built before either guard, so now() must look up the appearance at the
        // time of the call. Each block ends its guard before the next begins.
        ScopedAppearance dark(Choice::Dark);
        EXPECT_EQ(c.now(), QColor(Qt::blue));
        EXPECT_EQ(QColor(c), QColor(Qt::blue));
    }
    {
        ScopedAppearance light(Choice::Light);
        EXPECT_EQ(c.now(), QColor(Qt::red));
    }
}

TEST(Theme, NamedColoursInBothAppearances) {
    struct Case {
        const char* name;
        const Theme::Color& color;
        QColor light, dark;
    };
    auto black = [](double a) { return QColor::fromRgbF(0, 0, 0, float(a)); };
    auto white = [](double a) { return QColor::fromRgbF(1, 1, 1, float(a)); };
    // bg and plateLine have one value for both appearances; the other rows have two. These are the
    // exact theme values, so a colour changed in the theme is changed here as well.
    const Case cases[] = {
        {"bg", Theme::bg(), Theme::hex(0x0A0B0F), Theme::hex(0x0A0B0F)},
        {"panel", Theme::panel(), Theme::hex(0xF7F7F8), Theme::hex(0x111218)},
        {"panel2", Theme::panel2(), Theme::hex(0xFFFFFF), Theme::hex(0x16171E)},
        {"line", Theme::line(), black(0.08), white(0.08)},
        {"plateLine", Theme::plateLine(), white(0.08), white(0.08)},
        {"accent", Theme::accent(), Theme::hex(0x0A84FF), Theme::hex(0x8FD3FF)},
        {"line2", Theme::line2(), black(0.14), white(0.14)},
        {"hover", Theme::hover(), black(0.045), white(0.06)},
        {"sideFallback", Theme::sideFallback(), Theme::hex(0xE8E8EA), Theme::hex(0x1A1B22)},
    };
    for (const Case& c : cases) {
        {
            ScopedAppearance light(Choice::Light);
            EXPECT_EQ(c.color.now(), c.light) << c.name;
        }
        {
            ScopedAppearance dark(Choice::Dark);
            EXPECT_EQ(c.color.now(), c.dark) << c.name;
        }
    }
}

TEST(Theme, WithAlphaKeepsBothValues) {
    const Theme::Color c = Theme::accent().withAlpha(0.22);
    // rgb() reports full opacity whatever the alpha, so this compares the colour alone; the alpha
    // is checked below.
    EXPECT_EQ(c.light().rgb(), Theme::accent().light().rgb());
    EXPECT_EQ(c.dark().rgb(), Theme::accent().dark().rgb());
    EXPECT_NEAR(c.light().alphaF(), 0.22, 1e-3);
    EXPECT_NEAR(c.dark().alphaF(), 0.22, 1e-3);
}

TEST(Theme, SettingTextChoosesTheAppearance) {
    struct Case {
        const char* text;
        Choice choice;
    };
    // The match is exact and minds capitals: "Dark" is not "dark". Text that is not known, the
    // empty one included, means System.
    for (const Case c :
         {Case{"light", Choice::Light}, Case{"dark", Choice::Dark}, Case{"system", Choice::System},
          Case{"", Choice::System}, Case{"Dark", Choice::System}, Case{"auto", Choice::System}}) {
        EXPECT_EQ(Theme::choiceFromSetting(QString::fromUtf8(c.text)), c.choice) << c.text;
    }
}

TEST(Theme, OverrideWinsOverTheDesktopAndSystemFollowsIt) {
    ui_testing::guiApp();
    ScopedAppearance restore(Choice::System);
    struct Case {
        Choice choice;
        std::optional<Appearance> desktop;
        Appearance expected;
    };
    // In the first two rows the choice and the desktop disagree, which shows that the choice wins;
    // in the last two the desktop alone decides.
    const Case cases[] = {
        {Choice::Light, Appearance::Dark, Appearance::Light},
        {Choice::Dark, Appearance::Light, Appearance::Dark},
        {Choice::System, Appearance::Dark, Appearance::Dark},
        {Choice::System, Appearance::Light, Appearance::Light},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the earlier scheme is back before the next case sets its
        // own.
        ScopedSystem desktop(c.desktop);
        Theme::applyAppearance(c.choice);
        EXPECT_EQ(Theme::appearance(), c.expected) << int(c.choice);
        EXPECT_EQ(Theme::panel().now(), Theme::panel().resolve(c.expected));
    }
}

TEST(Theme, WithoutADesktopPreferenceThePaletteDecides) {
    QApplication& app = ui_testing::guiApp();
    ScopedAppearance system(Choice::System);
    // Both guards are needed: a Light or Dark choice, or a reported scheme, would be used before
    // the palette is looked at.
    ScopedSystem none(std::nullopt);
    const QPalette before = app.palette();
    QPalette dark = before;
    // Only the Window colour differs from the palette before: near black must read as Dark, and
    // 0xF0F0F0 further down as Light.
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    QApplication::setPalette(dark);
    EXPECT_EQ(Theme::appearance(), Appearance::Dark);
    QPalette light = before;
    light.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    QApplication::setPalette(light);
    EXPECT_EQ(Theme::appearance(), Appearance::Light);
    // No guard does this. The checks above are EXPECTs, so a failed one still gets here; an ASSERT
    // would return early and leave the light palette to later tests.
    QApplication::setPalette(before);
}

TEST(Theme, PortalSchemeValues) {
    struct Case {
        QVariant value;
        std::optional<Appearance> expected;
    };
    // The number 1 inside two wrappers: taking off just one would leave another QDBusVariant, not
    // a number.
    const QVariant nested =
        QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(uint(1))))));
    // 1 is dark and 2 is light, wrapped or not. Other numbers, text and an invalid QVariant give
    // no preference, not an error.
    const Case cases[] = {
        {QVariant(uint(1)), Appearance::Dark},
        {QVariant(uint(2)), Appearance::Light},
        {QVariant(uint(0)), std::nullopt},
        {QVariant(uint(7)), std::nullopt},
        {QVariant::fromValue(QDBusVariant(QVariant(uint(2)))), Appearance::Light},
        {nested, Appearance::Dark},
        {QVariant(QStringLiteral("dark")), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Theme::schemeFromPortal(c.value), c.expected) << c.value.typeName();
    }
}

TEST(Theme, PortalChangeSignalMovesTheSystemAppearance) {
    ui_testing::guiApp();
    ScopedAppearance system(Choice::System);
    // Starts from Light, so that the signal's 1 has something to change.
    ScopedSystem restore(Appearance::Light);
    // Calls the receiving method directly, so no session bus has to answer.
    Theme::notifier()->portalSettingChanged(QStringLiteral("org.freedesktop.appearance"),
                                            QStringLiteral("color-scheme"),
                                            QDBusVariant(QVariant(uint(1))));
    EXPECT_EQ(Theme::appearance(), Appearance::Dark);
    // Other keys of the portal leave it alone.
    Theme::notifier()->portalSettingChanged(QStringLiteral("org.freedesktop.appearance"),
                                            QStringLiteral("accent-color"),
                                            QDBusVariant(QVariant(uint(2))));
    // The value 2 would mean Light under color-scheme; staying Dark shows that the key is looked
    // at, not just the value.
    EXPECT_EQ(Theme::appearance(), Appearance::Dark);
}

TEST(Theme, ChangeIsAnnouncedOnlyWhenTheAppearanceInEffectMoves) {
    ui_testing::guiApp();
    ScopedAppearance restore(Choice::Light);
    ScopedSystem desktop(Appearance::Dark);
    // Made after both guards, so their own changes are not counted. The count adds up through the
    // test and is never reset.
    QSignalSpy spy(Theme::notifier(), &Theme::Notifier::appearanceChanged);
    Theme::applyAppearance(Choice::Dark);
    EXPECT_EQ(spy.count(), 1);
    Theme::applyAppearance(Choice::Dark);
    EXPECT_EQ(spy.count(), 1);
    // The desktop is dark too: following it changes nothing visible.
    Theme::applyAppearance(QStringLiteral("system"));
    EXPECT_EQ(spy.count(), 1);
    // The choice is System by now, so the desktop's move from dark to light reaches the appearance
    // in effect and is announced.
    Theme::setSystemScheme(Appearance::Light);
    EXPECT_EQ(spy.count(), 2);
}

TEST(Theme, ApplyPaintsTheWindowBackgroundAndFollowsTheAppearance) {
    ui_testing::guiApp();
    ScopedAppearance light(Choice::Light);
    QWidget window;
    window.setWindowTitle(QStringLiteral("键盘"));
    window.resize(320, 200);
    // Read before apply(), which may change the background but must leave title, size and flags as
    // they were.
    const Qt::WindowFlags flags = window.windowFlags();
    Theme::apply(&window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("键盘"));
    EXPECT_EQ(window.size(), QSize(320, 200));
    EXPECT_EQ(window.windowFlags(), flags);
    EXPECT_EQ(ui_testing::render(window, 1).pixelColor(5, 5), Theme::panel().light());
    // apply() is not called again: the window given to it once has to follow later changes by
    // itself.
    Theme::applyAppearance(Choice::Dark);
    EXPECT_EQ(ui_testing::render(window, 2).pixelColor(5, 5), Theme::panel().dark());
}

}  // namespace
}  // namespace ovik
