/*
 * Checks a light-strip settings card in three ways: which rows it shows, what it stores, and
 * whether it paints anything. Each test builds cards from made-up zones under a fresh settings
 * prefix, works their controls as a user would, then compares the widgets with what HiveStrip or
 * the settings store gives back for that prefix. Changes made from outside the card go through
 * HiveStrip, and the main queue has to be drained before the widgets are read.
 */
#include "ui/hive_strip_card.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <atomic>

#include "platform/threads/main_queue.h"
#include "platform/files/settings.h"
#include "ui/cards.h"
#include "ui/scroll_views.h"
#include "ui/ui_test_support.h"

namespace ovik {
namespace {

std::shared_ptr<const HiveZone> zone(const std::string& id, const std::string& name) {
    auto z = std::make_shared<HiveZone>();
    z->id = id;
    z->name = name;
    z->leds = {136, 137, 138};
    return z;
}

// HiveStrip remembers settings for the life of the process: a prefix per test.
std::string freshPrefix() {
    // The first call gives "lights.stripcard1.", the next "lights.stripcard2."; the closing dot
    // lets a key such as "strip.box.color" be appended directly.
    static int n = 0;
    return "lights.stripcard" + std::to_string(++n) + ".";
}

// Asks for the widget's own hidden flag, because isVisible() is also false for a child whose
// window is not on screen. A null row counts as not shown.
bool shown(const QWidget* w) {
    return w != nullptr && !w->isHidden();
}

class HiveStripCardTest : public ::testing::Test {
  protected:
    // Widgets need the application object first, so the cards are built in the test bodies, which
    // run after this.
    void SetUp() override { ui_testing::guiApp(); }
    std::string prefix = freshPrefix();
};

TEST_F(HiveStripCardTest, LoopRowOnlyWithTwoZones) {
    // Takes a prefix of its own, so nothing stored for this card can reach the two-zone card
    // below.
    HiveStripCard one(freshPrefix(), {zone("box", "灯箱")});
    EXPECT_EQ(one.loopSwitch(), nullptr);
    HiveStripCard two(prefix, {zone("box", "灯箱"), zone("band", "灯带")});
    ASSERT_NE(two.loopSwitch(), nullptr);
    EXPECT_TRUE(two.loopSwitch()->isOn());
    bool noteNamesFirstZone = false;
    for (const QLabel* l : two.findChildren<QLabel*>()) {
        if (l->text().startsWith("两块灯条") && l->text().contains("按灯箱的颜色")) {
            noteNamesFirstZone = true;
        }
    }
    EXPECT_TRUE(noteNamesFirstZone);
}

TEST_F(HiveStripCardTest, ModeChoiceShowsItsRowsAndIsStored) {
    HiveStripCard card(prefix, {zone("box", "灯箱")});
    const auto& z = card.zoneUI(0);
    // Stored nothing yet: follow, with only soft and brightness.
    EXPECT_EQ(z.mode->currentText(), "跟随灯效");
    EXPECT_FALSE(shown(z.colorRow));
    EXPECT_TRUE(shown(z.softRow));
    EXPECT_TRUE(shown(z.brightRow));

    z.mode->choose(6);  // 关
    for (const QWidget* r :
         {z.colorRow, z.speedRow, z.revRow, z.rainbowRow, z.softRow, z.brightRow}) {
        EXPECT_FALSE(shown(r));
    }
    EXPECT_EQ(HiveStrip::cfg(prefix, "box").mode, HiveStrip::Mode::off);

    z.mode->choose(4);  // 流光
    EXPECT_TRUE(shown(z.colorRow));
    EXPECT_TRUE(shown(z.speedRow));
    // Rainbow takes the place of the picked colour, so the colour row goes while it is on and
    // returns with the second toggle.
    z.rainbow->toggleByUser();
    EXPECT_FALSE(shown(z.colorRow));
    EXPECT_TRUE(HiveStrip::cfg(prefix, "box").rainbow);
    z.rainbow->toggleByUser();
    EXPECT_TRUE(shown(z.colorRow));
}

TEST_F(HiveStripCardTest, SlidersSnapAndLabelTheirValues) {
    HiveStripCard card(prefix, {zone("box", "灯箱")});
    const auto& z = card.zoneUI(0);
    z.mode->choose(2);  // 呼吸
    EXPECT_EQ(z.speedV->text(), "1×");
    EXPECT_EQ(z.brightV->text(), "100%");
    // The slider's value, its label and the stored speed must all hold the snapped number: 1.234
    // becomes 1.25 in each.
    z.speed->dragTo(1.234);
    EXPECT_DOUBLE_EQ(z.speed->value(), 1.25);
    EXPECT_EQ(z.speedV->text(), "1.25×");
    EXPECT_DOUBLE_EQ(HiveStrip::cfg(prefix, "box").speed, 1.25);
    z.bright->dragTo(0.49);
    EXPECT_EQ(z.brightV->text(), "50%");
    // The colour is stored as hex text but read back as channels from 0 to 1, so 255 becomes 1.
    z.well->pick(QColor(255, 0, 0));
    const HiveStrip::Cfg c = HiveStrip::cfg(prefix, "box");
    EXPECT_DOUBLE_EQ(c.r, 1);
    EXPECT_DOUBLE_EQ(c.g, 0);
    EXPECT_EQ(platform::settings().text(prefix + "strip.box.color"), "#FF0000");
}

TEST_F(HiveStripCardTest, FollowsChangesAnnouncedForItsBoardOnly) {
    HiveStripCard card(prefix, {zone("box", "灯箱"), zone("band", "灯带")});
    HiveStripCard other(freshPrefix(), {zone("box", "灯箱")});
    // Comes before the observer is registered, so this change is not among the posts counted
    // below.
    HiveStrip::setLoop(prefix, false);
    std::atomic<int> posts{0};
    auto token = HiveStrip::observe([&](const std::string&) { ++posts; });
    EXPECT_EQ(HiveStrip::toggleZone(prefix, "band"), HiveStrip::Mode::off);
    EXPECT_FALSE(HiveStrip::toggleKeys(prefix));
    // Both announcements are counted before the queue is drained; the card's widgets are checked
    // only afterwards.
    EXPECT_EQ(posts.load(), 2);
    platform::drainMainQueue();
    QCoreApplication::processEvents();
    EXPECT_EQ(card.zoneUI(1).mode->currentText(), "关");
    EXPECT_FALSE(shown(card.zoneUI(1).brightRow));
    EXPECT_FALSE(card.keysSwitch()->isOn());
    // The loop switch is not taken back; the other board's card is untouched.
    EXPECT_TRUE(card.loopSwitch()->isOn());
    EXPECT_TRUE(other.keysSwitch()->isOn());
    EXPECT_EQ(other.zoneUI(0).mode->currentText(), "跟随灯效");

    // The card's own switches store without announcing.
    card.keysSwitch()->toggleByUser();
    // The keys switch was off after the announced change, so the user's toggle above stores on,
    // and the count stays at 2.
    card.loopSwitch()->toggleByUser();
    EXPECT_EQ(posts.load(), 2);
    EXPECT_TRUE(HiveStrip::keysOn(prefix));
}

TEST_F(HiveStripCardTest, RendersAtOneAndTwoTimes) {
    HiveStripCard card(prefix, {zone("box", "灯箱"), zone("band", "灯带")});
    card.zoneUI(0).mode->choose(4);
    // The height is taken after the mode is chosen, since the mode decides which rows need room.
    card.resize(320, card.sizeHint().height());
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QImage img = ui_testing::render(card, dpr);
        EXPECT_EQ(img.size(), card.size() * dpr);
        int ink = 0;
        for (int y = 0; y < img.height(); y += 2) {
            // Samples every second pixel on both axes and counts those more than half opaque.
            for (int x = 0; x < img.width(); x += 2) ink += qAlpha(img.pixel(x, y)) > 128;
        }
        EXPECT_GT(ink, 50);
    }
}

// The page's strip section: the zone editor inside the card "分区灯光".
TEST_F(HiveStripCardTest, StripZonesCardHoldsTheEditor) {
    std::unique_ptr<SettingsCard> card(
        makeStripZonesCard(prefix, {zone("box", "灯箱"), zone("band", "灯带")}, 360));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->cardWidth(), 360);
    bool titled = false;
    for (const QLabel* l : card->head()->findChildren<QLabel*>()) titled |= l->text() == "分区灯光";
    EXPECT_TRUE(titled);
    // The search goes through all levels of children, so the editor may sit at any depth in the
    // card.
    const auto editors = card->findChildren<HiveStripCard*>();
    ASSERT_EQ(editors.size(), 1);
    EXPECT_NE(editors.front()->loopSwitch(), nullptr);
    card->resize(360, 600);
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        EXPECT_TRUE(ui_testing::anyInk(ui_testing::render(*card, dpr)));
    }
}

}  // namespace
}  // namespace ovik
