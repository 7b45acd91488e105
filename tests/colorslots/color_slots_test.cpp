// The saved colour slots: what is stored and announced, the strip's clicks
// and menu, the hand-over of a picked colour, and the offscreen drawings.
#include "colorslots/color_slots.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <filesystem>
#include <string>

#include "colorslots/color_slots_view.h"
#include "platform/files/settings.h"
#include "support/gui_app.h"
#include "support/scoped_env.h"
#include "ui/color_panel.h"
#include "ui/color_well.h"

namespace ovik {
namespace {

using ColorSlots::Slot;
using ColorSlots::Slots;

// The settings store, the panel target and the active well outlive a single test, so SetUp puts
// them back to a known start. There is no teardown: what a test leaves behind is cleared when the
// next one begins.
class ColorSlotsTest : public testing::Test {
  protected:
    void SetUp() override {
        // Comes first because the widgets the tests build need a running Qt application object.
        testing_support::guiApp();
        // Removes the key instead of writing empty text. An absent key reads as the default
        // colours, while empty text reads as eight empty slots.
        platform::settings().remove(ColorSlots::key);
        ColorSlots::setPanelTarget(nullptr, {});
        ColorWell::deactivateAll();
    }
    // The text as saved, without the parsing that ColorSlots::all() does, so a test can check the
    // exact form that was written.
    std::optional<std::string> stored() { return platform::settings().text(ColorSlots::key); }
};

// Counts how often the changed signal fires while fn runs. A write that leaves the text as it was
// still counts, which comparing stored text before and after would miss.
int countWrites(const std::function<void()>& fn) {
    int n = 0;
    // Connected without a receiver object, so the lambda runs directly inside the emission and n
    // is up to date as soon as fn returns.
    auto c =
        QObject::connect(ColorSlots::notifier(), &ColorSlots::Notifier::changed, [&n] { ++n; });
    fn();
    // The lambda holds a reference to the local n, so the connection must not outlive this call.
    QObject::disconnect(c);
    return n;
}

// Delivers the event synchronously: the widget's handler has finished when this returns, so
// callers can check results at once. The default position lies inside a slot cell.
void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton b, QPointF at = {11, 11}) {
    // The event carries both the button that caused it and the buttons still held. On a release
    // nothing is held any more, hence NoButton there.
    QMouseEvent e(type, at, w->mapToGlobal(at), b,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b),
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Some pixel differs from the first one: something was drawn.
bool drewSomething(const QImage& img) {
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixel(x, y) != first) return true;
        }
    }
    // An image filled with one colour ends here, whatever that colour is.
    return false;
}

// The defaults fill slots 0 to 5 and leave 6 and 7 empty. Other tests rely on this when they take
// slot 0 or 1 as filled and slot 6 or 7 as empty.
TEST_F(ColorSlotsTest, AbsentKeyGivesDefaultsAndEmptyTextGivesEmptySlots) {
    const Slots d = ColorSlots::all();
    EXPECT_EQ(d[0], Slot("#FF3CAC"));
    EXPECT_EQ(d[5], Slot("#7B61FF"));
    EXPECT_EQ(d[6], std::nullopt);
    EXPECT_EQ(d[7], std::nullopt);
    platform::settings().set(ColorSlots::key, std::string());
    for (const Slot& s : ColorSlots::all()) EXPECT_EQ(s, std::nullopt);
}

TEST_F(ColorSlotsTest, StoredEntriesReadInCanonicalForm) {
    // Eleven entries. The first shows that blanks around an entry are dropped, a missing # is
    // added and letters become upper case. The entries 1, 2 and 3 land in slots 5 to 7 and are too
    // short to be colours.
    platform::settings().set(
        ColorSlots::key, std::string(" 00c2ff\t,#12345,#GG0000,,#abcdef,1,2,3,4,#000000,#111111"));
    const Slots s = ColorSlots::all();
    EXPECT_EQ(s[0], Slot("#00C2FF"));
    EXPECT_EQ(s[1], std::nullopt);  // five digits
    EXPECT_EQ(s[2], std::nullopt);  // a letter beyond F
    EXPECT_EQ(s[3], std::nullopt);
    EXPECT_EQ(s[4], Slot("#ABCDEF"));
    // Only eight entries count; a write drops the rest.
    ColorSlots::setAll(s);
    // Seven commas separate eight entries, so empty slots keep their place and #ABCDEF is still
    // slot 4 when read back.
    EXPECT_EQ(stored(), "#00C2FF,,,,#ABCDEF,,,");
}

TEST_F(ColorSlotsTest, EveryWriteIsAnnouncedAndOutOfRangeWritesNothing) {
    // One announcement for the whole set, not one per slot.
    EXPECT_EQ(countWrites([] { ColorSlots::setAll(ColorSlots::defaults()); }), 1);
    EXPECT_EQ(stored(), "#FF3CAC,#FF7A1A,#FFD23F,#3DDC97,#00C2FF,#7B61FF,,");
    // The same text again is still written and announced.
    EXPECT_EQ(countWrites([] { ColorSlots::setAll(ColorSlots::all()); }), 1);
    // Index 8 is the first one past the end, and -1 below covers the other side. Neither may write
    // or announce.
    EXPECT_EQ(countWrites([] { ColorSlots::set(8, "#FFFFFF"); }), 0);
    EXPECT_EQ(countWrites([] { ColorSlots::set(-1, "#FFFFFF"); }), 0);
    EXPECT_EQ(stored(), "#FF3CAC,#FF7A1A,#FFD23F,#3DDC97,#00C2FF,#7B61FF,,");
    // Slot 7 is the last valid index. The text passes through the same clean-up as stored entries,
    // so ff0000 is read back as #FF0000.
    EXPECT_EQ(countWrites([] { ColorSlots::set(7, "ff0000"); }), 1);
    EXPECT_EQ(ColorSlots::all()[7], Slot("#FF0000"));
    // Unlike a bad index, a bad colour text is not ignored: it empties the slot, which held
    // #FF3CAC until here.
    ColorSlots::set(0, "nonsense");
    EXPECT_EQ(ColorSlots::all()[0], std::nullopt);
}

TEST_F(ColorSlotsTest, ColourTexts) {
    EXPECT_EQ(ColorSlots::hex(QColor(255, 0, 0)), "#FF0000");
    // 0.5 of 255 is 127.5 and comes out as 128, hex 80; 0.2 of 255 is 51, hex 33.
    EXPECT_EQ(ColorSlots::hex(QColor::fromRgbF(0.5, 0.2, 1.0)), "#8033FF");
    // A colour held as hue, saturation and value has to be converted to RGB before its digits are
    // written.
    EXPECT_EQ(ColorSlots::hex(QColor::fromHsvF(0, 1, 1)), "#FF0000");
    // Qt accepts components above 1 as extended RGB. The text must stop at FF and not wrap or grow
    // a third digit.
    EXPECT_EQ(ColorSlots::hex(QColor::fromRgbF(1.02f, 0, 0)), "#FF0000");
    EXPECT_EQ(ColorSlots::color("#4C80FF"), QColor(0x4C, 0x80, 0xFF));
    // Text without a readable colour gives valid black, not an invalid QColor.
    EXPECT_EQ(ColorSlots::color("#"), QColor(0, 0, 0));
    EXPECT_EQ(ColorSlots::color("#zz"), QColor(0, 0, 0));
    const QImage swatch = ColorSlots::menuImage("#00FF00", 2);
    // The size is in real pixels: scale 2 gives 56 by 28, so (28, 14) below is the middle of the
    // swatch.
    EXPECT_EQ(swatch.size(), QSize(56, 28));
    EXPECT_EQ(QColor(swatch.pixel(28, 14)), QColor(0, 255, 0));
}

TEST_F(ColorSlotsTest, StripRefreshesOnEveryAnnouncement) {
    // The first callback supplies the current colour on demand, the second receives a colour to
    // apply. It is left empty here because nothing is clicked.
    ColorSlotsView strip([] { return std::optional<QColor>(QColor(1, 2, 3)); }, {});
    ASSERT_EQ(strip.cells().size(), 8u);
    EXPECT_EQ(strip.cells()[6]->hex(), std::nullopt);
    EXPECT_EQ(strip.cells()[6]->toolTip(), QStringLiteral("空格子:点一下把当前颜色存进来"));
    // Written to the store, not through the strip. No event loop runs before the checks, so the
    // cell must be refreshed by the time set() returns.
    ColorSlots::set(6, "#00FF88");
    EXPECT_EQ(strip.cells()[6]->hex(), Slot("#00FF88"));
    // The spoken name counts from one, so index 6 is number 7.
    EXPECT_EQ(strip.cells()[6]->accessibleName(), QStringLiteral("我的颜色 7:#00FF88"));
    EXPECT_TRUE(strip.cells()[6]->toolTip().startsWith(QStringLiteral("#00FF88\n")));
    EXPECT_EQ(strip.currentHex(), Slot("#010203"));
}

TEST_F(ColorSlotsTest, ClicksApplyFilledSlotsAndFillEmptyOnes) {
    std::vector<QColor> applied;
    ColorSlotsView strip([] { return std::optional<QColor>(QColor(0x12, 0x34, 0x56)); },
                         [&applied](const QColor& c) { applied.push_back(c); });
    ColorSlotCell* filled = strip.cells()[0];
    ColorSlotCell* empty = strip.cells()[6];
    mouse(filled, QEvent::MouseButtonPress, Qt::LeftButton);
    mouse(filled, QEvent::MouseButtonRelease, Qt::LeftButton);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], QColor(0xFF, 0x3C, 0xAC));

    mouse(empty, QEvent::MouseButtonPress, Qt::LeftButton);
    mouse(empty, QEvent::MouseButtonRelease, Qt::LeftButton);
    // Filling an empty slot takes the colour from the first callback, and the unchanged count
    // below shows that it is not also applied.
    EXPECT_EQ(ColorSlots::all()[6], Slot("#123456"));
    EXPECT_EQ(applied.size(), 1u);

    // A release outside the cell does nothing.
    mouse(filled, QEvent::MouseButtonPress, Qt::LeftButton);
    // Qt keeps sending the mouse to the widget that was pressed, so the release arrives even when
    // it lies off the cell. The cell has to check the position itself.
    mouse(filled, QEvent::MouseButtonRelease, Qt::LeftButton, {40, 40});
    EXPECT_EQ(applied.size(), 1u);
}

TEST_F(ColorSlotsTest, LongPressOpensTheMenuAndTheReleaseAppliesNothing) {
    std::vector<QColor> applied;
    ColorSlotsView strip([] { return std::optional<QColor>(QColor(0, 0, 255)); },
                         [&applied](const QColor& c) { applied.push_back(c); });
    ColorSlotCell* cell = strip.cells()[1];
    mouse(cell, QEvent::MouseButtonPress, Qt::LeftButton);
    ASSERT_TRUE(cell->press()->isActive());
    EXPECT_EQ(cell->press()->interval(), 500);
    // What the timer runs once the press is held long enough.
    cell->longPress();
    // The button is still down when a long press opens the menu, so its release follows later and
    // must not count as a click.
    mouse(cell, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_FALSE(cell->press()->isActive());
    EXPECT_TRUE(applied.empty());
    ASSERT_NE(strip.menu(), nullptr);
    // Slot 1 is filled by default, which is why the menu offers both overwriting and clearing.
    const auto actions = strip.menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("用当前颜色覆盖"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("清空"));
    actions[0]->trigger();
    EXPECT_EQ(ColorSlots::all()[1], Slot("#0000FF"));
    strip.menuClear(1);
    EXPECT_EQ(ColorSlots::all()[1], std::nullopt);

    // A right click on an empty slot offers only to store.
    mouse(strip.cells()[7], QEvent::MouseButtonPress, Qt::RightButton);
    ASSERT_NE(strip.menu(), nullptr);
    ASSERT_EQ(strip.menu()->actions().size(), 1);
    EXPECT_EQ(strip.menu()->actions()[0]->text(), QStringLiteral("存入当前颜色"));
}

TEST_F(ColorSlotsTest, NoCurrentColourStoresNothing) {
    ColorSlotsView strip([] { return std::optional<QColor>(); }, {});
    // Covers both ways to store, a click on an empty slot and the menu's save. Counting
    // announcements also catches a write that would store the same text again.
    EXPECT_EQ(countWrites([&] {
                  mouse(strip.cells()[6], QEvent::MouseButtonPress, Qt::LeftButton);
                  mouse(strip.cells()[6], QEvent::MouseButtonRelease, Qt::LeftButton);
                  strip.menuSave(6);
              }),
              0);
    EXPECT_EQ(ColorSlots::all()[6], std::nullopt);
}

TEST_F(ColorSlotsTest, PickedSlotGoesToTheActiveWellElseToThePanelTarget) {
    QWidget window;
    auto* well = new ColorWell(&window);
    QObject target;
    std::vector<QColor> toTarget;
    ColorSlots::setPanelTarget(&target, [&toTarget](const QColor& c) { toTarget.push_back(c); });
    int wellReports = 0;
    QObject::connect(well, &ColorWell::changed, [&wellReports] { ++wellReports; });

    // The panel target stays set, so this half shows that an active well takes precedence over it.
    well->activate();
    ColorSlots::applyToPanel(QColor(0, 255, 0));
    EXPECT_EQ(wellReports, 1);
    EXPECT_EQ(well->color(), QColor(0, 255, 0));
    EXPECT_TRUE(toTarget.empty());
    // The shared panel shows the applied colour too, so it stays in step with the well.
    EXPECT_EQ(ColorPanel::shared().color(), QColor(0, 255, 0));

    well->deactivate();
    ColorSlots::applyToPanel(QColor(255, 0, 0));
    EXPECT_EQ(wellReports, 1);
    ASSERT_EQ(toTarget.size(), 1u);
    EXPECT_EQ(toTarget[0], QColor(255, 0, 0));
    // The panel is shared between tests, so its window is hidden again before leaving.
    ColorPanel::shared().dialog()->hide();
}

TEST_F(ColorSlotsTest, ClickOnAWellPutsTheStripUnderThePanel) {
    ColorSlots::boot();
    ColorSlots::boot();  // a second call adds no second watch
    QWidget window;
    auto* well = new ColorWell(&window);
    QObject target;
    ColorSlots::setPanelTarget(&target, [](const QColor&) {});
    // Empties the place under the panel, so a strip found there after the press was put there by
    // that press.
    ColorPanel::shared().setAccessory(nullptr);
    mouse(well, QEvent::MouseButtonPress, Qt::LeftButton);
    // Pressing a well takes the panel away from the earlier target, otherwise later picks could
    // still reach it.
    EXPECT_EQ(ColorSlots::panelTarget(), nullptr);
    auto* strip = qobject_cast<ColorSlotsView*>(ColorPanel::shared().accessory());
    ASSERT_NE(strip, nullptr);
    // Installing again must keep the strip that is already there, hence the comparison of
    // pointers.
    ColorSlots::install();
    EXPECT_EQ(ColorPanel::shared().accessory(), strip);
    mouse(well, QEvent::MouseButtonRelease, Qt::LeftButton);
    ColorWell::deactivateAll();
    ColorPanel::shared().dialog()->hide();
}

TEST_F(ColorSlotsTest, StripRendersOffscreenAt1xAnd2x) {
    ColorSlotsView strip([] { return std::optional<QColor>(QColor(0x4C, 0x80, 0xFF)); }, {});
    // Slot 7 is empty by default, so the drawing includes an empty cell in its hovered state.
    strip.setHoverIndex(7);
    for (double dpr : {1.0, 2.0}) {
        // The image is allocated in real pixels, while the ratio set on it lets the strip draw in
        // its usual logical units.
        QImage img(strip.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::white);
        strip.render(&img);
        EXPECT_TRUE(drewSomething(img)) << dpr;
        // The first slot's colour sits in its cell's centre.
        const QPoint centre = strip.cells()[0]->geometry().center() * dpr;
        EXPECT_EQ(QColor(img.pixel(centre)), QColor(0xFF, 0x3C, 0xAC)) << dpr;
    }
    const QImage both = ColorSlots::snapshotImage(2.0);
    // Two strips side by side, each with 32 units added to its width, then everything times the
    // scale of 2. The height holds a single strip.
    EXPECT_EQ(both.width(), 2 * (ColorSlotsView::width0 + 32) * 2);
    EXPECT_EQ(both.height(), (ColorSlotsView::height0 + 32) * 2);
}

TEST_F(ColorSlotsTest, SnapshotWritesThePngsItNames) {
    char tmpl[] = "/tmp/ovik-slots-XXXXXX";
    // mkdtemp replaces the X letters in place, so the name needs a writable array and is read only
    // after this call.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    const std::string path = (dir / "slots.png").string();
    {
        // Limited to the inner block so that the setting covers just this one snapshot call.
        test::ScopedEnv panel("SNAP_PANEL", "1");
        ASSERT_TRUE(ColorSlots::snapshot(path));
    }
    QImage img(QString::fromStdString(path));
    ASSERT_FALSE(img.isNull());
    // No further factor here: the file is written at scale 1, unlike the image checked at scale 2
    // above.
    EXPECT_EQ(img.width(), 2 * (ColorSlotsView::width0 + 32));
    EXPECT_TRUE(drewSomething(img));
    // The left half is the light strip, the right half the dark one.
    EXPECT_GT(qGray(img.pixel(2, 2)), qGray(img.pixel(img.width() - 3, 2)));
    EXPECT_GT(std::filesystem::file_size(path + ".panel.png"), 0u);
    // A missing directory is reported as false and not created.
    EXPECT_FALSE(ColorSlots::snapshot((dir / "missing" / "x.png").string()));
    ColorPanel::shared().dialog()->hide();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ovik
