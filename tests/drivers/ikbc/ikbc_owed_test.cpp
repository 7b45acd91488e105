// An ikbc 108S hand-back cut short: once the link switched the keyboard to
// the music effect, the way back (07 and the effect it had) is owed, survives
// a quit whose writes fail, and the next run writes it before it reads the
// keyboard's effect; a stored text the family would never write is set
// aside. Reports are written out from the table: AA 55 CC 33, the command,
// its argument, zeros to 64 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/driver_log.h"
#include "drivers/ikbc/ikbc_link.h"
#include "drivers/ikbc/sim/sim_ikbc.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::HidResult;
using sim::SimIkbc;

Bytes command(uint8_t cmd, uint8_t arg = 0) {
    Bytes b(64, 0);
    b[0] = 0xAA;
    b[1] = 0x55;
    b[2] = 0xCC;
    b[3] = 0x33;
    b[4] = cmd;
    b[5] = arg;
    return b;
}

const Bytes kQuery = command(0x0E);
const Bytes kToMusic = command(0x07, 0xAA);
const Bytes kBack = command(0x07, 0x03);
// "o 00 " and AA 55 CC 33 07 03, zeros to 64 bytes.
const std::string kOwed = "o 00 AA55CC330703" + std::string(2 * 58, '0');

Frame colours(uint8_t v) {
    return Frame(kFrameBytes, v);
}

class IkbcOwed : public testing::Test {
  protected:
    void SetUp() override {
        platform::WillTerminate::resetForTesting();
        platform::installSettings(platform::makeMemorySettings());
        Ikbc108::setIssue(std::nullopt);
        Ikbc108::setLastAuto(LinkTime::past);
    }
    void TearDown() override {
        platform::WillTerminate::resetForTesting();
        Ikbc108::setIssue(std::nullopt);
        Ikbc108::setLastAuto(LinkTime::past);
    }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    static std::optional<std::string> stored() {
        return platform::settings().text(Ikbc108Link::kOwedKey);
    }
    static std::vector<Bytes> sent(const SimIkbc& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) out.push_back(r.bytes);
        return out;
    }
};

TEST_F(IkbcOwed, AHandBackCutShortIsWrittenByTheNextRunBeforeItReads) {
    SimIkbc kb(*hid, {.mode = 0x03});
    {
        Ikbc108Link link(time);
        ASSERT_TRUE(link.send(colours(0x30)));
        ASSERT_EQ(kb.mode(), 0xAA);
        EXPECT_EQ(stored(), kOwed);
        EXPECT_EQ(platform::settings().text(Ikbc108Link::kOwedEffectKey), "03");
        kb.device()->failWrites(HidResult::timeout);
        platform::WillTerminate::post();
        EXPECT_EQ(log.count("[ikbc-108s] 退出 Ovik:写回原灯效 0x03 失败"), 1);
    }
    EXPECT_EQ(kb.mode(), 0xAA) << "still in the music effect";
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(stored(), kOwed) << "still owed";

    // The next run, the 30 s limit on automatic switches long over.
    platform::WillTerminate::resetForTesting();
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(60);
    Ikbc108::setLastAuto(LinkTime::past);
    Ikbc108Link next(time);
    ASSERT_TRUE(next.send(colours(0x50)));
    const auto out = sent(kb);
    ASSERT_GE(out.size(), 4u);
    // The way back, then the effect read (its own again), the switch and
    // the read that confirms it.
    EXPECT_EQ(std::vector<Bytes>(out.begin(), out.begin() + 4),
              (std::vector<Bytes>{kBack, kQuery, kToMusic, kQuery}));
    EXPECT_TRUE(log.has("[ikbc-108s] 上次退出没交还完:已写回键盘自己的灯光"));
    EXPECT_EQ(next.restoreTo(), 0x03) << "the keyboard's own effect, not the music effect";
    EXPECT_EQ(stored(), kOwed) << "this run's switch owes it again";
    EXPECT_EQ(kb.strange(), 0);

    next.release();
    EXPECT_EQ(kb.mode(), 0x03);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored().has_value()) << "nothing owed any more";
    EXPECT_FALSE(platform::settings().contains(Ikbc108Link::kOwedEffectKey));
}

// A keyboard already in the music effect is never switched: nothing is owed.
TEST_F(IkbcOwed, NoSwitchNoDebt) {
    SimIkbc kb(*hid);
    Ikbc108Link link(time);
    ASSERT_TRUE(link.send(colours(0x30)));
    EXPECT_FALSE(stored().has_value());
    link.release();
    EXPECT_FALSE(stored().has_value());
}

// Only 07 with the effect number the keyboard reported at the take-over
// that kept the debt (kept beside it), as one 64-byte output report, is
// ever written from the settings.
TEST_F(IkbcOwed, AStoredTextItWouldNeverWriteIsSetAside) {
    std::string longest = kOwed;
    for (int i = 1; i < 256; ++i) longest += "\n" + kOwed;
    const std::string to05 = "o 00 AA55CC330705" + std::string(2 * 58, '0');
    const std::vector<std::string> refused = {
        "o 00 AA55CC3307AA" + std::string(2 * 58, '0'),    // the music effect
        "o 00 AA55CC330903" + std::string(2 * 58, '0'),    // another command
        "o 00 AA55CC33070301" + std::string(2 * 57, '0'),  // more than the number
        "f 00 AA55CC330703" + std::string(2 * 58, '0'),    // a feature report
        "o 00 AA55CC330703",                               // cut short
        kOwed + "00",                                      // 65 bytes
        "o 00 AA55CC330703" + std::string(2 * 57, '0'),    // 63 bytes
        kOwed + "\n" + kOwed,                               // twice
        longest,                                           // the longest list
        to05,                                              // not the effect reported
        kOwed,                                             // no effect kept beside it
    };
    int n = 0;
    for (const std::string& bad : refused) {
        SCOPED_TRACE(bad.substr(0, 24));
        platform::installSettings(platform::makeMemorySettings());
        Ikbc108::setLastAuto(LinkTime::past);
        const auto here = platform::SimHid::create(clock);
        platform::ScopedHidService useHere{here};
        SimIkbc kb(*here, {.mode = 0x03});
        platform::settings().set(Ikbc108Link::kOwedKey, bad);
        // The take-over that kept it found effect 0x03.
        if (&bad != &refused.back()) platform::settings().set(Ikbc108Link::kOwedEffectKey, "03");
        Ikbc108Link link(time);
        ASSERT_TRUE(link.send(colours(0x30)));
        const auto out = sent(kb);
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(std::vector<Bytes>(out.begin(), out.begin() + 2),
                  (std::vector<Bytes>{kQuery, kToMusic}));
        EXPECT_EQ(kb.effectWrites(), Bytes{0xAA});
        EXPECT_EQ(platform::settings().text(std::string(Ikbc108Link::kOwedKey) + ".damaged"), bad);
        EXPECT_EQ(stored(), kOwed) << "this run's own debt";
        EXPECT_EQ(log.count("[ikbc-108s] 上次没交还完的灯光设置看不懂,不写(原文另存为 "
                            "ikbc-108s.pendingBack.damaged)"),
                  ++n);
        link.release();
        EXPECT_EQ(kb.mode(), 0x03);
        EXPECT_FALSE(platform::settings().contains(Ikbc108Link::kOwedEffectKey));
    }
}

TEST_F(IkbcOwed, TheSimulatedKeyboardLeftTakenOverIsBackOnlyAfterTheWholeHandBack) {
    SimIkbc kb(*hid);
    ASSERT_TRUE(kb.leaveTakenOver());
    EXPECT_EQ(kb.mode(), 0xAA);
    EXPECT_FALSE(kb.handedBack());
    auto h = platform::hidOpen(kb.device()->ref());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->setReport(platform::HidReportType::output, 0, command(0x07, 0x01)), HidResult::ok);
    EXPECT_FALSE(kb.handedBack()) << "its effect is back, the handle still open";
    h->close();
    EXPECT_TRUE(kb.handedBack());
}

}  // namespace
}  // namespace ovik
