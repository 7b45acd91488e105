// Side light bars: the K99 V3 firmware bar's geometry, LED positions, the
// user's overrides and the per-board switches.
#include "boards/side_bar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QVariant>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "log/lights_log.h"
#include "platform/hid/sim_hid.h"
#include "platform/files/settings.h"
#include "support/counting_settings.h"

namespace ovik {
namespace {

using platform::settings;

// The usage code is 0 for every key, so a board built from these can tell Caps Lock by its name
// alone.
KeySlot key(int64_t slot, const char* name, Rect r) {
    return KeySlot{slot, name, 0, r};
}

// Three keys whose union is x 10..70, y 10..90, so the grown rectangle R is
// (4, 4, 72, 92); Caps Lock ends at y 60 and has its middle at y 50.
KeySlots smallBoard(const char* capsName = "Caps Lock") {
    // The union is 60 by 80, and 6 units more on each side give 72 by 92. Ghost has width 0; if it
    // counted, the box would stretch to x 500.
    return {key(0, "Esc", {10, 10, 20, 20}), key(1, capsName, {10, 40, 30, 20}),
            key(2, "Z", {50, 70, 20, 20}),
            // No area: left out of everything.
            key(3, "Ghost", {500, 500, 0, 10})};
}

// Compares with a tolerance because the coordinates come from fractions such as 0.9 * 72 / 22.
void expectPoint(const Point& p, double x, double y, const std::string& what) {
    EXPECT_NEAR(p.x, x, 1e-9) << what;
    EXPECT_NEAR(p.y, y, 1e-9) << what;
}

// The settings and what SideBar remembers are shared by the whole process, so they are cleared
// both before and after each test. The per-board switches are not in the list, and a test that
// stores them removes them itself.
class SideBarTest : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const char* k : {SideBar::ringShiftKey, SideBar::startKey, SideBar::countKey,
                              SideBar::cmdKey, SideBar::fwSeenKey}) {
            settings().remove(k);
        }
        // Removing the stored keys does not touch what SideBar holds in memory, so that has to be
        // reset as well.
        SideBar::resetSeenForTesting();
    }
};

// The 62 LEDs are a ring of 56 followed by a column of 6. Without a shift, ring LED i sits at
// position i + 6, so positions run from 6 to 61.
TEST_F(SideBarTest, K99RingAndColumnGeometry) {
    const SideBar bar = SideBar::k99Fw(smallBoard());
    EXPECT_EQ(bar.cmd, 0xDD);
    EXPECT_EQ(bar.start, 112);
    EXPECT_EQ(bar.count, 62);
    EXPECT_EQ(bar.rect, (Rect{4, 4, 72, 92}));
    EXPECT_FALSE(bar.vertical);
    EXPECT_EQ(bar.avgFirst, 0);
    ASSERT_TRUE(bar.pts);
    // Stops the test on a mismatch, since the cases below index up to 61 and would read past the
    // end of a shorter list.
    ASSERT_EQ(bar.pts->size(), 62u);

    // ylow = 60 + 6 = 66, ymid = 50, top = 4 + 8 = 12, span = 38.
    struct Case {
        int led;
        double x, y;
        const char* what;
    };
    // The rows take both ends of each edge, where an off-by-one would show. The bottom edge is
    // split by the numbering: k runs 22 to 19 at positions 58 to 61, then 18 to 0 at 6 to 24. Its
    // largest x is 4 + 0.9 * 72 = 68.8, short of the right edge at 76.
    const Case cases[] = {
        {0, 4 + 18 * 0.9 * 72 / 22.0, 66, "position 6: bottom edge, k 18"},
        {18, 4, 66, "position 24: bottom edge, k 0"},
        {19, 4, 50, "position 25: left edge starts at ymid"},
        {22, 4, 12, "position 28: left edge reaches top"},
        {23, 4, 4, "position 29: top edge, left end"},
        {46, 76, 4, "position 52: top edge, right end"},
        {47, 76, 12, "position 53: right edge starts at top"},
        {51, 76, 50, "position 57: right edge, 4 quarter spans down"},
        {52, 4 + 22 * 0.9 * 72 / 22.0, 66, "position 58: bottom edge again, k 22"},
        {55, 4 + 19 * 0.9 * 72 / 22.0, 66, "position 61: k 19"},
        {56, 4 + 0.775 * 72, 4 + 0.22 * 92, "column LED 0"},
        {61, 4 + 0.775 * 72, 4 + 0.47 * 92, "column LED 5"},
    };
    for (const Case& c : cases) expectPoint((*bar.pts)[c.led], c.x, c.y, c.what);

    // The numbers are those of the bottom-edge positions in the table: 6 to 24 and 58 to 61, 19 +
    // 4 = 23. The samples below lie on both sides of each end.
    EXPECT_EQ(bar.previewHide.size(), 23u);
    for (int64_t i : {6, 15, 24, 58, 61}) EXPECT_TRUE(bar.previewHide.count(i)) << i;
    for (int64_t i : {5, 25, 57, 62}) EXPECT_FALSE(bar.previewHide.count(i)) << i;
}

TEST_F(SideBarTest, RingShiftRotatesTheRing) {
    // Taken before a shift is stored, as the reference for the unshifted ring.
    const Point zeroShiftLed0 = (*SideBar::k99Fw(smallBoard()).pts)[0];
    // -6 and 50 are the same rotation of a 56-LED ring.
    for (int64_t shift : {int64_t{-6}, int64_t{50}}) {
        // Must be stored before k99Fw runs, because the shift is worked into the points while they
        // are laid out. A negative shift has to wrap: -6 becomes 50, where a plain C++ remainder
        // would stay at -6.
        settings().set(SideBar::ringShiftKey, shift);
        const SideBar bar = SideBar::k99Fw(smallBoard());
        // LED 0 at position 56: right edge, 3 quarter spans below top.
        expectPoint((*bar.pts)[0], 76, 12 + 3 * 38 * 0.25, "shifted LED 0");
        // 6 - 6 = 0, and 6 + 50 = 56 wraps to 0, so both shifts put LED 6 where LED 0 was.
        expectPoint((*bar.pts)[6], zeroShiftLed0.x, zeroShiftLed0.y, "shifted LED 6");
        // The column does not rotate.
        expectPoint((*bar.pts)[56], 4 + 0.775 * 72, 4 + 0.22 * 92, "column");
    }
}

TEST_F(SideBarTest, WithoutCapsTheRingUsesFractionsOfTheBox) {
    KeySlots keys = smallBoard();
    keys.erase(keys.begin() + 1);  // R stays (4, 4, 72, 92) through Esc and Z
    const SideBar bar = SideBar::k99Fw(keys);
    // The fractions give y 64.72 for the bottom edge and 57.36 for the start of the left edge,
    // against 66 and 50 with Caps Lock, so the two ways cannot be mistaken for each other.
    expectPoint((*bar.pts)[18], 4, 4 + 0.66 * 92, "bottom edge at 0.66");
    expectPoint((*bar.pts)[19], 4, 4 + 0.58 * 92, "left edge from 0.58");

    // The name test ignores case.
    const SideBar lower = SideBar::k99Fw(smallBoard("caps"));
    expectPoint((*lower.pts)[18], 4, 66, "lower-case caps");
}

TEST_F(SideBarTest, NoKeysGiveAnEmptyBoxWithoutFailing) {
    const SideBar bar = SideBar::k99Fw({key(0, "Flat", {1, 1, 0, 0})});
    EXPECT_EQ(bar.rect, Rect{});
    // The point list keeps its full length even with no usable key, so indexing by LED stays
    // valid.
    EXPECT_EQ(bar.pts->size(), 62u);
}

// Without an explicit point, LED i lies at (i + 0.5) / count along the bar and in the middle
// across it: 0.5 / 4 * 100 = 12.5, and 1.5 / 4 * 100 = 37.5 when vertical.
TEST_F(SideBarTest, PointsWithoutExplicitPositions) {
    SideBar h;
    h.count = 4;
    h.rect = {0, 0, 100, 10};
    expectPoint(h.point(0), 12.5, 5, "horizontal, first");
    expectPoint(h.point(3), 87.5, 5, "horizontal, last");

    SideBar v = h;
    v.vertical = true;
    v.rect = {0, 0, 10, 100};
    expectPoint(v.point(1), 5, 37.5, "vertical");

    SideBar none = h;
    // A count of 0 must not become a division by zero; LED 0 then lands at 0.5 * 100 = 50.
    none.count = 0;  // t = i + 0.5
    expectPoint(none.point(0), 50, 5, "no count");

    SideBar some = h;
    some.pts = std::vector<Point>{{1, 2}, {3, 4}};
    expectPoint(some.point(1), 3, 4, "explicit");
    // The list may be shorter than the count. LED 2 has no entry and falls back to the formula,
    // 2.5 / 4 * 100 = 62.5.
    expectPoint(some.point(2), 62.5, 5, "past the explicit points");
}

TEST_F(SideBarTest, CountOverrideExtendsTheK99BarAlongTheMiddleLine) {
    settings().set(SideBar::countKey, int64_t{100});
    // tuned() raises the count but adds no points, so LEDs from 62 on use the formula over the
    // whole new count: 4 + 62.5 / 100 * 72 = 49.
    const SideBar bar = SideBar::k99Fw(smallBoard()).tuned();
    ASSERT_EQ(bar.count, 100);
    expectPoint(bar.point(62), 4 + 62.5 / 100 * 72, 4 + 46, "LED 62");
    expectPoint(bar.point(99), 4 + 99.5 / 100 * 72, 4 + 46, "LED 99");
    expectPoint(bar.point(61), 4 + 0.775 * 72, 4 + 0.47 * 92, "LED 61 keeps its point");
}

TEST_F(SideBarTest, TunedOverridesTakeOnlyValuesInRange) {
    SideBar plain;
    plain.cmd = 0xDF;
    plain.start = 7;
    plain.count = 9;
    SideBar k99 = plain;
    k99.cmd = 0xDD;

    struct Case {
        const char* what;
        const char* key;
        QVariant stored;
        const SideBar* bar;
        int64_t start, count;
        uint8_t cmd;
    };
    // Start takes 0 to 511 and count 1 to 128, both checked on either side of the limits. The
    // stored type matters too: true and 2.5 would convert to whole numbers within range, yet are
    // ignored, while digits held as text are accepted.
    const Case cases[] = {
        {"start 0", SideBar::startKey, 0, &plain, 0, 9, 0xDF},
        {"start 511", SideBar::startKey, 511, &plain, 511, 9, 0xDF},
        {"start 512 ignored", SideBar::startKey, 512, &plain, 7, 9, 0xDF},
        {"start -1 ignored", SideBar::startKey, -1, &plain, 7, 9, 0xDF},
        {"start as text, as the INI file gives it", SideBar::startKey, QString("300"), &plain, 300,
         9, 0xDF},
        {"start 2.5 ignored", SideBar::startKey, 2.5, &plain, 7, 9, 0xDF},
        {"start as a flag ignored", SideBar::startKey, true, &plain, 7, 9, 0xDF},
        {"start as a word ignored", SideBar::startKey, QString("many"), &plain, 7, 9, 0xDF},
        {"count 1", SideBar::countKey, 1, &plain, 7, 1, 0xDF},
        {"count 128", SideBar::countKey, 128, &plain, 7, 128, 0xDF},
        {"count 0 ignored", SideBar::countKey, 0, &plain, 7, 9, 0xDF},
        {"count 129 ignored", SideBar::countKey, 129, &plain, 7, 9, 0xDF},
        {"cmd 220", SideBar::cmdKey, 220, &plain, 7, 9, 0xDC},
        {"cmd 223", SideBar::cmdKey, 223, &plain, 7, 9, 0xDF},
        {"cmd 221 ignored", SideBar::cmdKey, 221, &plain, 7, 9, 0xDF},
        {"cmd 220 leaves a 0xDD bar alone", SideBar::cmdKey, 220, &k99, 7, 9, 0xDD},
        {"start applies to a 0xDD bar", SideBar::startKey, 100, &k99, 100, 9, 0xDD},
    };
    for (const Case& c : cases) {
        // Each row has to stand alone; an override left by the row before would change a field
        // this row expects untouched.
        clear();
        // Stores the QVariant as it is, so that the flag, the fraction and the text reach tuned()
        // with their own types.
        settings().setValue(c.key, c.stored);
        const SideBar t = c.bar->tuned();
        EXPECT_EQ(t.start, c.start) << c.what;
        EXPECT_EQ(t.count, c.count) << c.what;
        EXPECT_EQ(t.cmd, c.cmd) << c.what;
        EXPECT_EQ(t.rect, c.bar->rect) << c.what;
    }
}

// The command byte picks the switch: a 0xDD bar is active when fw() says so, which also needs the
// firmware to have been seen, and another bar goes by follow() alone.
TEST_F(SideBarTest, SwitchesPerBoard) {
    const std::string p = "lights.sidebar-switch.";
    settings().remove(p + SideBar::fwField);
    settings().remove(p + SideBar::followField);
    SideBar k99;
    k99.cmd = 0xDD;
    SideBar plain;
    plain.cmd = 0xDC;

    // Never seen with the side-light firmware: off whatever the switch says.
    EXPECT_FALSE(SideBar::k99FwSeen());
    SideBar::setFw(p, true);
    EXPECT_FALSE(SideBar::fw(p));
    EXPECT_FALSE(k99.active(p));

    settings().set(SideBar::fwSeenKey, true);
    EXPECT_TRUE(SideBar::fw(p));
    SideBar::setFw(p, false);
    EXPECT_FALSE(SideBar::fw(p));
    EXPECT_FALSE(k99.active(p));
    // The literal pins the stored name. If fwField changed, choices saved under the old name would
    // no longer be found.
    EXPECT_TRUE(settings().contains(p + "sideFw"));

    // The other bar follows its own switch, on by default.
    EXPECT_TRUE(SideBar::follow(p));
    EXPECT_TRUE(plain.active(p));
    SideBar::setFollow(p, false);
    EXPECT_FALSE(SideBar::follow(p));
    EXPECT_FALSE(plain.active(p));
    SideBar::setFollow(p, true);
    EXPECT_TRUE(plain.active(p));
    EXPECT_FALSE(k99.active(p));  // the 0xDD bar still reads sideFw

    settings().remove(p + SideBar::fwField);
    EXPECT_TRUE(SideBar::fw(p));  // absent reads as on
    settings().remove(p + SideBar::fwField);
    settings().remove(p + SideBar::followField);
}

// The frame path's check: the same answers as active(), with the store read
// again only after the settings changed.
TEST_F(SideBarTest, TheFramePathsCheckReadsTheStoreOnlyAfterAChange) {
    // Static, so the counter does not end with this function's scope while a store that counts
    // into it may still be installed.
    static std::atomic<int> reads{0};
    platform::installSettings(std::make_unique<testing_support::CountingSettings>(reads));
    const std::string p = "lights.sidebar-frame.";
    SideBar k99;
    k99.cmd = SideBar::fwCmd;
    SideBar plain;
    plain.cmd = 0xDC;
    // Each check is made once and then called repeatedly, as a frame loop would; a new one per
    // frame would have no earlier answer to reuse.
    const std::function<bool()> fwOn = k99.activeCheck(p);
    const std::function<bool()> followOn = plain.activeCheck(p);

    EXPECT_FALSE(fwOn()) << "firmware never seen";
    EXPECT_TRUE(followOn()) << "absent: on";
    // Taken after both checks have been called once, since that first call has to read the store.
    const int before = reads.load();
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(fwOn());
        EXPECT_TRUE(followOn());
    }
    EXPECT_EQ(reads.load(), before) << "nothing changed: no read per frame";

    settings().set(SideBar::fwSeenKey, true);
    // No new check is made: the one from before the change has to notice it by itself.
    EXPECT_TRUE(fwOn()) << "seen, switch absent: on";
    SideBar::setFw(p, false);
    SideBar::setFollow(p, false);
    EXPECT_FALSE(fwOn());
    EXPECT_FALSE(followOn());
    EXPECT_EQ(fwOn(), k99.active(p));
    EXPECT_EQ(followOn(), plain.active(p));
    SideBar::setFw(p, true);
    EXPECT_TRUE(fwOn());
    EXPECT_FALSE(followOn()) << "each bar its own switch";
    // Done before TearDown, whose clear() then works on a plain memory store, as do the tests that
    // follow.
    platform::installSettings(platform::makeMemorySettings());
}

// Adds a simulated HID bus, a clock moved by hand and a log file of its own, so that the look at
// the attached keyboard can be driven without hardware or waiting.
class K99FwSeenTest : public SideBarTest {
  protected:
    void SetUp() override {
        SideBarTest::SetUp();
        // The process id keeps test processes running at the same time from sharing a file.
        log = std::filesystem::temp_directory_path() /
              ("ovik-side-log-" + std::to_string(::getpid()) + ".log");
        std::filesystem::remove(log);
        LightsLog::setPathForTesting(log);
    }
    void TearDown() override {
        // A line still on its way would land in the next test's file of the
        // same name, after that test cleared it.
        LightsLog::flush();
        LightsLog::setPathForTesting({});
        std::filesystem::remove(log);
        SideBarTest::TearDown();
    }
    std::string logText() {
        LightsLog::flush();
        std::ifstream in(log);
        std::stringstream s;
        // A log that was never created adds nothing, and the result is an empty string, so
        // searches for absent text still work.
        s << in.rdbuf();
        return s.str();
    }
    std::shared_ptr<platform::SimDevice> wired(uint32_t version) {
        return sim->add({.vendorId = 0x3837,
                         .productId = 0x2020,
                         .product = "K99 V3",
                         .versionNumber = version});
    }

    // Declaration order matters: sim is created from clock, and use from sim. Destruction runs in
    // reverse, so the service scope ends before the bus and clock it relies on.
    platform::FakeClock clock{1000};
    std::shared_ptr<platform::SimHid> sim = platform::SimHid::create(clock);
    platform::ScopedHidService use{sim};
    std::filesystem::path log;
};

TEST_F(K99FwSeenTest, LooksAtTheWiredKeyboardEveryThreeSeconds) {
    // Not attached: the stored answer (none yet) stands.
    EXPECT_FALSE(SideBar::k99FwSeen(clock));

    clock.advance(3.5);
    auto kb = wired(SideBar::fwMarker);
    EXPECT_TRUE(SideBar::k99FwSeen(clock));
    EXPECT_TRUE(settings().boolean(SideBar::fwSeenKey, false));
    EXPECT_NE(logText().find("[k99wired] 固件版本号 0x4C28 → Ovik 侧灯固件,侧灯条跟随灯效自动打开"),
              std::string::npos);

    // Within 3 s nothing is looked at again.
    kb->unplug();
    auto other = wired(0x1234);
    clock.advance(2.9);
    EXPECT_TRUE(SideBar::k99FwSeen(clock));

    // 2.9 + 0.2 = 3.1 seconds since the last look, so the second keyboard is examined now and its
    // other version number turns the answer off.
    clock.advance(0.2);
    EXPECT_FALSE(SideBar::k99FwSeen(clock));
    EXPECT_NE(logText().find("0x1234 → 原厂 / 普通高亮固件,不发侧灯"), std::string::npos);

    // Unplugged: the last answer stays.
    other->unplug();
    clock.advance(5);
    EXPECT_FALSE(SideBar::k99FwSeen(clock));
}

TEST_F(K99FwSeenTest, AStoredAnswerChangedElsewhereIsSeenBeforeTheNextLook) {
    auto kb = wired(SideBar::fwMarker);
    clock.advance(3.5);
    ASSERT_TRUE(SideBar::k99FwSeen(clock));
    // With the keyboard gone, a look at the bus could not supply the answers below; they have to
    // come from the store.
    kb->unplug();

    // Another part of the program writes the answer: the next ask, well
    // inside the three seconds, reads it.
    settings().set(SideBar::fwSeenKey, false);
    clock.advance(0.5);
    EXPECT_FALSE(SideBar::k99FwSeen(clock));
    settings().set(SideBar::fwSeenKey, true);
    EXPECT_TRUE(SideBar::k99FwSeen(clock));
}

TEST_F(K99FwSeenTest, TheAnswerIsWrittenOnlyWhenItChanges) {
    auto kb = wired(SideBar::fwMarker);
    clock.advance(3.5);
    EXPECT_TRUE(SideBar::k99FwSeen(clock));
    // Taken after the first answer has been written. Each 3.5 second step below is long enough for
    // a new look, so an unneeded write would move the generation on.
    const uint64_t written = platform::settingsGeneration();
    for (int i = 0; i < 3; ++i) {
        clock.advance(3.5);
        EXPECT_TRUE(SideBar::k99FwSeen(clock));
    }
    EXPECT_EQ(platform::settingsGeneration(), written)
        << "the same answer again is no write: every cached reader would read again";
    kb->unplug();
    auto other = wired(0x1234);
    clock.advance(3.5);
    EXPECT_FALSE(SideBar::k99FwSeen(clock));
    EXPECT_NE(platform::settingsGeneration(), written);
    // The default is true, so a missing value would fail here; only a stored false passes.
    EXPECT_FALSE(settings().boolean(SideBar::fwSeenKey, true));
}

TEST_F(K99FwSeenTest, LogsOnlyWhenTheAnswerChanges) {
    // The stored answer already agrees with the marker the keyboard reports, so finding it changes
    // nothing and no line is due.
    settings().set(SideBar::fwSeenKey, true);
    wired(SideBar::fwMarker);
    EXPECT_TRUE(SideBar::k99FwSeen(clock));
    EXPECT_EQ(logText().find("固件版本号"), std::string::npos);
}

TEST_F(K99FwSeenTest, AnotherProductOfTheMakerDoesNotCount) {
    sim->add({.vendorId = 0x3837, .productId = 0x3033, .versionNumber = SideBar::fwMarker});
    EXPECT_FALSE(SideBar::k99FwSeen(clock));
    // Stronger than reading false: a device that does not match must leave the store without any
    // answer.
    EXPECT_FALSE(settings().contains(SideBar::fwSeenKey));
}

}  // namespace
}  // namespace ovik
