// An ikbc 108S hand-back cut short: once the link switched the keyboard to
// the music effect, the way back (07 and the effect it had) is owed, survives
// a quit whose writes fail, and the next run writes it before it reads the
// keyboard's effect; a stored text the family would never write is set
// aside. Reports are written out from the table: AA 55 CC 33, the command,
// its argument, zeros to 64 bytes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "drivers/common/owed_reports.h"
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
    // The next start: what the last run left in the settings, in a store of
    // its own (a run of its own for the debts' turns), no quit begun, and
    // the 30 s limit on automatic switches long over.
    void nextStart() {
        auto next = platform::makeMemorySettings();
        for (const std::string& k : platform::settings().keys())
            next->setValue(k, platform::settings().value(k));
        platform::installSettings(std::move(next));
        platform::WillTerminate::resetForTesting();
        clock.advance(60);
        Ikbc108::setLastAuto(LinkTime::past);
    }
    // The keys a debt of these keyboards is kept under, with what they hold.
    static std::map<std::string, std::string> debts() {
        std::map<std::string, std::string> out;
        for (const std::string& k : platform::settings().keys()) {
            if (k.rfind(Ikbc108Link::kOwedKey, 0) == 0)
                out[k] = platform::settings().text(k).value_or("?");
        }
        return out;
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

// "o 00 " and AA 55 CC 33 07 05, zeros to 64 bytes: the way back to effect 5.
const std::string kOwed05 = "o 00 AA55CC330705" + std::string(2 * 58, '0');

// Two 108S, told apart by their serial numbers, each in an effect of its
// own. The link plays on one at a time: each keeps its own way back with its
// own effect beside it, and the next start with both plugged in switches
// each back to its own effect.
TEST_F(IkbcOwed, TwoOfOneModelKeepTheirOwnDebtsAndEachIsPaidOnItsOwnKeyboard) {
    SimIkbc first(*hid, {.mode = 0x03, .serial = "A1"});
    SimIkbc second(*hid, {.mode = 0x05, .serial = "B-2"});
    {
        Ikbc108Link link(time);
        ASSERT_TRUE(link.send(colours(0x30)));
        ASSERT_EQ(first.mode(), 0xAA);
        EXPECT_TRUE(second.device()->outputs().empty()) << "the link plays on the first";
        first.device()->failWrites(HidResult::timeout);
        platform::WillTerminate::post();
    }
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"ikbc-108s.pendingBack", kOwed},
                           {"ikbc-108s.pendingBack.owner", "sn-A1"},
                           {"ikbc-108s.pendingBack.effect", "03"},
                       }));

    // The next run: the first one's cable is out, the start finds its
    // keyboard nowhere, and the link plays on the second.
    first.device()->unplug();
    nextStart();
    OwedReports::finishLaunch(Ikbc108Link::owedLaunch(), *time);
    EXPECT_TRUE(second.device()->outputs().empty()) << "the other's debt is not the second's";
    {
        Ikbc108Link link(time);
        ASSERT_TRUE(link.send(colours(0x30)));
        ASSERT_EQ(second.mode(), 0xAA);
        const auto out = sent(second);
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(std::vector<Bytes>(out.begin(), out.begin() + 2),
                  (std::vector<Bytes>{kQuery, kToMusic}))
            << "nothing of the first one's is written here";
        second.device()->failWrites(HidResult::timeout);
        platform::WillTerminate::post();
    }
    // Not a letter or digit: '-' is 2D. The first one's effect stays its own.
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"ikbc-108s.pendingBack", kOwed},
                           {"ikbc-108s.pendingBack.owner", "sn-A1"},
                           {"ikbc-108s.pendingBack.effect", "03"},
                           {"ikbc-108s.pendingBack.of-sn-B_2D2", kOwed05},
                           {"ikbc-108s.pendingBack.of-sn-B_2D2.effect", "05"},
                       }));

    // Both plugged in at the next start.
    first.device()->plug();
    first.device()->failWrites(HidResult::ok);
    first.device()->clearReports();
    second.device()->failWrites(HidResult::ok);
    second.device()->clearReports();
    nextStart();
    OwedReports::finishLaunch(Ikbc108Link::owedLaunch(), *time);
    EXPECT_EQ(sent(first), (std::vector<Bytes>{kBack}));
    EXPECT_EQ(sent(second), (std::vector<Bytes>{command(0x07, 0x05)}));
    EXPECT_EQ(first.mode(), 0x03);
    EXPECT_EQ(second.mode(), 0x05);
    EXPECT_FALSE(platform::settings().contains("ikbc-108s.pendingBack"));
    EXPECT_FALSE(platform::settings().contains("ikbc-108s.pendingBack.of-sn-B_2D2"));
    EXPECT_FALSE(platform::settings().contains("ikbc-108s.pendingBack.damaged"));
    EXPECT_FALSE(platform::settings().contains("ikbc-108s.pendingBack.of-sn-B_2D2.damaged"));
}

// The runs before kept the effect of every keyboard's debt under the board
// key's own key, a second keyboard's too: a debt with no effect beside it of
// its own is still read with that one, by the launch and by a take-over, and
// once it is paid that key goes too.
TEST_F(IkbcOwed, AnEffectKeptUnderTheOldSingleKeyIsStillRead) {
    for (const bool atLaunch : {true, false}) {
        SCOPED_TRACE(atLaunch ? "the launch" : "a take-over");
        platform::installSettings(platform::makeMemorySettings());
        Ikbc108::setLastAuto(LinkTime::past);
        const auto here = platform::SimHid::create(clock);
        platform::ScopedHidService useHere{here};
        SimIkbc kb(*here, {.mode = 0x05, .serial = "B2"});
        ASSERT_TRUE(kb.leaveTakenOver());
        platform::settings().set("ikbc-108s.pendingBack.of-sn-B2", kOwed05);
        platform::settings().set("ikbc-108s.pendingBack.effect", "05");
        if (atLaunch) {
            OwedReports::finishLaunch(Ikbc108Link::owedLaunch(), *time);
            EXPECT_EQ(sent(kb), (std::vector<Bytes>{command(0x07, 0x05)}));
            EXPECT_FALSE(platform::settings().contains("ikbc-108s.pendingBack.of-sn-B2"));
        } else {
            Ikbc108Link link(time);
            ASSERT_TRUE(link.send(colours(0x30)));
            const auto out = sent(kb);
            ASSERT_GE(out.size(), 2u);
            EXPECT_EQ(std::vector<Bytes>(out.begin(), out.begin() + 2),
                      (std::vector<Bytes>{command(0x07, 0x05), kQuery}));
            EXPECT_EQ(link.restoreTo(), 0x05);
            link.release();
            EXPECT_TRUE(debts().empty()) << "the old key went with the debt it was read for";
        }
        EXPECT_EQ(kb.mode(), 0x05);
        EXPECT_FALSE(platform::settings().contains("ikbc-108s.pendingBack.damaged"));
        EXPECT_FALSE(platform::settings().contains("ikbc-108s.pendingBack.of-sn-B2.damaged"));
    }
}

}  // namespace
}  // namespace ovik
