// The F98 receiver: its packets, the clock-sync body, the battery reply, the
// body whitelist, and the battery scan and clock sync against the simulated
// receiver.
#include "drivers/aula/aula_rx_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "drivers/aula/aula_rx_table.h"
#include "drivers/aula/sim/sim_aula_rx.h"
#include "drivers/aula_fixture.h"

namespace ovik::aulatest {
namespace {

Bytes zeros(size_t n) {
    return Bytes(n, 0);
}

// Takes a by value and appends to that copy, so the caller's bytes stay as they were and calls can
// be nested.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- packet ------------------------------------------------------------------

struct PacketCase {
    const char* what;
    Bytes body;
    Bytes packet;
};

// A packet is 32 bytes: the body cut or zero-filled to 31, then the low byte of the sum of those
// 31. For the battery query that is 0x20 + 0x01 = 0x21.
TEST(AulaPacket, FillsCutsAndSumsTheBody) {
    Bytes body31(31);
    for (size_t i = 0; i < 31; ++i) body31[i] = uint8_t(i + 1);  // sum 496 = 0x1F0
    Bytes body40 = body31;
    // Adds nine bytes of 0xEE behind the first 31. If they were summed too, the last byte would be
    // 0x4E instead of 0xF0.
    body40.resize(40, 0xEE);
    // The overflow row adds up to 255 + 255 + 3 = 513 = 0x201, which leaves 0x01. The empty body
    // gives all zeros, its sum included.
    const PacketCase cases[] = {
        {"empty body", {}, zeros(32)},
        {"battery query", {0x20, 0x01}, cat(cat({0x20, 0x01}, zeros(29)), {0x21})},
        {"31 bytes are not filled", body31, cat(body31, {0xF0})},
        {"longer bodies keep their first 31 bytes", body40, cat(body31, {0xF0})},
        {"a sum above 255 keeps its low byte",
         {0xFF, 0xFF, 0x03},
         cat(cat({0xFF, 0xFF, 0x03}, zeros(28)), {0x01})},
    };
    for (const auto& c : cases) {
        // The packet is copied into Bytes so that both sides have the same type and a failure
        // prints the contents.
        const Aula::Packet p = Aula::packet(c.body);
        EXPECT_EQ(Bytes(p.begin(), p.end()), c.packet) << c.what;
    }
}

// --- clock sync ------------------------------------------------------------------

TEST(AulaClock, BodyCarriesTheLocalCalendar) {
    // Sunday 15 March 2026, 13:45:30.
    const Aula::ClockFields f{2026, 3, 15, 13, 45, 30, 0};
    // The date starts at byte 6: 0x1A is 26, the year less 2000, followed by month 3, day 15, hour
    // 13, minute 45 and second 30. Each is a plain binary number, not BCD. AA 55 closes the 19
    // bytes.
    const Bytes expected = {0x0C, 0x10, 0x00, 0x00, 0x01, 0x5A, 0x1A, 0x03, 0x0F, 0x0D,
                            0x2D, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x55};
    EXPECT_EQ(Aula::clockSyncBody(f), expected);
    // The body is filled from 19 to 31 bytes with zeros, which add nothing, so the sum at index 31
    // is that of the body alone.
    const Aula::Packet p = Aula::packet(expected);
    // 0C+10+01+5A+1A+03+0F+0D+2D+1E+AA+55 = 0x1FA
    EXPECT_EQ(p[31], 0xFA);
}

TEST(AulaClock, FieldsComeFromTheComputersTimeZone) {
    const char* old = std::getenv("TZ");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    // POSIX time zone strings count hours west of UTC, so the minus sign means east.
    setenv("TZ", "UTC-8", 1);  // eight hours east of UTC
    // Makes the C library read TZ again; changing the variable alone need not affect the
    // conversion that follows.
    tzset();
    // 2026-03-14 23:30:05 UTC is Sunday 07:30:05 at UTC+8.
    const Aula::ClockFields f = Aula::clockFields(std::time_t(1773531005));
    // An unset TZ and an empty one mean different things, so the two cases are restored
    // differently. This happens before the checks, so later tests in the process see the old zone
    // whatever the outcome.
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    EXPECT_EQ(f.year, 2026);
    EXPECT_EQ(f.month, 3);
    // Fifteen and not fourteen: 23:30 plus eight hours passes midnight, so the day and the weekday
    // must roll over with the hour.
    EXPECT_EQ(f.day, 15);
    EXPECT_EQ(f.hour, 7);
    EXPECT_EQ(f.minute, 30);
    EXPECT_EQ(f.second, 5);
    EXPECT_EQ(f.weekday, 0);  // Sunday
}

// --- battery reply -------------------------------------------------------------

TEST(AulaBatteryReply, OnlyTwentyOneRepliesOfFourBytesCarryALevel) {
    // The level is byte 3, so 0x39 reads as 57, and it counts only if the report starts with 20 01
    // and has at least four bytes. A level of 0 is a value, distinct from nullopt, which means
    // that this is no battery reply.
    const struct {
        Bytes report;
        std::optional<int> level;
    } cases[] = {
        {{0x20, 0x01, 0x00, 0x39}, 57},
        {{0x20, 0x01, 0x7F, 0x00, 0xAA, 0xBB}, 0},  // byte 2 and the rest are ignored
        {{0x20, 0x01, 0x00, 0xFF}, 255},            // no range check at this step
        {{0x20, 0x01, 0x00}, std::nullopt},         // too short
        {{0x20, 0x02, 0x00, 0x39}, std::nullopt},
        {{0x21, 0x01, 0x00, 0x39}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Aula::batteryValue(c.report), c.level) << testing::PrintToString(c.report);
    }
}

// --- whitelist -------------------------------------------------------------------

TEST(AulaWhitelist, PassesTheThreeBodiesAndNothingElse) {
    // A 19-byte body that ends in AA 55 like the clock sync. The refused rows below change one
    // byte of it at a time.
    const Bytes onboard = {0x05, 0x10, 0x00, 0x0C, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x01, 0x05, 0x04, 0x00, 0x00, 0x00, 0xAA, 0x55};
    const Bytes clock = Aula::clockSyncBody({2026, 3, 15, 13, 45, 30, 0});
    // Returns a changed copy and leaves the original alone. An index past the end grows the body
    // with zeros first: with(clock, 20, 0x01) yields 21 bytes, the new byte 19 being zero.
    auto with = [](Bytes b, size_t at, uint8_t v) {
        if (b.size() <= at) b.resize(at + 1, 0);
        b[at] = v;
        return b;
    };
    // Zeros after a battery query are accepted up to the full 31 bytes, but one more byte is
    // refused, and so is a non-zero byte behind the command.
    const struct {
        const char* what;
        Bytes body;
        bool ok;
    } cases[] = {
        {"battery query", {0x20, 0x01}, true},
        {"battery query filled", cat({0x20, 0x01}, zeros(29)), true},
        {"clock sync", clock, true},
        {"on-board record", onboard, true},
        {"empty", {}, false},
        {"battery query with a payload", {0x20, 0x01, 0x05}, false},
        {"clock sync without AA 55", with(clock, 18, 0x00), false},
        {"clock sync with trailing bytes", with(clock, 20, 0x01), false},
        {"on-board with colourful 2", with(onboard, 11, 0x02), false},
        {"on-board with a spacer set", with(onboard, 8, 0x01), false},
        {"unknown command", {0x07, 0x10, 0x00}, false},
        {"longer than a body", cat({0x20, 0x01}, zeros(30)), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Aula::allowed(c.body), c.ok) << c.what;
}

// --- against the simulated receiver --------------------------------------------------

class AulaRxTest : public AulaWorld {};

// Both names mean an S87 model, written in different ways and cases. They must be passed over as
// if nothing were plugged in, in the presence check, the send and the scan alike.
TEST_F(AulaRxTest, OnlyAnS87ReceiverCountsAsNoReceiver) {
    sim::SimAulaRx s87(*hid, {.product = "KB87 2.4G Receiver"});
    sim::SimAulaRx s87b(*hid, {.product = "aula s87 pro dongle"});
    EXPECT_FALSE(Aula::isPresent());
    EXPECT_FALSE(Aula::send(Aula::batteryQuery));
    EXPECT_TRUE(Aula::scan(*time).empty());
    // The text comes from the scan just before and is kept by Aula itself, not by a scan result.
    EXPECT_EQ(Aula::diag(), "没有狼蛛接收器");
    // Refusing to send is not enough; neither S87 receiver may have been sent a report.
    EXPECT_TRUE(s87.device()->reports().empty());
    EXPECT_TRUE(s87b.device()->reports().empty());
}

TEST_F(AulaRxTest, SendWritesOnePacketToTheF98ReceiverAndClosesIt) {
    // Plugged in before the F98 receiver, so taking the first match would write to the wrong one.
    sim::SimAulaRx s87(*hid, {.product = "S87 Receiver"});
    sim::SimAulaRx f98(*hid);
    EXPECT_TRUE(Aula::isPresent());
    EXPECT_TRUE(Aula::send(Aula::batteryQuery));
    const auto out = outputs(*f98.device());
    ASSERT_EQ(out.size(), 1u);
    const Aula::Packet p = Aula::packet(Aula::batteryQuery);
    EXPECT_EQ(out[0], Bytes(p.begin(), p.end()));
    // Send opens the receiver for the one packet and closes it again, so no handle stays behind
    // between calls.
    EXPECT_EQ(f98.device()->openCount(), 0);
    EXPECT_TRUE(s87.device()->reports().empty());
}

TEST_F(AulaRxTest, ARefusedBodyIsLoggedAndNeverWritten) {
    sim::SimAulaRx f98(*hid);
    EXPECT_FALSE(Aula::send(Bytes{0x07, 0x10, 0x00, 0x01}));
    EXPECT_TRUE(f98.device()->reports().empty());
    // The body is checked before the receiver is opened, so a refusal never touches the device.
    EXPECT_EQ(f98.device()->opensEver(), 0);
    // The log shows the first eight bytes; the body has four, so the rest appear as zeros.
    EXPECT_EQ(log.count("[f98] 白名单拦下一包,不发:07 10 00 01 00 00 00 00"), 1u);
}

TEST_F(AulaRxTest, SyncTimeSetsTheKeyboardClock) {
    sim::SimAulaRx f98(*hid);
    const std::time_t when = 1773531005;
    ASSERT_TRUE(Aula::syncTime(when));
    // Read back from what the simulated receiver was sent, so it covers the body, the packet and
    // the write together.
    const auto c = f98.clock();
    ASSERT_TRUE(c.has_value());
    // Computed by the same function in the current zone, which lets the test pass on a machine in
    // any time zone.
    const Aula::ClockFields want = Aula::clockFields(when);
    EXPECT_EQ(c->year, want.year);
    EXPECT_EQ(c->month, want.month);
    EXPECT_EQ(c->day, want.day);
    EXPECT_EQ(c->hour, want.hour);
    EXPECT_EQ(c->minute, want.minute);
    EXPECT_EQ(c->second, want.second);
    EXPECT_EQ(c->weekday, want.weekday);
    EXPECT_EQ(f98.badReports(), 0);
}

TEST_F(AulaRxTest, SyncTimeFailsWithoutAReceiverOrWhenTheWriteFails) {
    EXPECT_FALSE(Aula::syncTime());
    sim::SimAulaRx f98(*hid);
    // Exactly one write fails. The false result below shows that syncTime doesn't retry by itself,
    // and the true one after it that the failure leaves nothing behind.
    f98.device()->failWrites(platform::HidResult::error, 1);
    EXPECT_FALSE(Aula::syncTime());
    EXPECT_TRUE(Aula::syncTime());
}

// One scan scenario: how the receiver behaves, then the expected diagnosis, the level (empty if no
// reading may come out) and the number of queries it takes.
struct ScanCase {
    const char* what;
    sim::SimAulaRxProfile def;
    const char* diag;
    std::optional<int> percent;
    int queries;
};

// A scan asks up to three times and stops at the first valid reply. A level outside 1 to 100 is a
// reply too, so it ends the scan after one query but gives no reading.
TEST_F(AulaRxTest, ScanReadsTheLevelOrSaysWhyNot) {
    // This reply and the next fail the format check, so the scan treats them as silence and uses
    // up all three queries.
    const Bytes wrongCmd = {0x20, 0x02, 0x00, 0x39};
    const Bytes short3 = {0x20, 0x01, 0x00};
    const ScanCase cases[] = {
        {"answers at once", {.battery = 57}, "找到狼蛛接收器 | 电量57%", 57, 1},
        {"answers the second query",
         {.battery = 40, .answerFrom = 2},
         "找到狼蛛接收器 | 第1次无应答 | 电量40%",
         40,
         2},
        {"silent",
         {.battery = std::nullopt},
         "找到狼蛛接收器 | 第1次无应答 | 第2次无应答 | 第3次无应答 | 读数无效 nil",
         std::nullopt,
         3},
        {"level 0", {.battery = 0}, "找到狼蛛接收器 | 读数无效 0", std::nullopt, 1},
        {"level 101", {.battery = 101}, "找到狼蛛接收器 | 读数无效 101", std::nullopt, 1},
        {"level 100", {.battery = 100}, "找到狼蛛接收器 | 电量100%", 100, 1},
        {"wrong command byte",
         {.reply = wrongCmd},
         "找到狼蛛接收器 | 第1次无应答 | 第2次无应答 | 第3次无应答 | 读数无效 nil",
         std::nullopt,
         3},
        {"three-byte reply",
         {.reply = short3},
         "找到狼蛛接收器 | 第1次无应答 | 第2次无应答 | 第3次无应答 | 读数无效 nil",
         std::nullopt,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto world = platform::SimHid::create(clock);
        // The finder inside Aula must see this row's receiver and no other; the fake clock stays
        // the fixture's and runs on from row to row, hence t0.
        platform::ScopedHidService use(world);
        sim::SimAulaRx rx(*world, c.def);
        const double t0 = clock.now();
        const auto readings = Aula::scan(*time);
        EXPECT_EQ(Aula::diag(), c.diag);
        EXPECT_EQ(rx.batteryQueries(), c.queries);
        EXPECT_EQ(rx.device()->openCount(), 0);
        // Each unanswered query waits its 0.6 s, and no more than a slice over.
        EXPECT_LE(clock.now() - t0, c.queries * (Aula::scanReplyWait + Aula::scanSlice) + 1e-6);
        // Without an expected level the list has to be empty, and there is no reading to compare.
        if (!c.percent) {
            EXPECT_TRUE(readings.empty());
            continue;
        }
        ASSERT_EQ(readings.size(), 1u);
        // The whole reading is compared, so a changed default in any field shows. The fake clock
        // stands still after the scan, so updated can be matched exactly.
        const Reading want{.name = "F98Pro V3",
                           .percent = *c.percent,
                           .detail = std::nullopt,
                           .isMouse = false,
                           .estimated = false,
                           .updated = clock.now(),
                           .stale = false,
                           .source = Reading::Source::aula};
        EXPECT_EQ(readings[0], want);
    }
}

TEST_F(AulaRxTest, ASilentReceiverCostsThreeDeadlines) {
    sim::SimAulaRx rx(*hid, {.battery = std::nullopt});
    const double t0 = clock.now();
    EXPECT_TRUE(Aula::scan(*time).empty());
    // The lower bound to match the upper one in the test above: 3 * 0.6 = 1.8 seconds must pass
    // before the scan gives up.
    EXPECT_GE(clock.now() - t0, 3 * Aula::scanReplyWait);
}

TEST_F(AulaRxTest, ScanStopsWhenTheReceiverCannotBeOpenedOrWritten) {
    sim::SimAulaRx rx(*hid);
    // A failed open ends the scan at once, with no wait and no numbered query in the diagnosis.
    rx.device()->failOpen(true);
    EXPECT_TRUE(Aula::scan(*time).empty());
    EXPECT_EQ(Aula::diag(), "找到狼蛛接收器 | 打开接口失败");

    rx.device()->failOpen(false);
    // Only the first write fails, yet the scan reports failure, so a write error isn't retried the
    // way a missing reply is.
    rx.device()->failWrites(platform::HidResult::error, 1);
    EXPECT_TRUE(Aula::scan(*time).empty());
    EXPECT_EQ(Aula::diag(), "找到狼蛛接收器 | 发送失败");
    // The receiver must be closed on the failure path as well.
    EXPECT_EQ(rx.device()->openCount(), 0);
}

TEST_F(AulaRxTest, SetDiagReplacesTheWholeText) {
    Aula::setDiag("键盘 3 分钟没按键,暂停查询让它休眠");
    EXPECT_EQ(Aula::diag(), "键盘 3 分钟没按键,暂停查询让它休眠");
}

}  // namespace
}  // namespace ovik::aulatest
