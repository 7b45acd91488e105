/*
 * Checks the model behind a card of light-strip controls: which rows a mode shows, how values are
 * worded and snapped, and how the controls and the stored settings follow each other. A model is
 * built from a settings prefix and a list of zones, and it loads its controls from HiveStrip at
 * that point. Editing a control stores nothing until changed() is called with the zone's index and
 * the control that moved. Changes made elsewhere arrive through reloadExternal(). The settings are
 * shared by the whole process, so a test that needs stored values writes them before it builds its
 * model.
 */
#include "strips/hive_strip_card_model.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/files/settings.h"

namespace ovik {
namespace {

using M = HiveStrip::Mode;
using Model = HiveStripCardModel;
using Rows = HiveStripCardModel::Rows;

// The id becomes part of the settings key, as in strip.box.mode after the prefix, while the name
// is for display. Every zone gets the same two LEDs, which does no harm because nothing is
// rendered here.
std::shared_ptr<const HiveZone> zone(const std::string& id, const std::string& name) {
    auto z = std::make_shared<HiveZone>();
    z->id = id;
    z->name = name;
    z->leds = {200, 201};
    return z;
}

// HiveStrip keeps what it read for the life of the process: each test works
// under a board prefix of its own.
std::string freshPrefix() {
    // The counter runs across all tests of the process, so each call gives a new prefix:
    // lights.cardtest1., then lights.cardtest2. The closing dot is needed because keys are
    // appended directly.
    static int n = 0;
    return "lights.cardtest" + std::to_string(++n) + ".";
}

TEST(HiveStripCardModel, RowsFollowTheMode) {
    struct Case {
        M mode;
        bool rainbow;
        // The values are given by position, so the order of the fields in Rows matters: all are
        // bools, and a reordering would compile and compare the wrong rows.
        Rows want;  // colour, speed, reverse, rainbow, soft, brightness
    };
    // The colour row goes away where the hues come from the rainbow: in rainbow mode itself, and
    // in chase and music once their switch is on. The soft row belongs to follow alone, and off
    // hides everything.
    const std::vector<Case> cases = {
        {M::follow, false, {false, false, false, false, true, true}},
        {M::solid, false, {true, false, false, false, false, true}},
        {M::breathe, false, {true, true, false, false, false, true}},
        {M::rainbow, false, {false, true, true, false, false, true}},
        {M::chase, false, {true, true, true, true, false, true}},
        {M::chase, true, {false, true, true, true, false, true}},
        {M::music, false, {true, false, false, true, false, true}},
        {M::music, true, {false, false, false, true, false, true}},
        {M::off, false, {false, false, false, false, false, false}},
        {M::off, true, {false, false, false, false, false, false}},
        // The rainbow switch matters only where it is offered.
        {M::solid, true, {true, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(HiveStrip::raw(c.mode)) + (c.rainbow ? " rainbow" : ""));
        EXPECT_EQ(Model::rowsFor(c.mode, c.rainbow), c.want);
    }
}

TEST(HiveStripCardModel, ValueLabels) {
    // Up to two decimals are shown and trailing zeros are dropped, so 1.5 does not read 1.50 and 3
    // has no point.
    const std::vector<std::pair<double, std::string>> speeds = {
        {1, "1×"}, {1.5, "1.5×"},   {0.25, "0.25×"}, {2.5, "2.5×"},
        {3, "3×"}, {1.25, "1.25×"}, {0.3, "0.3×"}};
    for (const auto& [v, text] : speeds) EXPECT_EQ(Model::speedText(v), text) << v;
    // Rounded to whole percent with halves going up: 0.005 is 0.5 % and reads 1%, while 0.004
    // reads 0%.
    const std::vector<std::pair<double, std::string>> brights = {
        {0.5, "50%"}, {1, "100%"}, {0, "0%"}, {0.005, "1%"}, {0.004, "0%"}};
    for (const auto& [v, text] : brights) EXPECT_EQ(Model::brightText(v), text) << v;
}

TEST(HiveStripCardModel, SnapsToTwentieths) {
    // The nearest multiple of 0.05, halves going up: 1.225 x 20 = 24.5 becomes 25, or 1.25, while
    // 1.2249 x 20 = 24.498 becomes 24, or 1.2.
    const std::vector<std::pair<double, double>> cases = {
        {1.234, 1.25}, {1.225, 1.25}, {1.2249, 1.2}, {0.26, 0.25}, {0.276, 0.3}, {3, 3}, {0, 0}};
    for (const auto& [v, want] : cases) EXPECT_NEAR(Model::snap(v), want, 1e-9) << v;
}

TEST(HiveStripCardModel, LoadsStoredSettingsIntoTheControls) {
    const std::string p = freshPrefix();
    auto& s = platform::settings();
    // These go in before the model is built. HiveStrip keeps what it has read, so a value written
    // to the settings after a first read under this prefix might not be seen.
    s.set(p + "strip.box.mode", "chase");
    s.set(p + "strip.box.color", "#FF8000");
    s.set(p + "strip.box.speed", 2.5);
    s.set(p + "strip.box.rev", true);
    s.set(p + "strip.band.mode", "blink");  // not a mode: reads as follow
    s.set(p + "strip.keys", false);
    Model m(p, {zone("box", "灯箱"), zone("band", "灯带")});
    // The index counts the modes from follow at 0; rainbow is 3, chase 4 and off 6. The tests
    // below rely on the same numbers.
    EXPECT_EQ(m.controls(0).modeIndex, 4);
    EXPECT_EQ(m.mode(0), M::chase);
    EXPECT_DOUBLE_EQ(m.controls(0).r, 1);
    // Colour channels are scaled to 0..1 by 255: the 80 in #FF8000 is 128, about 0.502.
    EXPECT_NEAR(m.controls(0).g, 128.0 / 255, 1e-9);
    EXPECT_DOUBLE_EQ(m.controls(0).speed, 2.5);
    EXPECT_TRUE(m.controls(0).reverse);
    EXPECT_EQ(m.controls(1).modeIndex, 0);
    EXPECT_FALSE(m.keysOn());
    // No loop value was stored under this prefix, so this is the default: on.
    EXPECT_TRUE(m.loopOn());

    // No selection reads as follow.
    m.controls(1).modeIndex = -1;
    EXPECT_EQ(m.mode(1), M::follow);
}

TEST(HiveStripCardModel, ChangeStoresTheZoneWithSnappedSliders) {
    const std::string p = freshPrefix();
    Model m(p, {zone("box", "灯箱"), zone("band", "灯带")});
    m.controls(1).modeIndex = 3;  // 彩虹流动
    m.controls(1).speed = 1.234;
    // Deliberately off the 0.05 grid: it would snap to 0.5, so finding 0.512 afterwards shows that
    // the brightness was left alone.
    m.controls(1).bright = 0.512;
    m.controls(1).reverse = true;
    // The speed is named as the sender, yet the zone's mode, brightness and direction are stored
    // along with it.
    ASSERT_TRUE(m.changed(1, Model::Control::speed));
    // Only the sender is snapped.
    EXPECT_DOUBLE_EQ(m.controls(1).speed, 1.25);
    EXPECT_DOUBLE_EQ(m.controls(1).bright, 0.512);
    EXPECT_EQ(Model::speedText(m.controls(1).speed), "1.25×");
    const HiveStrip::Cfg c = HiveStrip::cfg(p, "band");
    EXPECT_EQ(c.mode, M::rainbow);
    EXPECT_DOUBLE_EQ(c.speed, 1.25);
    EXPECT_DOUBLE_EQ(c.bright, 0.512);
    EXPECT_TRUE(c.reverse);
    EXPECT_EQ(platform::settings().text(p + "strip.band.mode"), "rainbow");
    // The other zone still reads as the defaults, so a change writes only the zone it names.
    EXPECT_EQ(HiveStrip::cfg(p, "box"), HiveStrip::Cfg{});

    m.controls(1).bright = 0.512;
    m.changed(1, Model::Control::bright);
    // Now the brightness is the sender: 0.512 x 20 = 10.24 becomes 10, or 0.5.
    EXPECT_DOUBLE_EQ(HiveStrip::cfg(p, "band").bright, 0.5);
    EXPECT_EQ(Model::brightText(m.controls(1).bright), "50%");
}

TEST(HiveStripCardModel, TagOutOfRangeChangesNothing) {
    const std::string p = freshPrefix();
    Model m(p, {zone("box", "灯箱")});
    // Mode 6 is off. It waits in the control through both refused calls and is stored only by the
    // valid one; with a single zone, 1 is the first index out of range.
    m.controls(0).modeIndex = 6;
    EXPECT_FALSE(m.changed(1, Model::Control::mode));
    EXPECT_FALSE(m.changed(-1, Model::Control::mode));
    EXPECT_FALSE(platform::settings().contains(p + "strip.box.mode"));
    EXPECT_TRUE(m.changed(0, Model::Control::mode));
    EXPECT_EQ(HiveStrip::cfg(p, "box").mode, M::off);
}

TEST(HiveStripCardModel, SwitchesStoreWithoutAnnouncing) {
    const std::string p = freshPrefix();
    Model m(p, {zone("box", "灯箱"), zone("band", "灯带")});
    // Counts the announcements made to observers. Both switches reach HiveStrip and the settings,
    // but the count must stay at 0.
    std::atomic<int> posts{0};
    auto token = HiveStrip::observe([&](const std::string&) { ++posts; });
    m.keysChanged(false);
    m.loopChanged(false);
    EXPECT_FALSE(HiveStrip::keysOn(p));
    EXPECT_FALSE(HiveStrip::loop(p));
    EXPECT_EQ(platform::settings().value(p + "strip.keys").toBool(), false);
    EXPECT_EQ(platform::settings().value(p + "strip.loop").toBool(), false);
    EXPECT_EQ(posts.load(), 0);
}

TEST(HiveStripCardModel, ChangesFromElsewhereReloadZonesAndKeysButNotTheLoop) {
    const std::string p = freshPrefix();
    Model m(p, {zone("box", "灯箱"), zone("band", "灯带")});
    // Stored after the model was built with the loop on. The reload below leaves the model's own
    // copy at true, so the two then differ.
    HiveStrip::setLoop(p, false);
    // An untouched zone is in follow, which counts as lit, so the first toggle turns it off. The
    // keys start lit in the same way.
    EXPECT_EQ(HiveStrip::toggleZone(p, "band"), M::off);
    EXPECT_FALSE(HiveStrip::toggleKeys(p));
    // An announcement carries a board prefix, and a model answers only to its own.
    EXPECT_TRUE(m.concerns(p));
    EXPECT_FALSE(m.concerns("lights.other."));
    m.reloadExternal();
    EXPECT_EQ(m.mode(1), M::off);
    EXPECT_EQ(m.rows(1), Rows{});
    EXPECT_FALSE(m.keysOn());
    EXPECT_TRUE(m.loopOn());
}

TEST(HiveStripCardModel, LoopRowOnlyWithTwoZones) {
    Model one(freshPrefix(), {zone("box", "灯箱")});
    EXPECT_FALSE(one.showsLoop());
    Model two(freshPrefix(), {zone("box", "灯箱"), zone("band", "灯带")});
    EXPECT_TRUE(two.showsLoop());
    // The zone named in the note as the source of colour and speed, 灯箱, is the first in the list.
    EXPECT_EQ(
        two.loopNote(),
        "两块灯条选同一种呼吸 / 彩虹流动 / 流光 / 音乐律动时，按灯箱的颜色和速度绕键盘连成一圈；"
        "亮度各自调。");
}

}  // namespace
}  // namespace ovik
