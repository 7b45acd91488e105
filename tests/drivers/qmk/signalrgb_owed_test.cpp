// What a QMK keyboard's switch back to its own effect owes, kept in the
// settings: stored as the leave-streaming report before the switch into
// streaming, still there after a quit the keyboard stopped answering, sent by
// the next open before it asks anything, cleared once sent, and never written
// when the settings hold anything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/aula_fixture.h"
#include "drivers/qmk/signalrgb_link.h"
#include "drivers/qmk/signalrgb_proto.h"
#include "drivers/qmk/sim/sim_signalrgb.h"
#include "platform/files/settings.h"
#include "platform/session/will_terminate.h"

namespace ovik::aulatest {
namespace {

using platform::HidResult;
using sim::SimSignalRGB;
using sim::SimSignalRGBProfile;

Bytes report(std::initializer_list<uint8_t> head) {
    Bytes b(head);
    b.resize(32, 0);
    return b;
}

// Leave streaming: 26, then zeros to 32 bytes, output report without id.
const std::string kOwed = "o 00 26" + std::string(62, '0');

class SignalRGBOwedTest : public AulaWorld {
  protected:
    SignalRGBOwedTest() { platform::installSettings(platform::makeMemorySettings()); }

    // Keys on slots 0 to 19, one per LED, on the simulated keyboard's ids.
    static SignalRGBLink::Options board() {
        SignalRGBLink::Options o{.vid = 0x342D, .pid = 0xE554, .ledCount = 20, .tag = "t"};
        for (int64_t s = 0; s < 20; ++s)
            o.keys.push_back(KeySlot{s, "K" + std::to_string(s), 4 + s, Rect{double(s), 0, 1, 1}});
        return o;
    }
    static std::optional<std::string> stored() {
        return platform::settings().text("t.pendingBack");
    }

    SimSignalRGB kb{*hid, SimSignalRGBProfile{.ledCount = 20}};
};

TEST_F(SignalRGBOwedTest, AHandBackCutShortIsFinishedByTheNextOpenBeforeItAsks) {
    {
        SignalRGBLink link(board(), time);
        ASSERT_TRUE(link.send(ramp(1)));
        EXPECT_EQ(stored(), kOwed);
        // Frames change nothing of what is owed.
        const uint64_t before = platform::settingsGeneration();
        clock.advance(0.1);
        ASSERT_TRUE(link.send(ramp(2)));
        EXPECT_EQ(platform::settingsGeneration(), before);

        kb.device()->failWrites(HidResult::timeout);
        platform::WillTerminate::post();
        EXPECT_EQ(
            log.count("[t] 退出 Ovik:切回键盘自带灯效(26)没发出去 ETIMEDOUT(超时),下次启动再发"),
            1u);
    }
    platform::WillTerminate::resetForTesting();
    EXPECT_FALSE(kb.handedBack());
    EXPECT_TRUE(kb.streaming());
    EXPECT_EQ(stored(), kOwed) << "still owed";

    // The next run.
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(2);
    SignalRGBLink next(board(), time);
    ASSERT_TRUE(next.send(ramp(3)));
    const auto out = outputs(*kb.device());
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], report({0x26})) << "what was owed, before the version query";
    EXPECT_EQ(out[1], report({0x22}));
    EXPECT_EQ(out[2], report({0x27}));
    EXPECT_EQ(out[3], report({0x25}));
    EXPECT_EQ(log.count("[t] 上次退出没交还完:已写回键盘自己的灯光"), 1u);
    EXPECT_EQ(stored(), kOwed);

    next.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored()) << "nothing owed any more";
}

TEST_F(SignalRGBOwedTest, AStoredTextTheHandBackWouldNotWriteIsSetAsideUnwritten) {
    const std::string cases[] = {
        "o 00 25" + std::string(62, '0'),            // into streaming
        "o 00 240001FFFFFF" + std::string(52, '0'),  // a colour
        "o 00 2601" + std::string(60, '0'),          // more than the command
        "o 00 26" + std::string(60, '0'),            // not a whole report
        "f 00 26" + std::string(62, '0'),
        "o 26 26" + std::string(62, '0'),
        kOwed + "\n" + kOwed + "\no 00 22" + std::string(62, '0'),
        "not a debt",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 24));
        platform::settings().set("t.pendingBack", text);
        kb.device()->clearReports();
        SignalRGBLink link(board(), time);
        ASSERT_TRUE(link.send(ramp(1)));
        const auto out = outputs(*kb.device());
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], report({0x22})) << "the version query first";
        EXPECT_EQ(platform::settings().text("t.pendingBack.damaged"), text);
        EXPECT_EQ(kb.badReports(), 0);
        link.release();
        clock.advance(2);
    }
}

TEST(SignalRGBOwedReport, OnlyTheLeaveStreamingReportPasses) {
    const Bytes leave = report({0x26});
    EXPECT_TRUE(
        SignalRGB::owedReport({.type = platform::HidReportType::output, .id = 0, .bytes = leave}));
    EXPECT_FALSE(
        SignalRGB::owedReport({.type = platform::HidReportType::feature, .id = 0, .bytes = leave}));
    EXPECT_FALSE(
        SignalRGB::owedReport({.type = platform::HidReportType::output, .id = 1, .bytes = leave}));
    EXPECT_FALSE(SignalRGB::owedReport(
        {.type = platform::HidReportType::output, .id = 0, .bytes = report({0x25})}));
    EXPECT_FALSE(SignalRGB::owedReport(
        {.type = platform::HidReportType::output, .id = 0, .bytes = Bytes{0x26}}));
}

}  // namespace
}  // namespace ovik::aulatest
