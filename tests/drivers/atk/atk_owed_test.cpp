// An ATK hand-back cut short: the mode restore is kept from the switch to
// host colour, stays when the quit cannot write it, and is written first by
// the next run's open or its launch, before the mode is read again; a stored
// text that is not a mode restore is set aside unwritten.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/atk/atk_catalog.h"
#include "drivers/atk/edge63_link.h"
#include "drivers/atk/sim/sim_atk.h"
#include "drivers/driver_log.h"
#include "drivers/owed_launch.h"
#include "drivers/quit_reopen.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::HidReportType;
using platform::HidResult;
using platform::WillTerminate;
using sim::SimAtk;

// A report body as the keyboard takes it: the packet, then zeros to 64.
Bytes padded(Bytes packet) {
    packet.resize(64, 0);
    return packet;
}
// The simulated Edge 63HE's own mode is 03 11 80 02 40 05.
const Bytes kRestore = padded({0x07, 0x41, 0x2E, 0x03, 0x11, 0x80, 0x02, 0x40, 0x05});
// The switch and the restore share the head 07 41 2E; only the six bytes after it tell them apart,
// so a check of a stored restore cannot stop at the head.
const Bytes kSwitch = padded({0x07, 0x41, 0x2E, 0x00, 0x7F, 0xFF, 0x00, 0xFF, 0x64});
const Bytes kVersion = padded({0x02, 0x96});
const Bytes kModeRead = padded({0x08, 0x41, 0x2E});
// The nine bytes of the restore are 18 hex digits; with 110 zeros they make 128 digits, the full
// body of 64 bytes. The stored text is compared whole, so the padding counts.
const std::string kOwed = "o 00 07412E031180024005" + std::string(110, '0');

Frame pattern(int seed) {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t((i * 7 + size_t(seed) * 29) % 255 + 1);
    return f;
}

// Several links in one test stand for several runs of the program: they share the settings and the
// keyboard kb, as a real restart would. kb is on hid in every test, so a test that wants another
// keyboard found has to unplug it.
class AtkOwedTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        WillTerminate::resetForTesting();
    }
    void TearDown() override { WillTerminate::resetForTesting(); }

    std::unique_ptr<Edge63Link> link() {
        return std::make_unique<Edge63Link>(Atk::edge63(), std::nullopt, true, time);
    }
    std::vector<Bytes> bodies() const {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) out.push_back(r.bytes);
        return out;
    }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
    SimAtk kb{*hid, SimAtk::edge63()};

    // Switches to host colour with a frame, then fails the next frame's
    // first row: the link closes the interface with the keyboard still in
    // host colour.
    static void takeOverThenFailAFrame(SimAtk& edge, Edge63Link& l) {
        ASSERT_TRUE(l.send(pattern(1)));
        // The 1 limits the failure to a single write, so the restore that follows in a test can
        // get through again. Without a count the failure lasts until it is set back to ok.
        edge.device()->failWrites(HidResult::error, 1);
        EXPECT_FALSE(l.send(pattern(2)));
        EXPECT_FALSE(l.connected());
        ASSERT_TRUE(edge.hostColour());
    }
};

TEST_F(AtkOwedTest, AHandBackCutShortIsFinishedByTheNextOpenBeforeItReadsTheMode) {
    {
        auto l = link();
        EXPECT_FALSE(platform::settings().contains("edge63.pendingBack"));
        ASSERT_TRUE(l->send(pattern(1)));
        // The debt is already stored when the first send returns, not just at the quit. A run that
        // ends without any hand-back would therefore still leave it for the next one.
        EXPECT_EQ(platform::settings().text("edge63.pendingBack"), kOwed);
        kb.device()->failWrites(HidResult::timeout);
        WillTerminate::post();
        EXPECT_TRUE(log.has("[edge63] 原灯效值没写回去,下次启动时再写回"));
        EXPECT_FALSE(log.has("[edge63] 已写回原灯效值"));
    }
    EXPECT_TRUE(kb.hostColour());
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(platform::settings().text("edge63.pendingBack"), kOwed) << "still owed";

    // The next run.
    WillTerminate::resetForTesting();
    // The quit state, the write failure and the report list are reset for the new run, while the
    // settings and the keyboard's mode stay as the first run left them.
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(3);
    auto next = link();
    ASSERT_TRUE(next->send(pattern(2)));
    const auto out = bodies();
    ASSERT_EQ(out.size(), 4u + 5u) << "restore, version, mode read, switch, five rows";
    // The restore has to come before the mode read. Read first, the keyboard would answer with the
    // host colour mode 00 7F FF 00 FF 64, and the link would save that as the keyboard's own and
    // later write it back.
    EXPECT_EQ(out[0], kRestore);
    EXPECT_EQ(out[1], kVersion);
    EXPECT_EQ(out[2], kModeRead);
    EXPECT_EQ(out[3], kSwitch);
    EXPECT_EQ(out[4][0], 0x1D);
    EXPECT_TRUE(log.has("[edge63] 上次退出没交还完:已写回键盘自己的灯光"));
    EXPECT_TRUE(log.has("[edge63] 原灯效值:08 41 2E 03 11 80 02 40 05 00 00 00 00 00 00 00"))
        << "the backup is the keyboard's own mode";
    // The old debt was paid at the open, and the switch then stored a new one. Both texts are
    // equal because the mode read after the restore is the same one.
    EXPECT_EQ(platform::settings().text("edge63.pendingBack"), kOwed) << "owed by this run now";

    next->release();
    EXPECT_EQ(bodies().back(), kRestore);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("edge63.pendingBack")) << "nothing owed any more";
}

TEST_F(AtkOwedTest, ARestoreThatFailsAtTheOpenKeepsTheDebtAndStreamsNothing) {
    platform::settings().set("edge63.pendingBack", kOwed);
    // Puts the simulated keyboard in host colour without a link, as an earlier run would have left
    // it, to match the debt set above.
    ASSERT_TRUE(kb.leaveTakenOver());
    // One timeout hits the restore, the first write of the open. The send must give up there:
    // reading the mode now would save host colour as the keyboard's own.
    kb.device()->failWrites(HidResult::timeout, 1);
    auto l = link();
    EXPECT_FALSE(l->send(pattern(1)));
    EXPECT_EQ(kb.device()->opensEver(), 1);
    EXPECT_TRUE(bodies().empty()) << "no read, no switch after the failed restore";
    EXPECT_EQ(platform::settings().text("edge63.pendingBack"), kOwed);
    EXPECT_EQ(kb.device()->openCount(), 0) << "closed again";
    EXPECT_TRUE(kb.hostColour());

    clock.advance(1.5);
    ASSERT_TRUE(l->send(pattern(1)));
    ASSERT_GE(bodies().size(), 4u);
    EXPECT_EQ(bodies()[0], kRestore);
    EXPECT_EQ(bodies()[1], kVersion);
    EXPECT_EQ(bodies()[2], kModeRead);
    EXPECT_EQ(bodies()[3], kSwitch);
    // The first mode write the keyboard took is the restore with its own six bytes; the switch to
    // host colour comes after it.
    EXPECT_EQ(kb.modeWrites().front(), (std::array<uint8_t, 6>{0x03, 0x11, 0x80, 0x02, 0x40, 0x05}));
}

// A failed frame closed the interface while the keyboard is still in host
// colour: the quit opens it again at once, reads nothing and writes only the
// mode restore.
TEST_F(AtkOwedTest, TheQuitWritesTheModeBackAfterAFailedFrameClosedTheInterface) {
    auto l = link();
    takeOverThenFailAFrame(kb, *l);
    testing_support::expectTheQuitReopensOnce(*kb.device(), [] { WillTerminate::post(); });
    EXPECT_EQ(bodies(), std::vector<Bytes>{kRestore});
    EXPECT_FALSE(kb.hostColour());
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(log.has("[edge63] 已写回原灯效值"));
    EXPECT_FALSE(platform::settings().contains("edge63.pendingBack"));
}

// Nothing of this run left the keyboard in host colour: the quit opens
// nothing.
TEST_F(AtkOwedTest, TheQuitOpensNothingWhenThisRunLeftNothingToHandBack) {
    // Two kinds of link hear this quit: idle never sent a frame, and released has already given
    // its keyboard back. Neither may open the interface.
    auto idle = link();
    auto released = link();
    ASSERT_TRUE(released->send(pattern(1)));
    released->release();
    ASSERT_TRUE(kb.handedBack());
    testing_support::expectTheQuitOpensNothing(*kb.device(), [] { WillTerminate::post(); });
    EXPECT_FALSE(platform::settings().contains("edge63.pendingBack"));
}

// The interface a failed frame closed cannot take the mode restore at quit:
// the debt stays for the next start and the quit returns.
TEST_F(AtkOwedTest, TheQuitAfterAFailedFrameKeepsTheDebtWhenTheKeyboardCannotTakeIt) {
    for (const auto how : testing_support::kUnreachable) {
        SCOPED_TRACE(testing_support::nameOf(how));
        // Each way of being unreachable gets a fresh run with its own hid, on which edge is
        // placed. run is declared before the keyboard and the link, so it is destroyed after them.
        const testing_support::FreshRun run(clock);
        SimAtk edge(*run.hid, SimAtk::edge63());
        auto l = link();
        takeOverThenFailAFrame(edge, *l);
        testing_support::expectTheQuitReachesNothing(*edge.device(), how, log,
                                                     "[edge63] 原灯效值没写回去,下次启动时再写回",
                                                     [] { WillTerminate::post(); });
        EXPECT_TRUE(edge.hostColour());
        EXPECT_EQ(platform::settings().text("edge63.pendingBack"), kOwed);
    }
}

TEST_F(AtkOwedTest, TheLaunchFindsAnyProductIdOfItsModelAndWritesTheRestore) {
    sim::SimAtkProfile other = SimAtk::edge63();
    other.pid = 0x1168;  // a later product id of the Edge 63HE
    SimAtk second(*hid, other);
    SimAtk hex(*hid, SimAtk::hex80());
    ASSERT_TRUE(second.leaveTakenOver());
    ASSERT_TRUE(hex.leaveTakenOver());
    platform::settings().set("edge63.pendingBack", kOwed);
    // Takes the fixture's own Edge 63 away, so the one keyboard of this model left is the one with
    // the other product id. The Hex 80 stays in host colour next to it, to show that the debt of
    // one model is not paid to another.
    kb.device()->unplug();

    const OwedReports::Launch launch = Edge63Link::owedLaunch(Atk::edge63());
    EXPECT_EQ(launch.key, "edge63.pendingBack");
    EXPECT_EQ(launch.tag, "edge63");
    ASSERT_TRUE(testing_support::payAsTheLaunch(launch, *time));
    ASSERT_EQ(second.device()->outputs().size(), 1u);
    EXPECT_EQ(second.device()->outputs()[0].bytes, kRestore);
    EXPECT_TRUE(second.handedBack());
    EXPECT_TRUE(hex.device()->outputs().empty()) << "another model is not touched";
    EXPECT_FALSE(platform::settings().contains("edge63.pendingBack"));
}

TEST_F(AtkOwedTest, OnlyAWholeModeRestoreIsAllowed) {
    Bytes tail = kRestore;
    tail[63] = 0x01;
    Bytes colour = padded({0x1D, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00});
    struct Case {
        OwedReport r;
        bool ok;
    };
    // A restore passes as the full body or as its bare nine bytes. One byte fewer, a non-zero byte
    // in the padding, report id 1 or a feature report is refused. So is the switch to host colour,
    // which differs from a restore in its six mode bytes alone.
    const Case cases[] = {
        {{HidReportType::output, 0, kRestore}, true},
        {{HidReportType::output, 0, {0x07, 0x41, 0x2E, 0x03, 0x11, 0x80, 0x02, 0x40, 0x05}}, true},
        {{HidReportType::output, 0, {0x07, 0x41, 0x2E, 0x03, 0x11, 0x80, 0x02, 0x40}}, false},
        {{HidReportType::output, 0, kSwitch}, false},
        {{HidReportType::output, 0, kModeRead}, false},
        {{HidReportType::output, 0, kVersion}, false},
        {{HidReportType::output, 0, colour}, false},
        {{HidReportType::output, 0, tail}, false},
        {{HidReportType::output, 1, kRestore}, false},
        {{HidReportType::feature, 0, kRestore}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Edge63Link::owedAllowed(c.r), c.ok) << OwedReports::text({c.r}).value_or("?");
    }
}

TEST_F(AtkOwedTest, AStoredTextThatIsNotARestoreIsSetAsideUnwritten) {
    std::string longest = kOwed;
    // Starts from one line and adds 255, which makes 256 restores, each of them valid by itself.
    for (int i = 1; i < 256; ++i) longest += "\n" + kOwed;
    struct Case {
        const char* what;
        std::string text;
    };
    // A stored text must be exactly one restore of 64 bytes. The nine-byte form that owedAllowed
    // accepts is refused here, as are 65 bytes, 1024 bytes (128 + 1920 = 2048 digits) and a valid
    // restore given twice.
    const Case cases[] = {
        {"the switch to host colour", "o 00 07412E007FFF00FF64" + std::string(110, '0')},
        {"a colour packet", "o 00 1D000001FF0000" + std::string(114, '0')},
        {"not hex", "o 00 07412E03118002400Z"},
        {"the restore at 9 bytes", "o 00 07412E031180024005"},
        {"the restore at 65 bytes", kOwed + "00"},
        {"the restore at 1024 bytes", kOwed + std::string(1920, '0')},
        {"the restore twice", kOwed + "\n" + kOwed},
        {"the longest list", longest},
    };
    // The log is shared by all cases while the settings are new in each, so the expected count
    // grows by one per case.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::installSettings(platform::makeMemorySettings());
        kb.device()->clearReports();
        platform::settings().set("edge63.pendingBack", c.text);
        auto l = link();
        ASSERT_TRUE(l->send(pattern(1)));
        const auto out = bodies();
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ(out[0], kVersion) << "nothing of the stored text goes out";
        EXPECT_EQ(out[1], kModeRead);
        EXPECT_EQ(platform::settings().text("edge63.pendingBack.damaged"), c.text);
        // The damaged text has moved to its own key, which leaves this one free for the debt of
        // the present run.
        EXPECT_EQ(platform::settings().text("edge63.pendingBack"), kOwed);
        EXPECT_EQ(log.count("[edge63] 上次没交还完的灯光设置看不懂,不写(原文另存为 "
                            "edge63.pendingBack.damaged)"),
                  ++n);
        // Returns the keyboard to its own mode. Otherwise the next case would read host colour as
        // the mode to save, and its debt would no longer equal kOwed.
        l->release();
        EXPECT_TRUE(kb.handedBack());
    }
}

}  // namespace
}  // namespace ovik
