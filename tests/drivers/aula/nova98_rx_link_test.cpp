// The NOVA98 dongle link driven through its whole life against the simulated
// dongle: identification on every open, compensated AA 35 frames, skipping,
// pacing, failures and the whitelist.
#include "drivers/aula/nova98_rx_link.h"

#include <gtest/gtest.h>

#include <regex>

#include "drivers/aula/nova98_rx_link.h"
#include "drivers/aula/sim/sim_aa35_rx.h"
#include "drivers/aula/sim/sim_aula_wired.h"
#include "drivers/aula_fixture.h"

namespace ovik::aulatest {
namespace {

// Gives a packet the same type as the recorded outputs, so whole lists can be compared.
Bytes bytesOf(const AA35::Packet& p) {
    return Bytes(p.begin(), p.end());
}

// The expected packets come from the driver's own framing. Comparing with them checks what was
// sent and in what order, but not the encoding; the LED colours decoded by the simulated dongle
// check that.
std::vector<Bytes> packetsOf(const Frame& f, bool compensate = true) {
    std::vector<Bytes> out;
    for (const auto& p : Nova98Rx::frame(f, compensate)) out.push_back(bytesOf(p));
    return out;
}

class Nova98RxLinkTest : public AulaWorld {
  protected:
    // AulaWorld does not replace the process-wide settings, so the key is removed before and after
    // each test. Otherwise a compensation value set by one test would reach the next.
    Nova98RxLinkTest() { platform::settings().remove(Nova98Rx::compensationKey); }
    ~Nova98RxLinkTest() override { platform::settings().remove(Nova98Rx::compensationKey); }

    // Declared before the link, so the dongle is there before the link is built and outlives it on
    // destruction.
    sim::SimAa35Rx rx{*hid, sim::SimAa35RxProfile::nova98()};
    Nova98RxLink link{time};

    std::vector<Bytes> sentSince(size_t from) {
        auto all = outputs(*rx.device());
        // The start is held to the list's length, so a mark past the end gives an empty list
        // instead of an invalid iterator.
        return std::vector<Bytes>(all.begin() + ptrdiff_t(std::min(from, all.size())), all.end());
    }
};

TEST_F(Nova98RxLinkTest, IdentifiesTheDongleThenSendsCompensatedFrames) {
    // Every slot has its own colour here, so an LED fed from the wrong slot cannot pass by chance.
    const Frame f = slotColours();
    ASSERT_TRUE(link.send(f));
    // The identity query has to be the very first report; colour packets may follow only after its
    // answer.
    std::vector<Bytes> want = {bytesOf(Nova98Rx::info)};
    for (auto& p : packetsOf(f)) want.push_back(p);
    EXPECT_EQ(outputs(*rx.device()), want);

    const auto reports = rx.device()->outputs();
    // Report 0 is the query and report 1 the first colour packet. Starting at 2 measures only the
    // gaps between colour packets and leaves out the wait for the answer.
    for (size_t i = 2; i < reports.size(); ++i) {
        EXPECT_NEAR(reports[i].time - reports[i - 1].time, Nova98Rx::packetGap, 1e-6) << i;
    }
    // The keyboard shows the halved frame through the LED order table:
    // (position, slot) pairs of that table, its ends and every slot out of
    // sequence. A halved channel keeps its top 5 (green: 6) bits.
    const std::pair<size_t, size_t> sample[] = {
        {0, 0},    {12, 12}, {13, 106}, {14, 99}, {15, 96}, {16, 16}, {29, 92},
        {30, 104}, {34, 109}, {48, 60}, {49, 105}, {53, 110}, {66, 76}, {67, 108},
        {83, 90},  {87, 95}, {92, 85},  {93, 87}, {96, 91}, {98, 94},
    };
    // Position 13 takes slot 106, whose colour is (160, 128, 96); halved it is (80, 64, 48), and
    // the masks leave that unchanged. Without the order table it would show slot 13, halved to
    // (104, 64, 0).
    for (const auto& [position, slot] : sample) {
        const sim::SimAa35Rx::Rgb want{uint8_t((f[3 * slot] / 2) & 0xF8),
                                       uint8_t((f[3 * slot + 1] / 2) & 0xFC),
                                       uint8_t((f[3 * slot + 2] / 2) & 0xF8)};
        EXPECT_EQ(rx.led(position), want) << "position " << position;
    }
    // Positions from 99 on stay dark even though the frame has colour in all its slots.
    for (size_t i = 99; i < AA35::positions; ++i) {
        EXPECT_EQ(rx.led(i), (sim::SimAa35Rx::Rgb{0, 0, 0})) << "position " << i;
    }
    EXPECT_EQ(log.count("[aula-nova98-24g] 已确认 NOVA98 2.4G manufacturer=17/product=31,AA35 "
                        "RGB565×8,33.3ms/帧,包间1ms,不等颜色ACK;原厂颜色补偿=true;灯条/屏幕不接"),
              1u);
}

TEST_F(Nova98RxLinkTest, CompensationCanBeSwitchedOffPerFrame) {
    // Set before the first send, because the confirmation line logged at that open states the
    // value.
    platform::settings().set(std::string(Nova98Rx::compensationKey), false);
    const Frame white(kFrameBytes, 255);
    ASSERT_TRUE(link.send(white));
    EXPECT_EQ(rx.led(0), (sim::SimAa35Rx::Rgb{0xF8, 0xFC, 0xF8}));
    EXPECT_EQ(log.count("原厂颜色补偿=false;"), 1u);
    platform::settings().set(std::string(Nova98Rx::compensationKey), true);
    // Half a second takes the same white frame past the 300 ms in which a repeat is skipped.
    clock.advance(0.5);
    ASSERT_TRUE(link.send(white));
    // 255 halved is 127, which leaves 15, 31 and 15 in the 5, 6 and 5 bits: 0x7BEF. The link was
    // not reopened, so the setting takes effect on an open link.
    EXPECT_EQ(rx.led(0), sim::SimAa35Rx::widen(0x7B, 0xEF));
}

TEST_F(Nova98RxLinkTest, IdenticalFramesAreSkippedFor300Ms) {
    const Frame f = ramp(2);
    ASSERT_TRUE(link.send(f));
    size_t mark = rx.device()->outputs().size();
    clock.advance(0.2);
    // A skipped frame still counts as sent: the call returns true with nothing written.
    EXPECT_TRUE(link.send(f));
    EXPECT_EQ(rx.device()->outputs().size(), mark);
    // Now 0.35 s after the write but only 0.15 s after the skipped call. The frame goes out, so
    // the window runs from the last real write and a skip does not extend it.
    clock.advance(0.15);
    EXPECT_TRUE(link.send(f));
    EXPECT_EQ(sentSince(mark), packetsOf(f));
}

TEST_F(Nova98RxLinkTest, FramesAreAtLeastAThirtiethApart) {
    ASSERT_TRUE(link.send(ramp(1)));
    // Index 1, because index 0 is the identity query. The period is measured from the first packet
    // of one frame to the first packet of the next.
    const double first = rx.device()->outputs()[1].time;
    const size_t mark = rx.device()->outputs().size();
    // The test does not advance the clock, so the link itself has to wait out the rest of the
    // period.
    ASSERT_TRUE(link.send(ramp(2)));
    EXPECT_GE(rx.device()->outputs()[mark].time - first, Nova98Rx::framePeriod - 1e-6);
}

TEST_F(Nova98RxLinkTest, EveryOpenIdentifiesAgainButConfirmsInTheLogOnce) {
    ASSERT_TRUE(link.send(ramp(1)));
    link.release();
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(rx.device()->openCount(), 0);
    clock.advance(1.1);
    ASSERT_TRUE(link.send(ramp(1)));
    // Two opens, two queries: a confirmation from an earlier open is not carried over, since
    // another dongle could have been plugged in meanwhile.
    EXPECT_EQ(rx.infoQueries(), 2);
    EXPECT_EQ(log.count("已确认 NOVA98"), 1u);
}

TEST_F(Nova98RxLinkTest, UnpluggedInTheMiddleOfAFrame) {
    ASSERT_TRUE(link.send(ramp(1)));
    rx.unplugAfterColourPackets(5);
    clock.advance(0.1);
    EXPECT_FALSE(link.send(ramp(2)));
    EXPECT_FALSE(link.connected());
    // Eight packets of the first frame and five of the second; nothing is sent after the unplug.
    EXPECT_EQ(rx.colourPackets(), 8 + 5);
    rx.device()->plug();
    clock.advance(2);
    // The dongle is back, but only 2 s have passed since the failure. The query count shows that
    // it was not even asked.
    EXPECT_FALSE(link.send(ramp(3)));
    EXPECT_EQ(rx.infoQueries(), 1);
    // This makes 3.1 s, past the pause, and the link starts over with a new query.
    clock.advance(1.1);
    EXPECT_TRUE(link.send(ramp(3)));
    EXPECT_EQ(rx.infoQueries(), 2);
}

TEST_F(Nova98RxLinkTest, AFailedWriteIsLoggedAndClosesForThreeSeconds) {
    ASSERT_TRUE(link.send(ramp(1)));
    // Two packets of the next frame pass and the write after them times out.
    rx.failAfterColourPackets(2, platform::HidResult::timeout);
    clock.advance(0.1);
    EXPECT_FALSE(link.send(ramp(2)));
    EXPECT_FALSE(link.connected());
    // The handle is closed at once, not when the pause ends.
    EXPECT_EQ(rx.device()->openCount(), 0);
    EXPECT_EQ(log.count("[aula-nova98-24g] 发送失败 ETIMEDOUT(超时),停发 3 秒再重连"), 1u);
}

TEST_F(Nova98RxLinkTest, TheQuitClosesTheDongleAfterTheLastFrameAndNothingFollows) {
    ASSERT_TRUE(link.send(ramp(1)));
    const size_t sent = rx.device()->outputs().size();
    // The link closes inside this call, with no further send or turn of the run loop needed.
    platform::WillTerminate::post();
    EXPECT_EQ(rx.device()->openCount(), 0);
    EXPECT_FALSE(link.connected());
    // Longer than the 3 s pause after a failure, so the refusal below can only come from the quit.
    clock.advance(5);
    EXPECT_FALSE(link.send(ramp(2)));
    EXPECT_EQ(rx.device()->outputs().size(), sent);
    EXPECT_EQ(rx.infoQueries(), 1);
}

TEST_F(Nova98RxLinkTest, RefusesTheAl98BatteryQuery) {
    ASSERT_TRUE(link.send(ramp(1)));
    const size_t mark = rx.device()->outputs().size();
    // The refusal is a plain false with a log line showing the packet's first eight bytes; nothing
    // reaches the device.
    EXPECT_FALSE(link.write(AL98Rx::battery));
    EXPECT_EQ(rx.device()->outputs().size(), mark);
    EXPECT_EQ(log.count("[aula-nova98-24g] 白名单拦下一包,不发:AA 37 00 00 00 00 00 00"), 1u);
}

TEST_F(Nova98RxLinkTest, StatisticsLineReportsWriteAndBurstTimes) {
    // The sends move the clock on by their own waits. The shift changes with each frame, since
    // identical frames would be skipped and not counted.
    for (int i = 0; clock.now() < 1'700'000'011.0; ++i) ASSERT_TRUE(link.send(ramp(uint8_t(i))));
    // Eight packets have seven gaps of 1 ms between them, hence exactly 7.00 ms for both the
    // average and the maximum.
    EXPECT_TRUE(std::regex_search(
        log.text(),
        std::regex("\\[aula-nova98-24g\\] 10 秒统计:发了 \\d+ 帧\\(\\d+\\.\\d 帧/秒\\),"
                   "每帧8次写入平均\\d+\\.\\d\\dms,含包间等待平均7\\.00ms/最大7\\.00ms")));
}

// No answer at all is std::nullopt, a case apart from an answer with the wrong numbers.
struct IdentityCase {
    const char* what;
    std::optional<Bytes> answer;
};

// Built on AulaWorld directly, because Nova98RxLinkTest already plugs in a dongle with the right
// identity.
TEST_F(AulaWorld, NoColourReachesAnUnconfirmedDongle) {
    const IdentityCase cases[] = {
        {"product 30", sim::SimAa35RxProfile::novaIdentity(17, 30)},
        {"manufacturer 18", sim::SimAa35RxProfile::novaIdentity(18, 31)},
        {"silent", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own HID world, so the dongle of the case before cannot be found. The
        // clock and the log are shared, which is why the log line is counted against its earlier
        // number.
        auto world = platform::SimHid::create(clock);
        platform::ScopedHidService use(world);
        auto def = sim::SimAa35RxProfile::nova98();
        def.infoReply = c.answer;
        sim::SimAa35Rx rx(*world, def);
        Nova98RxLink link(time);
        const size_t lines =
            log.count("NOVA98 接收器身份未确认,没有发送颜色;按键唤醒并关闭其它驱动后重试");
        const double t0 = clock.now();
        EXPECT_FALSE(link.send(ramp(1)));
        // The wait for an answer may run over its limit by at most one slice.
        EXPECT_LE(clock.now() - t0, Nova98Rx::infoWait + Nova98Rx::replySlice + 1e-6);
        EXPECT_EQ(rx.colourPackets(), 0);
        EXPECT_EQ(rx.device()->openCount(), 0);
        EXPECT_FALSE(link.connected());
        EXPECT_EQ(log.count("NOVA98 接收器身份未确认,没有发送颜色;按键唤醒并关闭其它驱动后重试"),
                  lines + 1);
        // The next attempt waits 3 s.
        clock.advance(1.5);
        EXPECT_FALSE(link.send(ramp(1)));
        // 1.5 s after the refusal the link fails without asking; at 3.5 s it asks again, and still
        // sends no colour.
        EXPECT_EQ(rx.infoQueries(), 1);
        clock.advance(2.0);
        EXPECT_FALSE(link.send(ramp(1)));
        EXPECT_EQ(rx.infoQueries(), 2);
        EXPECT_EQ(rx.colourPackets(), 0);
    }
}

TEST_F(AulaWorld, TheDongleIsFoundByItsExactNameAnd32ByteReports) {
    // The name is compared without regard to case or surrounding white space, but as a whole: one
    // extra character rules it out, and so does a different report size.
    const struct {
        const char* product;
        size_t out;
        bool found;
    } cases[] = {
        {"AULA NOVA98 Dongle", 32, true},    {"  aula nova98 DONGLE\n", 32, true},
        {"AULA NOVA98 Dongle2", 32, false},  {"AULA NOVA98 Dongle", 64, false},
        {"YUNZII AL98 PRO 2.4G", 32, false},
    };
    for (const auto& c : cases) {
        auto world = platform::SimHid::create(clock);
        platform::ScopedHidService use(world);
        sim::SimAa35Rx rx(*world, {.product = c.product, .maxOutputReportSize = c.out});
        EXPECT_EQ(Nova98Rx::iface() != nullptr, c.found) << c.product << " " << c.out;
        EXPECT_EQ(Nova98Rx::isPresent(), c.found) << c.product;
        // With the keyboard on its cable the dongle entry is not present.
        sim::SimAulaWired wired(*world, {.vid = 0x38A6, .pid = 0x273B, .product = "AULA NOVA98"});
        // For the two rows that are found this turns a true into a false.
        EXPECT_FALSE(Nova98Rx::isPresent()) << c.product;
    }
}

TEST_F(AulaWorld, Nova98WithoutADongleLogsOncePerStreak) {
    // The fixture's world has no device plugged in, so both sends fail at the search, and the
    // second adds no line to the log.
    Nova98RxLink link(time);
    EXPECT_FALSE(link.send(ramp(1)));
    clock.advance(1.5);
    EXPECT_FALSE(link.send(ramp(1)));
    EXPECT_EQ(
        log.count(
            "[aula-nova98-24g] 找不到 / 打不开接收器灯光接口(0C45:FEFC 0xFF80 / 1,产品名必须是 "
            "AULA NOVA98 Dongle)"),
        1u);
}

}  // namespace
}  // namespace ovik::aulatest
