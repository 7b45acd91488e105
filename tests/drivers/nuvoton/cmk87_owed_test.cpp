// A Nuvoton hand-back cut short: leaving real-time mode is owed from the
// switch into it on, survives a quit whose writes fail (the family's one
// hand-back at quit), and the next run writes it before it switches again;
// the quit's hand-back that reaches the keyboard pays it too; a stored text
// the family would never write is set aside. Reports are written out from
// the table: report id 1, command, bank, 0, index, length, data, zeros to 64.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/aula_fixture.h"
#include "drivers/nuvoton/cmk87_catalog.h"
#include "drivers/nuvoton/cmk87_link.h"
#include "drivers/nuvoton/sim/sim_nuvoton.h"
#include "platform/files/settings.h"
#include "platform/session/will_terminate.h"

namespace ovik::aulatest {
namespace {

using platform::HidResult;
using sim::SimNuvoton;
using sim::SimNuvotonProfile;

Bytes cmd(uint8_t command, uint8_t bank, uint8_t index, const Bytes& data) {
    Bytes b(64, 0);
    b[0] = 0x01;
    b[1] = command;
    b[2] = bank;
    b[4] = index;
    b[5] = uint8_t(data.size());
    std::copy(data.begin(), data.end(), b.begin() + 6);
    return b;
}

const Bytes kOn = cmd(0x17, 0, 0, {0x01});
const Bytes kOff = cmd(0x17, 0, 0, {0x00});
// Report id 1, then the 64 bytes of 01 17 00 00 00 01 00, zeros.
const std::string kOwed = "o 01 01170000000100" + std::string(2 * 57, '0');
constexpr const char* kKey = "cmk87.pendingBack";

class CMK87Owed : public AulaWorld {
  protected:
    CMK87Owed() {
        CMK87::resetQuitHookForTesting();
        platform::installSettings(platform::makeMemorySettings());
    }
    ~CMK87Owed() override { CMK87::resetQuitHookForTesting(); }

    static CMK87Link::Options mac() { return {.vid = 0x05AC, .pid = 0x024F, .tag = "cmk87"}; }
    static std::optional<std::string> stored() { return platform::settings().text(kKey); }
    static Frame grey(uint8_t v) { return Frame(kFrameBytes, v); }
};

TEST_F(CMK87Owed, AHandBackCutShortIsWrittenByTheNextRunFirst) {
    SimNuvoton kb(*hid, SimNuvotonProfile{});
    {
        CMK87Link link(mac(), time);
        ASSERT_TRUE(link.send(grey(0x30)));
        ASSERT_TRUE(kb.realTime());
        EXPECT_EQ(stored(), kOwed);
        kb.device()->failWrites(HidResult::timeout);
        platform::WillTerminate::post();
        EXPECT_EQ(log.count("[cmk87] 退出时切回键盘自带灯效没写出去,下次启动再切回"), 1u);
    }
    EXPECT_TRUE(kb.realTime());
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(stored(), kOwed) << "still owed";

    // The next run.
    platform::WillTerminate::resetForTesting();
    CMK87::resetQuitHookForTesting();
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(2);
    CMK87Link next(mac(), time);
    ASSERT_TRUE(next.send(grey(0x50)));
    const auto out = outputs(*kb.device());
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(Bytes(out[0]), kOff) << "the keyboard's own effect first";
    EXPECT_EQ(Bytes(out[1]), kOn) << "only then real-time mode again";
    EXPECT_EQ(log.count("[cmk87] 上次退出没交还完:已写回键盘自己的灯光"), 1u);
    EXPECT_EQ(stored(), kOwed) << "this run's switch owes it again";
    EXPECT_EQ(kb.badReports(), 0);

    next.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored().has_value()) << "nothing owed any more";
}

// The family's quit hand-back pays the debt of the link whose keyboard it
// reached, and no other.
TEST_F(CMK87Owed, TheQuitsHandBackPaysTheKeyboardItReached) {
    SimNuvoton kb(*hid, SimNuvotonProfile{});
    SimNuvoton win(*hid, {.vid = 0x0416, .pid = 0xC345});
    platform::settings().set("cmk87win.pendingBack", kOwed);  // left by an earlier run
    CMK87Link link(mac(), time);
    ASSERT_TRUE(link.send(grey(0x30)));
    ASSERT_EQ(stored(), kOwed);
    platform::WillTerminate::post();
    EXPECT_EQ(outputs(*kb.device()).back(), kOff);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(platform::settings().text("cmk87win.pendingBack"), kOwed)
        << "no link of this run streamed to it";
}

TEST_F(CMK87Owed, AFailedReleaseIsNoHandBack) {
    SimNuvoton kb(*hid, SimNuvotonProfile{});
    CMK87Link link(mac(), time);
    ASSERT_TRUE(link.send(grey(0x30)));
    kb.device()->failWrites(HidResult::error, 1);
    link.release();
    EXPECT_EQ(log.count("[cmk87] 切回键盘自带灯效没写出去,下次启动再切回"), 1u);
    EXPECT_EQ(log.count("[cmk87] 已切回键盘自带灯效"), 0u);
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(stored(), kOwed);
}

// Only leaving real-time mode, report id 1, is ever written from the
// settings.
TEST_F(CMK87Owed, AStoredTextItWouldNeverWriteIsSetAside) {
    const std::vector<std::string> refused = {
        "o 01 01170000000101" + std::string(2 * 57, '0'),                 // real-time mode on
        "o 00 01170000000100" + std::string(2 * 57, '0'),                 // report id 0
        "f 01 01170000000100" + std::string(2 * 57, '0'),                 // a feature report
        "o 01 010F0100003600" + std::string(2 * 57, '0'),                 // a black packet
        "o 01 01170000000100",                                            // cut short
        kOwed + "\n" + "o 01 01170000000101" + std::string(2 * 57, '0'),  // then on again
    };
    for (const std::string& bad : refused) {
        SCOPED_TRACE(bad.substr(0, 24));
        platform::installSettings(platform::makeMemorySettings());
        const auto here = platform::SimHid::create(clock);
        platform::ScopedHidService useHere{here};
        SimNuvoton kb(*here, SimNuvotonProfile{});
        platform::settings().set(kKey, bad);
        CMK87Link link(mac(), time);
        ASSERT_TRUE(link.send(grey(0x30)));
        const auto out = outputs(*kb.device());
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(Bytes(out[0]), kOn) << "nothing written before the switch";
        EXPECT_EQ(platform::settings().text(std::string(kKey) + ".damaged"), bad);
        EXPECT_EQ(stored(), kOwed) << "this run's own debt";
        link.release();
        EXPECT_TRUE(kb.handedBack());
    }
}

TEST_F(CMK87Owed, TheSimulatedKeyboardLeftTakenOverIsBackOnceRealTimeModeIsLeft) {
    SimNuvoton kb(*hid, SimNuvotonProfile{});
    ASSERT_TRUE(kb.leaveTakenOver());
    EXPECT_TRUE(kb.realTime());
    EXPECT_FALSE(kb.handedBack());
    auto h = platform::hidOpen(kb.device()->ref());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->setReport(platform::HidReportType::output, 1, cmd(0x0F, 1, 1, Bytes(45, 0))),
              HidResult::ok);
    EXPECT_FALSE(kb.handedBack()) << "a black packet is no hand-back";
    EXPECT_EQ(h->setReport(platform::HidReportType::output, 1, kOff), HidResult::ok);
    EXPECT_TRUE(kb.handedBack());
    h->close();
}

}  // namespace
}  // namespace ovik::aulatest
