// A G813 hand-back cut short: the switch back to on-board lighting is owed
// from the switch to host control on, survives a quit whose writes fail, and
// the next run writes it before it takes the keyboard again (the take-over
// or the launch, each with the feature index the keyboard gives it then); a
// stored text the family would never write is set aside. Reports are
// written out from the HID++ long-report table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "drivers/driver_log.h"
#include "drivers/logitech/g813_link.h"
#include "drivers/logitech/sim/sim_logitech.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::HidResult;
using sim::SimG813;

// 0x11, device 0xFF, feature index, function << 4 | software id 0xA, the
// parameters, zeros to 20 bytes.
Bytes longReport(uint8_t index, uint8_t fnSw, std::initializer_list<uint8_t> params = {}) {
    Bytes b(20, 0);
    b[0] = 0x11;
    b[1] = 0xFF;
    b[2] = index;
    b[3] = fnSw;
    std::copy(params.begin(), params.end(), b.begin() + 4);
    return b;
}

// The simulated keyboard keeps on-board mode (0x8100) at index 0x0A.
const Bytes kLookupPerKey = longReport(0x00, 0x0A, {0x80, 0x81});
const Bytes kLookupOnboard = longReport(0x00, 0x0A, {0x81, 0x00});
const Bytes kToHost = longReport(0x0A, 0x1A, {0x02});
const Bytes kToOnboard = longReport(0x0A, 0x1A, {0x01});
// Report id 0x11, then the 20 bytes of the switch to on-board lighting.
const std::string kOwed = "o 11 11FF0A1A01" + std::string(30, '0');

Frame grey(uint8_t v) {
    return Frame(kFrameBytes, v);
}

class G813Owed : public testing::Test {
  protected:
    void SetUp() override {
        platform::WillTerminate::resetForTesting();
        platform::installSettings(platform::makeMemorySettings());
    }
    void TearDown() override { platform::WillTerminate::resetForTesting(); }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    static std::optional<std::string> stored() {
        return platform::settings().text(G813Session::kOwedKey);
    }
    static std::vector<Bytes> sent(const SimG813& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) out.push_back(r.bytes);
        return out;
    }
    // The next start: what the last run left in the settings, in a store of
    // its own (a run of its own for the debts' turns), and no quit begun.
    static void nextStart() {
        auto next = platform::makeMemorySettings();
        for (const std::string& k : platform::settings().keys())
            next->setValue(k, platform::settings().value(k));
        platform::installSettings(std::move(next));
        platform::WillTerminate::resetForTesting();
    }
    // The keys a debt of these keyboards is kept under, with what they hold.
    static std::map<std::string, std::string> debts() {
        std::map<std::string, std::string> out;
        for (const std::string& k : platform::settings().keys()) {
            if (k.rfind(G813Session::kOwedKey, 0) == 0)
                out[k] = platform::settings().text(k).value_or("?");
        }
        return out;
    }
    void show(G813Link& link, const Frame& f) {
        (void)link.send(f);
        ASSERT_TRUE(link.waitIdle());
    }
};

TEST_F(G813Owed, AHandBackCutShortIsWrittenByTheNextTakeOverFirst) {
    SimG813 kb(*hid);
    {
        G813Link link(time);
        show(link, grey(0x30));
        ASSERT_TRUE(kb.hostMode());
        EXPECT_EQ(stored(), kOwed);
        kb.device()->failWrites(HidResult::timeout);
        platform::WillTerminate::post();
        // The sender's switch back, then the quit's own on a handle of its own.
        EXPECT_EQ(log.count("[g813] 切回键盘自带灯效没写出去,下次启动再切回"), 2);
        EXPECT_EQ(log.count("[g813] 已切回键盘自带灯效"), 0) << "a failed write is no hand-back";
    }
    EXPECT_TRUE(kb.hostMode());
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(stored(), kOwed) << "still owed";

    // The next run.
    platform::WillTerminate::resetForTesting();
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(2);
    G813Link next(time);
    show(next, grey(0x50));
    const auto out = sent(kb);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(std::vector<Bytes>(out.begin(), out.begin() + 4),
              (std::vector<Bytes>{kLookupPerKey, kLookupOnboard, kToOnboard, kToHost}));
    EXPECT_TRUE(log.has("[g813] 上次退出没交还完:已写回键盘自己的灯光"));
    EXPECT_EQ(stored(), kOwed) << "this run's take-over owes it again";
    EXPECT_EQ(kb.strange(), 0);

    next.release();
    ASSERT_TRUE(next.waitIdle());
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored().has_value()) << "nothing owed any more";
}

// Only the switch to on-board lighting at the index the keyboard gives this
// run is ever written from the settings.
TEST_F(G813Owed, AStoredTextItWouldNeverWriteIsSetAside) {
    const std::vector<std::string> refused = {
        "o 11 11FF0B1A01" + std::string(30, '0'),  // another feature index
        "o 11 11FF0A1A02" + std::string(30, '0'),  // host control
        "o 00 11FF0A1A01" + std::string(30, '0'),  // report id 0
        "f 11 11FF0A1A01" + std::string(30, '0'),  // a feature report
        "o 11 11FF0A1A01",                         // cut short
        kOwed + "\n" + kOwed.substr(0, 9) + "091A01" + std::string(30, '0'),
        "o 11 11ff0a1a01" + std::string(30, '0'),  // not the text the link writes
    };
    for (const std::string& bad : refused) {
        SCOPED_TRACE(bad);
        platform::installSettings(platform::makeMemorySettings());
        const auto here = platform::SimHid::create(clock);
        platform::ScopedHidService useHere{here};
        SimG813 kb(*here);
        platform::settings().set(G813Session::kOwedKey, bad);
        G813Link link(time);
        show(link, grey(0x30));
        const auto out = sent(kb);
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ(std::vector<Bytes>(out.begin(), out.begin() + 3),
                  (std::vector<Bytes>{kLookupPerKey, kLookupOnboard, kToHost}));
        EXPECT_EQ(kb.onboardSwitches(), 0);
        EXPECT_EQ(platform::settings().text(std::string(G813Session::kOwedKey) + ".damaged"), bad);
        EXPECT_EQ(stored(), kOwed) << "this run's own debt";
        link.release();
        ASSERT_TRUE(link.waitIdle());
    }
}

// The launch looks the feature up on a handle of its own and writes the
// switch; a keyboard not plugged in keeps its debt for later.
TEST_F(G813Owed, TheLaunchFinishesAHandBackCutShort) {
    SimG813 kb(*hid);
    ASSERT_TRUE(kb.leaveTakenOver());
    ASSERT_TRUE(kb.hostMode());
    ASSERT_FALSE(kb.handedBack());
    platform::settings().set(G813Session::kOwedKey, kOwed);

    kb.device()->unplug();
    G813Session::finishOwedAtLaunch();
    EXPECT_TRUE(log.has("[g813] 上次退出没交还完,键盘不在,等连上后再切回它自带的灯效"));
    EXPECT_EQ(stored(), kOwed);

    kb.device()->plug();
    G813Session::finishOwedAtLaunch();
    EXPECT_EQ(sent(kb), (std::vector<Bytes>{kLookupOnboard, kToOnboard}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(kb.hostMode());
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(stored().has_value());
}

// Two G813s, told apart by their serial numbers. The link plays on one at a
// time: the first one's debt is never written to the other, the other's is
// kept beside it, and the next start with both plugged in pays each on its
// own keyboard.
TEST_F(G813Owed, TwoOfOneModelKeepTheirOwnDebtsAndEachIsPaidOnItsOwnKeyboard) {
    SimG813 first(*hid, {.serial = "A1"});
    SimG813 second(*hid, {.serial = "B-2"});
    {
        G813Link link(time);
        show(link, grey(0x30));
        ASSERT_TRUE(first.hostMode());
        EXPECT_TRUE(second.device()->outputs().empty()) << "the link plays on the first";
        first.device()->failWrites(HidResult::timeout);
        platform::WillTerminate::post();
    }
    EXPECT_TRUE(first.hostMode());
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"g813.pendingBack", kOwed},
                           {"g813.pendingBack.owner", "sn-A1"},
                       }));

    // The next run: the first one's cable is out, the start finds its
    // keyboard nowhere, and the link plays on the second.
    first.device()->unplug();
    nextStart();
    G813Session::finishOwedAtLaunch();
    EXPECT_TRUE(second.device()->outputs().empty()) << "the other's debt is not the second's";
    {
        G813Link link(time);
        show(link, grey(0x30));
        const auto out = sent(second);
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ(std::vector<Bytes>(out.begin(), out.begin() + 3),
                  (std::vector<Bytes>{kLookupPerKey, kLookupOnboard, kToHost}))
            << "nothing of the first one's is written here";
        second.device()->failWrites(HidResult::timeout);
        platform::WillTerminate::post();
    }
    EXPECT_TRUE(second.hostMode());
    // Not a letter or digit: '-' is 2D.
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"g813.pendingBack", kOwed},
                           {"g813.pendingBack.owner", "sn-A1"},
                           {"g813.pendingBack.of-sn-B_2D2", kOwed},
                       }));

    // Both plugged in at the next start.
    first.device()->plug();
    first.device()->failWrites(HidResult::ok);
    second.device()->failWrites(HidResult::ok);
    first.device()->clearReports();
    second.device()->clearReports();
    nextStart();
    G813Session::finishOwedAtLaunch();
    EXPECT_EQ(sent(first), (std::vector<Bytes>{kLookupOnboard, kToOnboard}));
    EXPECT_EQ(sent(second), (std::vector<Bytes>{kLookupOnboard, kToOnboard}));
    EXPECT_TRUE(first.handedBack());
    EXPECT_TRUE(second.handedBack());
    EXPECT_TRUE(debts().empty());
}

// A debt as the runs before kept it, under the board key alone, names no
// keyboard: the keyboard the start finds takes it, keeps it as its own when
// the write does not go through, and has it paid at the start after, though
// another of the model is plugged in by then.
TEST_F(G813Owed, ADebtInTheOldFormIsTakenByTheKeyboardFoundAndPaidOnItLater) {
    SimG813 kb(*hid, {.serial = "A1"});
    ASSERT_TRUE(kb.leaveTakenOver());
    platform::settings().set(G813Session::kOwedKey, kOwed);
    // The lookup is answered, the switch back does not go through.
    int writes = 0;
    kb.device()->setWriteGate(
        [&writes] { return ++writes == 1 ? HidResult::ok : HidResult::timeout; });
    G813Session::finishOwedAtLaunch();
    EXPECT_TRUE(kb.hostMode());
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"g813.pendingBack", kOwed},
                           {"g813.pendingBack.owner", "sn-A1"},
                       }));

    SimG813 another(*hid, {.serial = "B2"});
    kb.device()->setWriteGate({});
    kb.device()->clearReports();
    nextStart();
    G813Session::finishOwedAtLaunch();
    EXPECT_EQ(sent(kb), (std::vector<Bytes>{kLookupOnboard, kToOnboard}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(another.device()->outputs().empty());
    EXPECT_TRUE(debts().empty());
}

}  // namespace
}  // namespace ovik
