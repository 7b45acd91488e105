// A G610 hand-back cut short: full white (the key-group reports to the 0x0604
// collection, then the apply report to the 0x0602 one) is kept from the open,
// stays when the quit cannot write it, and is written first by the next
// run's open or its launch, across both collections when they are two
// interfaces; a stored text that is not that full white is set aside unwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/common/hex_dump.h"
#include "drivers/driver_log.h"
#include "drivers/logitech/g610_link.h"
#include "drivers/logitech/sim/sim_logitech.h"
#include "drivers/quit_reopen.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::HidReportType;
using platform::HidResult;
using platform::SimReport;
using platform::WillTerminate;
using sim::kLogitechKeys;
using sim::SimG610;
using sim::SimG610Profile;

constexpr size_t kSlots = 114;
constexpr size_t kFnSlot = 106;

Bytes groupReport(uint8_t group, const std::vector<uint8_t>& ids, uint8_t level) {
    Bytes b(64, 0);
    b[0] = 0x12;
    b[1] = 0xFF;
    b[2] = 0x0C;
    b[3] = 0x3D;
    b[5] = group;
    b[7] = uint8_t(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        b[8 + 4 * i] = ids[i];
        b[9 + 4 * i] = b[10 + 4 * i] = b[11 + 4 * i] = level;
    }
    return b;
}
const Bytes kApply = {0x11, 0xFF, 0x0C, 0x5D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The hand-back as the keyboard must receive it: the 104 main keys (by their
// usage in slot order, Fn as E7) in eight reports of 14, the four media keys
// (Stop, Previous, Play, Next) in one, all at 255, then the apply report.
std::vector<Bytes> fullWhite() {
    std::vector<uint8_t> ids;
    for (size_t s = 0; s < kSlots; ++s) {
        if (s == kFnSlot) {
            ids.push_back(0xE7);
        } else if (kLogitechKeys[s].code > 0) {
            ids.push_back(uint8_t(kLogitechKeys[s].code));
        }
    }
    std::vector<Bytes> out;
    for (size_t at = 0; at < ids.size(); at += 14) {
        out.push_back(groupReport(
            1, {ids.begin() + std::ptrdiff_t(at), ids.begin() + std::ptrdiff_t(std::min(at + 14, ids.size()))},
            255));
    }
    out.push_back(groupReport(2, {0xB7, 0xB6, 0xCD, 0xB5}, 255));
    out.push_back(kApply);
    return out;
}

// The stored text of fullWhite(): "o <id> <bytes>" per report.
std::string owedText() {
    std::string t;
    for (const Bytes& b : fullWhite()) {
        if (!t.empty()) t += '\n';
        std::string hex = HexDump::hex(b, int(b.size()));
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        t += (b[0] == 0x12 ? "o 12 " : "o 11 ") + hex;
    }
    return t;
}

Frame grey(uint8_t v) {
    return Frame(kFrameBytes, v);
}

std::vector<Bytes> bodies(const std::vector<SimReport>& reports) {
    std::vector<Bytes> out;
    for (const SimReport& r : reports) out.push_back(r.bytes);
    return out;
}

class G610OwedTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        WillTerminate::resetForTesting();
    }
    void TearDown() override { WillTerminate::resetForTesting(); }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    testing_support::DriverLog log;

    // Writes a frame's levels, then fails the next frame's first report: the
    // link closes the interfaces with the keys still showing the levels.
    // The next start: what the last run left in the settings, in a store of
    // its own (a run of its own for the debts' turns), and no quit begun.
    static void nextStart() {
        auto next = platform::makeMemorySettings();
        for (const std::string& k : platform::settings().keys())
            next->setValue(k, platform::settings().value(k));
        platform::installSettings(std::move(next));
        WillTerminate::resetForTesting();
    }
    // The keys a debt of these keyboards is kept under, with what they hold.
    static std::map<std::string, std::string> debts() {
        std::map<std::string, std::string> out;
        for (const std::string& k : platform::settings().keys()) {
            if (k.rfind("g610.pendingBack", 0) == 0)
                out[k] = platform::settings().text(k).value_or("?");
        }
        return out;
    }

    static void takeOverThenFailAFrame(SimG610& kb, G610Link& link) {
        ASSERT_TRUE(link.send(grey(30)));
        kb.device()->failWrites(HidResult::error, 1);
        EXPECT_FALSE(link.send(grey(60)));
        EXPECT_FALSE(link.connected());
        ASSERT_FALSE(kb.handedBack());
    }
};

TEST_F(G610OwedTest, TheTextIsTenReportsWrittenOut) {
    const std::string t = owedText();
    EXPECT_EQ(t.rfind("o 12 12FF0C3D0001000E", 0), 0u) << t;
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 9);
    EXPECT_NE(t.find("\no 12 12FF0C3D0002000" "4B7FFFFFFB6FFFFFFCDFFFFFFB5FFFFFF"), std::string::npos);
    EXPECT_EQ(t.substr(t.size() - 46), "\no 11 11FF0C5D" + std::string(32, '0'));
}

TEST_F(G610OwedTest, AHandBackCutShortIsFinishedByTheNextOpenAcrossBothCollections) {
    SimG610 kb(*hid, {.split = true});
    {
        G610Link link(0xC333, clock);
        EXPECT_FALSE(platform::settings().contains("g610.pendingBack"));
        ASSERT_TRUE(link.send(grey(128)));
        EXPECT_EQ(platform::settings().text("g610.pendingBack"), owedText());
        // The key groups still go in; the apply is lost.
        kb.small()->failWrites(HidResult::timeout);
        WillTerminate::post();
        EXPECT_TRUE(log.has("[g610] 停止:全部键写回最亮白光没写完,下次启动时再写回"));
        EXPECT_FALSE(log.has("[g610] 停止:全部键写回最亮白光"));
    }
    EXPECT_FALSE(kb.handedBack()) << "the groups alone show nothing";
    EXPECT_EQ(platform::settings().text("g610.pendingBack"), owedText()) << "still owed";

    // The next run.
    WillTerminate::resetForTesting();
    kb.small()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    kb.small()->clearReports();
    clock.advance(3);
    G610Link next(0xC333, clock);
    ASSERT_TRUE(next.send(grey(128)));
    const auto big = bodies(kb.device()->outputs());
    const auto small = bodies(kb.small()->outputs());
    const auto white = fullWhite();
    ASSERT_EQ(big.size(), 18u) << "nine of the debt, nine of the frame";
    ASSERT_EQ(small.size(), 2u) << "the debt's apply, the frame's";
    EXPECT_EQ(std::vector<Bytes>(big.begin(), big.begin() + 9),
              std::vector<Bytes>(white.begin(), white.begin() + 9));
    EXPECT_EQ(small[0], kApply);
    EXPECT_EQ(Bytes(big[9].begin(), big[9].begin() + 8),
              (Bytes{0x12, 0xFF, 0x0C, 0x3D, 0x00, 0x01, 0x00, 0x0E}))
        << "then the frame";
    EXPECT_EQ(big[9][9], 164);
    EXPECT_EQ(small[1], kApply);
    EXPECT_TRUE(log.has("[g610] 上次退出没交还完:已写回键盘自己的灯光"));
    EXPECT_EQ(platform::settings().text("g610.pendingBack"), owedText()) << "owed by this run now";

    next.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("g610.pendingBack")) << "nothing owed any more";
}

// A failed frame closed the interfaces while the keys still show our
// levels: the quit opens them again at once, whatever the gap before the
// next attempt, and writes only full white, across both collections when
// they are two interfaces.
TEST_F(G610OwedTest, TheQuitWritesFullWhiteAfterAFailedFrameClosedTheInterface) {
    const auto white = fullWhite();
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "two interfaces" : "one interface");
        const testing_support::FreshRun run(clock);
        SimG610 kb(*run.hid, {.split = split});
        G610Link link(0xC333, clock);
        takeOverThenFailAFrame(kb, link);
        if (split) kb.small()->clearReports();
        testing_support::expectTheQuitReopensOnce(*kb.device(), [] { WillTerminate::post(); });
        if (split) {
            EXPECT_EQ(bodies(kb.device()->outputs()),
                      std::vector<Bytes>(white.begin(), white.begin() + 9));
            EXPECT_EQ(bodies(kb.small()->outputs()), std::vector<Bytes>{kApply});
            EXPECT_EQ(kb.small()->openCount(), 0);
        } else {
            EXPECT_EQ(bodies(kb.device()->outputs()), white);
        }
        EXPECT_TRUE(kb.handedBack());
        EXPECT_TRUE(log.has("[g610] 停止:全部键写回最亮白光"));
        EXPECT_FALSE(platform::settings().contains("g610.pendingBack"));
    }
}

// Nothing of this run is left on the keys: the quit opens nothing.
TEST_F(G610OwedTest, TheQuitOpensNothingWhenThisRunLeftNothingToHandBack) {
    SimG610 kb(*hid);
    G610Link idle(0xC333, clock);
    G610Link released(0xC333, clock);
    ASSERT_TRUE(released.send(grey(30)));
    released.release();
    ASSERT_TRUE(kb.handedBack());
    testing_support::expectTheQuitOpensNothing(*kb.device(), [] { WillTerminate::post(); });
    EXPECT_FALSE(platform::settings().contains("g610.pendingBack"));
}

// The interface a failed frame closed cannot take full white at quit: the
// debt stays for the next start and the quit returns.
TEST_F(G610OwedTest, TheQuitAfterAFailedFrameKeepsTheDebtWhenTheKeyboardCannotTakeIt) {
    for (const auto how : testing_support::kUnreachable) {
        SCOPED_TRACE(testing_support::nameOf(how));
        const testing_support::FreshRun run(clock);
        SimG610 kb(*run.hid);
        G610Link link(0xC333, clock);
        takeOverThenFailAFrame(kb, link);
        testing_support::expectTheQuitReachesNothing(
            *kb.device(), how, log, "[g610] 停止:全部键写回最亮白光没写完,下次启动时再写回",
            [] { WillTerminate::post(); });
        EXPECT_FALSE(kb.handedBack());
        EXPECT_EQ(platform::settings().text("g610.pendingBack"), owedText());
    }
}

TEST_F(G610OwedTest, TheLaunchWritesFullWhiteToTheOtherProductIdToo) {
    SimG610 kb(*hid, {.pid = 0xC338, .split = true});
    ASSERT_TRUE(kb.leaveTakenOver());
    EXPECT_FALSE(kb.handedBack());
    platform::settings().set("g610.pendingBack", owedText());
    G610Link::finishOwedAtLaunch();
    const auto white = fullWhite();
    EXPECT_EQ(bodies(kb.device()->outputs()),
              std::vector<Bytes>(white.begin(), white.begin() + 9));
    EXPECT_EQ(bodies(kb.small()->outputs()), std::vector<Bytes>{kApply});
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.small()->openCount(), 0);
    EXPECT_FALSE(platform::settings().contains("g610.pendingBack"));
    EXPECT_TRUE(log.has("[g610] 上次退出没交还完:已写回键盘自己的灯光"));
}

TEST_F(G610OwedTest, OnlyTheFullWhiteReportsAreAllowed) {
    const auto white = fullWhite();
    Bytes dim = white[0];
    dim[9] = dim[10] = dim[11] = 0x10;
    struct Case {
        OwedReport r;
        bool ok;
    };
    const Case cases[] = {
        {{HidReportType::output, 0x12, white[0]}, true},
        {{HidReportType::output, 0x12, white[7]}, true},
        {{HidReportType::output, 0x12, white[8]}, true},
        {{HidReportType::output, 0x11, kApply}, true},
        {{HidReportType::output, 0x12, dim}, false},
        {{HidReportType::output, 0x11, white[0]}, false},
        {{HidReportType::feature, 0x11, kApply}, false},
        {{HidReportType::output, 0x12, groupReport(1, {0x04}, 255)}, false},
        {{HidReportType::output, 0x11, {0x11, 0xFF, 0x0C, 0x1D, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(G610Link::owedAllowed(c.r), c.ok) << OwedReports::text({c.r}).value_or("?");
    }
}

TEST_F(G610OwedTest, AStoredTextThatIsNotFullWhiteIsSetAsideUnwritten) {
    SimG610 kb(*hid);
    // Every key dark, as if it were owed.
    const std::string dark = "o 12 " + [] {
        std::string hex = HexDump::hex(groupReport(1, {0x04, 0x05}, 0), 64);
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        return hex;
    }();
    platform::settings().set("g610.pendingBack", dark);
    G610Link link(0xC333, clock);
    ASSERT_TRUE(link.send(grey(128)));
    ASSERT_EQ(kb.device()->outputs().size(), 10u) << "the frame alone";
    EXPECT_EQ(kb.device()->outputs()[0].bytes[9], 164);
    EXPECT_EQ(platform::settings().text("g610.pendingBack.damaged"), dark);
    EXPECT_EQ(platform::settings().text("g610.pendingBack"), owedText());
}

}  // namespace
}  // namespace ovik

namespace ovik {
namespace {

// A fresh home with a G610 on each product id: the two boards share the
// family's key, yet neither is told of a last run, each keeps the debt of
// its own take-over, and the next start pays each on its own keyboard.
TEST_F(G610OwedTest, BothProductIdsAtAFreshStartOweEachTheirOwnAndNeitherHearsOfALastRun) {
    SimG610 wired(*hid, {});
    SimG610 other(*hid, {.pid = 0xC338});
    {
        G610Link a(0xC333, clock);
        G610Link b(0xC338, clock);
        ASSERT_TRUE(a.send(grey(128)));
        ASSERT_TRUE(b.send(grey(128)));
        EXPECT_EQ(log.count("上次退出没交还完"), 0) << "nothing was owed in a fresh home";
        EXPECT_EQ(other.device()->outputs().size(), 10u)
            << "the frame alone: nine groups, an apply";
        wired.device()->failWrites(HidResult::timeout);
        other.device()->failWrites(HidResult::timeout);
        WillTerminate::post();
    }
    EXPECT_FALSE(wired.handedBack());
    EXPECT_FALSE(other.handedBack());
    // Each simulated keyboard sits on a port of its own: 14001000, 14002000.
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"g610.pendingBack", owedText()},
                           {"g610.pendingBack.owner", "usb-14001000"},
                           {"g610.pendingBack.of-usb-14002000", owedText()},
                       }));

    nextStart();
    wired.device()->failWrites(HidResult::ok);
    other.device()->failWrites(HidResult::ok);
    wired.device()->clearReports();
    other.device()->clearReports();
    G610Link::finishOwedAtLaunch();
    EXPECT_EQ(bodies(wired.device()->outputs()), fullWhite());
    EXPECT_EQ(bodies(other.device()->outputs()), fullWhite());
    EXPECT_TRUE(wired.handedBack());
    EXPECT_TRUE(other.handedBack());
    EXPECT_TRUE(debts().empty());
    EXPECT_EQ(log.count("[g610] 上次退出没交还完:已写回键盘自己的灯光"), 2);
}

// Two G610s of one product id, told apart by their serial numbers. The link
// plays on one at a time: the first one's debt is never written to the
// other, the other's is kept beside it, and the next start with both
// plugged in pays each on its own keyboard.
TEST_F(G610OwedTest, TwoOfOneModelKeepTheirOwnDebtsAndEachIsPaidOnItsOwnKeyboard) {
    auto first = std::make_unique<SimG610>(*hid, SimG610Profile{.serial = "A1"});
    SimG610 second(*hid, {.serial = "B-2"});
    {
        G610Link link(0xC333, clock);
        ASSERT_TRUE(link.send(grey(128)));
        EXPECT_TRUE(second.device()->outputs().empty()) << "the link plays on the first";
        first->device()->failWrites(HidResult::timeout);
        WillTerminate::post();
    }
    EXPECT_FALSE(first->handedBack());
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"g610.pendingBack", owedText()},
                           {"g610.pendingBack.owner", "sn-A1"},
                       }));

    // The next run: the first one's cable is out, the link plays on the
    // second, and the start finds the first one's keyboard nowhere.
    first->device()->unplug();
    nextStart();
    clock.advance(3);
    G610Link::finishOwedAtLaunch();
    EXPECT_TRUE(second.device()->outputs().empty()) << "the other's debt is not the second's";
    {
        G610Link link(0xC333, clock);
        ASSERT_TRUE(link.send(grey(128)));
        EXPECT_EQ(second.device()->outputs().size(), 10u) << "the frame alone";
        EXPECT_EQ(log.count("上次退出没交还完:"), 0);
        second.device()->failWrites(HidResult::timeout);
        WillTerminate::post();
    }
    EXPECT_FALSE(second.handedBack());
    // Not a letter or digit: '-' is 2D.
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"g610.pendingBack", owedText()},
                           {"g610.pendingBack.owner", "sn-A1"},
                           {"g610.pendingBack.of-sn-B_2D2", owedText()},
                       }));

    // Both plugged in at the next start, the first as the cut left it.
    first = std::make_unique<SimG610>(*hid, SimG610Profile{.serial = "A1"});
    ASSERT_TRUE(first->leaveTakenOver());
    second.device()->failWrites(HidResult::ok);
    second.device()->clearReports();
    nextStart();
    G610Link::finishOwedAtLaunch();
    EXPECT_EQ(bodies(first->device()->outputs()), fullWhite());
    EXPECT_EQ(bodies(second.device()->outputs()), fullWhite());
    EXPECT_TRUE(first->handedBack());
    EXPECT_TRUE(second.handedBack());
    EXPECT_TRUE(debts().empty());
}

// A debt as the runs before kept it, under the board key alone, names no
// keyboard: the keyboard the start finds takes it, keeps it as its own when
// the write does not go through, and has it paid at the start after, though
// another of the model is plugged in by then.
TEST_F(G610OwedTest, ADebtInTheOldFormIsTakenByTheKeyboardFoundAndPaidOnItLater) {
    SimG610 kb(*hid, {.serial = "A1"});
    ASSERT_TRUE(kb.leaveTakenOver());
    platform::settings().set("g610.pendingBack", owedText());
    kb.device()->failWrites(HidResult::timeout);
    G610Link::finishOwedAtLaunch();
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"g610.pendingBack", owedText()},
                           {"g610.pendingBack.owner", "sn-A1"},
                       }));

    SimG610 another(*hid, {.serial = "B2"});
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    nextStart();
    G610Link::finishOwedAtLaunch();
    EXPECT_EQ(bodies(kb.device()->outputs()), fullWhite());
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(another.device()->outputs().empty());
    EXPECT_TRUE(debts().empty());
}

}  // namespace
}  // namespace ovik
