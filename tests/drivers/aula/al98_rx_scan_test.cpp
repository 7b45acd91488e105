// The AL98 PRO receiver's battery scan: its own query when no lighting link
// holds the receiver, the link's level while one streams, and its diagnostic
// text.
#include <gtest/gtest.h>

#include "drivers/aula/al98_rx_link.h"
#include "drivers/aula/aula_wired_link.h"
#include "drivers/aula/sim/sim_aa35_rx.h"
#include "drivers/aula/sim/sim_aula_wired.h"
#include "drivers/aula_fixture.h"

namespace ovik::aulatest {
namespace {

// Readings are compared as a whole, so every field is fixed here. The time is left to the caller,
// since it is when the level was read, which can be earlier than the scan.
Reading al98Reading(int pct, double updated) {
    return Reading{.name = "AL98 PRO",
                   .percent = pct,
                   .detail = std::nullopt,
                   .isMouse = false,
                   .estimated = false,
                   .updated = updated,
                   .stale = false,
                   .source = Reading::Source::aula};
}

// There is no link object here; a test plays the link's part by calling linkOpening() and note()
// itself.
class Al98ScanTest : public AulaWorld {};

TEST_F(Al98ScanTest, NoReceiverOrAWiredKeyboardMeansNoScan) {
    EXPECT_TRUE(AL98Rx::scan(*time).empty());
    EXPECT_EQ(AL98Rx::diag(), "没有 AL98 PRO 2.4G 接收器(或插着有线)");

    sim::SimAa35Rx rx(*hid, sim::SimAa35RxProfile::al98());
    // With both devices attached the keyboard on the cable wins: the receiver counts as absent and
    // gets no query at all.
    sim::SimAulaWired wired(
        *hid, {.vid = AL98Pro::vid, .pid = AL98Pro::pid, .product = "YUNZII AL98 PRO"});
    EXPECT_FALSE(AL98Rx::isPresent());
    EXPECT_TRUE(AL98Rx::scan(*time).empty());
    EXPECT_EQ(AL98Rx::diag(), "没有 AL98 PRO 2.4G 接收器(或插着有线)");
    EXPECT_TRUE(rx.device()->reports().empty());
}

// One receiver behaviour and its expected result. An empty battery means it never answers, and
// from is the number of the first query it answers, so 2 leaves the first one unanswered. An empty
// level means the scan returns no reading.
struct AskCase {
    const char* what;
    std::optional<int> battery;
    int from;
    const char* diag;
    std::optional<int> level;
    int queries;
};

TEST_F(Al98ScanTest, AsksTheReceiverItselfWhenNoLinkStreams) {
    const AskCase cases[] = {
        {"answers at once", 77, 1, "电量77%", 77, 1},
        {"answers the second try", 80, 2, "第1次无应答 | 电量80%", 80, 2},
        {"silent", std::nullopt, 1, "第1次无应答 | 第2次无应答 | 第3次无应答", std::nullopt, 3},
        {"level 101 is no answer", 101, 1, "第1次无应答 | 第2次无应答 | 第3次无应答", std::nullopt,
         3},
        {"level 100", 100, 1, "电量100%", 100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own simulated HID world, so receivers and query counts do not carry
        // over. The scoped service makes the scan use it until the end of the iteration.
        auto world = platform::SimHid::create(clock);
        platform::ScopedHidService use(world);
        auto def = sim::SimAa35RxProfile::al98();
        def.battery = c.battery;
        def.batteryFrom = c.from;
        sim::SimAa35Rx rx(*world, def);
        const double t0 = clock.now();
        const auto readings = AL98Rx::scan(*time);
        EXPECT_EQ(AL98Rx::diag(), c.diag);
        EXPECT_EQ(rx.batteryQueries(), c.queries);
        EXPECT_EQ(rx.device()->openCount(), 0);
        // A wait runs in slices and can overrun its deadline by up to one slice, so each query is
        // allowed the wait plus a slice.
        EXPECT_LE(clock.now() - t0, c.queries * (AL98Rx::scanReplyWait + AL98Rx::scanSlice) + 1e-6);
        if (!c.level) {
            EXPECT_TRUE(readings.empty());
            // Without a reading there is nothing further to compare; lastLevel() may still hold
            // the level of an earlier case.
            continue;
        }
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_EQ(readings[0], al98Reading(*c.level, clock.now()));
        // A lighting link that starts now sees this level as fresh.
        EXPECT_EQ(AL98Rx::lastLevel().pct, c.level);
        EXPECT_DOUBLE_EQ(AL98Rx::lastLevel().at, clock.now());
    }
}

TEST_F(Al98ScanTest, OpenAndWriteFailuresEndTheScan) {
    sim::SimAa35Rx rx(*hid, sim::SimAa35RxProfile::al98());
    rx.device()->failOpen(true);
    EXPECT_TRUE(AL98Rx::scan(*time).empty());
    EXPECT_EQ(AL98Rx::diag(), "打开接口失败");
    rx.device()->failOpen(false);
    // Only one write fails, so a second try would have gone through. The result shows that a
    // failed write ends the scan, while a missing answer is asked for again.
    rx.device()->failWrites(platform::HidResult::timeout, 1);
    EXPECT_TRUE(AL98Rx::scan(*time).empty());
    EXPECT_EQ(AL98Rx::diag(), "发送失败");
    EXPECT_EQ(rx.device()->openCount(), 0);
    // Either way the lock is free again.
    EXPECT_TRUE(AL98Rx::linkOpening());
    AL98Rx::linkClosed();
}

TEST_F(Al98ScanTest, WhileTheLinkStreamsItReportsTheLinksLevelFor180Seconds) {
    sim::SimAa35Rx rx(*hid, sim::SimAa35RxProfile::al98());
    // Taking the claim puts the scan in the state of a streaming link: it must report the noted
    // level and leave the device alone.
    ASSERT_TRUE(AL98Rx::linkOpening());
    const double at = clock.now() - 179;
    AL98Rx::note(55, at);
    auto readings = AL98Rx::scan(*time);
    ASSERT_EQ(readings.size(), 1u);
    // The reading keeps the time at which the link got the level, 179 s ago, and not the time of
    // the scan.
    EXPECT_EQ(readings[0], al98Reading(55, at));
    EXPECT_EQ(AL98Rx::diag(), "灯效推流中,用链路读到的电量55%");

    // At 181 s the same level is past the 180 s limit and is dropped, and the scan still does not
    // fall back to asking the receiver.
    AL98Rx::note(55, clock.now() - 181);
    EXPECT_TRUE(AL98Rx::scan(*time).empty());
    EXPECT_EQ(AL98Rx::diag(), "灯效推流中,还没有链路顺带读到的电量");
    AL98Rx::linkClosed();
    // The scan never touched the receiver the link holds.
    EXPECT_TRUE(rx.device()->reports().empty());
}

}  // namespace
}  // namespace ovik::aulatest
