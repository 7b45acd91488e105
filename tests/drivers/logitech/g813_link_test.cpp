// The G813 link against its simulated keyboard, for its whole life: take-over
// over HID++, per-key frames byte for byte, unchanged-frame skips, hand-back,
// unplugging, a keyboard that never answers, whitelist refusals and quit.
#include "drivers/logitech/g813_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <tuple>

#include "drivers/common/quit_hand_back.h"
#include "drivers/driver_log.h"
#include "drivers/logitech/sim/sim_logitech.h"
#include "platform/threads/clock.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::ScopedHidService;
using platform::SimHid;
using platform::SimReport;
using sim::kLogitechKeys;
using sim::SimG813;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kPk = 0x09;  // where the simulated keyboard keeps per-key lighting
constexpr uint8_t kOb = 0x0A;  // ... and the on-board mode feature
constexpr size_t kKeys = 114;

// A long report as the keyboard's table lays it out.
Bytes longReport(uint8_t index, uint8_t fnSw, std::initializer_list<uint8_t> params = {}) {
    Bytes b(20, 0);
    b[0] = 0x11;
    b[1] = 0xFF;
    b[2] = index;
    b[3] = fnSw;
    std::copy(params.begin(), params.end(), b.begin() + 4);
    return b;
}

const Bytes kLookupPerKey = longReport(0x00, 0x0A, {0x80, 0x81});
const Bytes kLookupOnboard = longReport(0x00, 0x0A, {0x81, 0x00});
const Bytes kToHost = longReport(kOb, 0x1A, {0x02});
const Bytes kToOnboard = longReport(kOb, 0x1A, {0x01});
const Bytes kFrameEnd = longReport(kPk, 0x7A);

using Rgb = std::array<uint8_t, 3>;

// A full frame: every slot its own colour, `seed` moving every channel.
Frame distinct(int seed) {
    Frame f(kFrameBytes, 0);
    for (size_t i = 0; i < kFrameSlots; ++i) {
        f[3 * i] = uint8_t(i * 2 + size_t(seed) * 7);
        f[3 * i + 1] = uint8_t(255 - i * 2);
        f[3 * i + 2] = uint8_t(i + 100 + size_t(seed) * 13);
    }
    return f;
}

void paint(Frame& f, size_t slot, Rgb c) {
    std::copy(c.begin(), c.end(), f.begin() + std::ptrdiff_t(3 * slot));
}

Bytes keyBytes(const Frame& f) {
    return Bytes(f.begin(), f.begin() + kKeys * 3);
}

// What the per-key reports of one frame say, decoded from the report layout.
struct Decoded {
    std::multiset<std::pair<uint32_t, std::set<uint8_t>>> groups;      // function 6
    std::set<std::tuple<uint8_t, uint8_t, uint8_t, uint8_t>> singles;  // function 1
    std::vector<size_t> singleParamBytes;
    bool groupsBeforeSingles = true;
    int ends = 0;
};

Decoded decode(const std::vector<SimReport>& out) {
    Decoded d;
    bool sawSingle = false;
    for (const SimReport& r : out) {
        const Bytes& b = r.bytes;
        if (b[2] != kPk) continue;
        if (b[3] == 0x6A) {
            if (sawSingle) d.groupsBeforeSingles = false;
            std::set<uint8_t> ids;
            for (size_t at = 7; at < 20 && b[at] != 0; ++at) ids.insert(b[at]);
            d.groups.insert({uint32_t(b[4]) << 16 | uint32_t(b[5]) << 8 | b[6], ids});
        } else if (b[3] == 0x1A) {
            sawSingle = true;
            size_t n = 0;
            for (size_t at = 4; at + 4 <= 20 && b[at] != 0; at += 4, n += 4) {
                d.singles.insert({b[at], b[at + 1], b[at + 2], b[at + 3]});
            }
            d.singleParamBytes.push_back(n);
        } else if (b == kFrameEnd) {
            ++d.ends;
        }
    }
    return d;
}

uint8_t zone(size_t slot) {
    return kLogitechKeys[slot].zone;
}

class G813LinkTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::WillTerminate::resetForTesting();
        // Nothing a test before left owed in the settings.
        platform::installSettings(platform::makeMemorySettings());
    }
    void TearDown() override { platform::WillTerminate::resetForTesting(); }

    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    std::vector<SimReport> outputsFrom(const SimG813& kb, size_t from) const {
        auto out = kb.device()->outputs();
        return {out.begin() + std::ptrdiff_t(std::min(from, out.size())), out.end()};
    }
    // Sends and waits for the sender thread to finish with the frame.
    bool show(G813Link& link, const Frame& f) {
        const bool ok = link.send(f);
        EXPECT_TRUE(link.waitIdle());
        return ok;
    }
};

// --- take-over and frames -----------------------------------------------------

TEST_F(G813LinkTest, FirstFrameLooksUpTakesControlAndShowsEveryKey) {
    SimG813 kb(*hid);
    G813Link link(time);
    EXPECT_FALSE(link.connected());
    const Frame f = distinct(1);
    show(link, f);

    EXPECT_TRUE(link.connected());
    EXPECT_TRUE(log.has("[g813] 发送通道已连上"));
    const auto out = kb.device()->outputs();
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0].bytes, kLookupPerKey);
    EXPECT_EQ(out[1].bytes, kLookupOnboard);
    EXPECT_EQ(out[2].bytes, kToHost);
    EXPECT_EQ(out.back().bytes, kFrameEnd);
    for (const SimReport& r : out) EXPECT_EQ(r.reportId, 0x11);
    // 114 keys of their own colours: 29 reports of up to 4 entries.
    EXPECT_EQ(kb.perKey(1), 29);
    EXPECT_EQ(kb.perKey(6), 0);
    EXPECT_EQ(kb.perKey(7), 1);
    EXPECT_EQ(kb.slotColors(kKeys), keyBytes(f));
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_TRUE(kb.hostMode());
    EXPECT_EQ(kb.strange(), 0);
    // The keyboard's boot interface takes no long reports and is left alone.
    EXPECT_EQ(kb.keyboard()->opensEver(), 0);
}

TEST_F(G813LinkTest, ColoursSharedByFourOrMoreKeysGoOutAsGroups) {
    SimG813 kb(*hid);
    G813Link link(time);
    Frame f(kFrameBytes, 0);
    for (size_t s = 0; s < kKeys; ++s) paint(f, s, {1, 2, uint8_t(s)});  // all different
    show(link, f);
    const size_t mark = kb.device()->outputs().size();

    const Rgb a{200, 10, 10}, b{10, 200, 10}, c{10, 10, 200};
    for (size_t s = 10; s < 24; ++s) paint(f, s, a);  // 14 keys
    for (size_t s = 26; s < 30; ++s) paint(f, s, b);  // exactly 4
    for (size_t s = 47; s < 50; ++s) paint(f, s, c);  // 3: single entries
    paint(f, 69, {90, 91, 92});                       // 2 more singles
    paint(f, 70, {93, 94, 95});
    clock.advance(0.1);
    show(link, f);

    const Decoded d = decode(outputsFrom(kb, mark));
    std::set<uint8_t> aZones, aFirst13;
    for (size_t s = 10; s < 24; ++s) aZones.insert(zone(s));
    std::multiset<std::pair<uint32_t, std::set<uint8_t>>> groups;
    for (size_t s = 10; s < 23; ++s) aFirst13.insert(zone(s));
    groups.insert({0xC80A0A, aFirst13});
    groups.insert({0xC80A0A, {zone(23)}});
    groups.insert({0x0AC80A, {zone(26), zone(27), zone(28), zone(29)}});
    EXPECT_EQ(d.groups, groups);
    const std::set<std::tuple<uint8_t, uint8_t, uint8_t, uint8_t>> singles = {
        {zone(47), 10, 10, 200},
        {zone(48), 10, 10, 200},
        {zone(49), 10, 10, 200},
        {zone(69), 90, 91, 92},
        {zone(70), 93, 94, 95}};
    EXPECT_EQ(d.singles, singles);
    EXPECT_EQ(d.singleParamBytes, (std::vector<size_t>{16, 4}));
    EXPECT_TRUE(d.groupsBeforeSingles);
    EXPECT_EQ(d.ends, 1);
    EXPECT_EQ(outputsFrom(kb, mark).back().bytes, kFrameEnd);
    EXPECT_EQ(outputsFrom(kb, mark).size(), 6u);  // 3 groups, 2 singles, end of frame
    EXPECT_EQ(kb.slotColors(kKeys), keyBytes(f));
}

TEST_F(G813LinkTest, GroupReportBytes) {
    SimG813 kb(*hid);
    G813Link link(time);
    Frame f(kFrameBytes, 0);
    for (size_t s = 0; s < kKeys; ++s) paint(f, s, {uint8_t(s), 0, 50});
    show(link, f);
    const size_t mark = kb.device()->outputs().size();
    for (size_t s : {10, 11, 12, 13}) paint(f, s, {0x12, 0x34, 0x56});
    clock.advance(0.1);
    show(link, f);
    const auto out = outputsFrom(kb, mark);
    ASSERT_EQ(out.size(), 2u);
    // Esc, F1, F2, F3: ids 38, 55, 56, 57 in slot order.
    EXPECT_EQ(out[0].bytes, longReport(kPk, 0x6A, {0x12, 0x34, 0x56, 38, 55, 56, 57}));
    EXPECT_EQ(out[1].bytes, kFrameEnd);
}

TEST_F(G813LinkTest, SmallChangesWaitForTheFullRefreshOnceASecond) {
    SimG813 kb(*hid);
    G813Link link(time);
    Frame f = distinct(2);
    show(link, f);
    const size_t mark = kb.device()->outputs().size();

    // Every channel of every key moved by 5: nothing at all is written.
    Frame nudged = f;
    for (size_t i = 0; i < kKeys * 3; ++i) nudged[i] = uint8_t(f[i] < 128 ? f[i] + 5 : f[i] - 5);
    clock.advance(0.2);
    EXPECT_TRUE(show(link, nudged));
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    EXPECT_EQ(kb.slotColors(kKeys), keyBytes(f));

    // One channel of one key moved by 6 from what was last written.
    Frame six = nudged;
    six[3 * 40] = uint8_t(f[3 * 40] < 128 ? f[3 * 40] + 6 : f[3 * 40] - 6);
    clock.advance(0.2);
    show(link, six);
    auto out = outputsFrom(kb, mark);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, longReport(kPk, 0x1A, {zone(40), six[120], six[121], six[122]}));
    EXPECT_EQ(out[1].bytes, kFrameEnd);

    // More than a second after the last full refresh every key goes out again.
    clock.advance(1.0);
    const size_t before = kb.device()->outputs().size();
    show(link, six);
    EXPECT_EQ(decode(outputsFrom(kb, before)).singles.size(), kKeys);
    EXPECT_EQ(kb.slotColors(kKeys), keyBytes(six));
}

TEST_F(G813LinkTest, ShortFrameLeavesTheKeysPastItsEndAlone) {
    SimG813 kb(*hid);
    G813Link link(time);
    const Frame f = distinct(3);
    show(link, f);
    const Frame part(30, 0x40);  // ten keys
    clock.advance(0.1);
    show(link, part);
    Bytes want = keyBytes(f);
    std::fill(want.begin(), want.begin() + 30, 0x40);
    EXPECT_EQ(kb.slotColors(kKeys), want);
    EXPECT_EQ(kb.frames(), 2);
}

// --- hand-back -------------------------------------------------------------

TEST_F(G813LinkTest, ReleaseBeforeAnyFrameWritesNothing) {
    SimG813 kb(*hid);
    G813Link link(time);
    link.release();
    link.stopped();
    EXPECT_TRUE(kb.device()->outputs().empty());
}

TEST_F(G813LinkTest, ReleaseGivesTheKeyboardBackAndTheNextFrameTakesItAgain) {
    SimG813 kb(*hid);
    G813Link link(time);
    show(link, distinct(1));
    link.release();
    ASSERT_TRUE(link.waitIdle());
    EXPECT_EQ(kb.device()->outputs().back().bytes, kToOnboard);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(kb.hostMode());
    EXPECT_TRUE(log.has("[g813] 已切回键盘自带灯效"));
    // The interface stays open.
    EXPECT_TRUE(link.connected());
    EXPECT_EQ(kb.device()->openCount(), 1);

    // Not under host control any more: a second release writes nothing.
    const size_t mark = kb.device()->outputs().size();
    link.stopped();
    ASSERT_TRUE(link.waitIdle());
    EXPECT_EQ(kb.device()->outputs().size(), mark);

    const Frame f = distinct(5);
    clock.advance(0.1);
    show(link, f);
    const auto out = outputsFrom(kb, mark);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].bytes, kToHost);
    EXPECT_EQ(decode(out).singles.size(), kKeys);  // the whole frame again
    EXPECT_EQ(kb.slotColors(kKeys), keyBytes(f));
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(kb.device()->opensEver(), 1);
}

TEST_F(G813LinkTest, DestroyingTheLinkHandsTheKeyboardBack) {
    SimG813 kb(*hid);
    {
        G813Link link(time);
        show(link, distinct(1));
    }
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->openCount(), 0);
}

// Every G813 present at quit gets its own lighting back exactly once: the
// sender's hand-back on the link's own handle when it had the keyboard under
// host control, else one through a handle of the quit's own (a lookup of the
// on-board feature, then the switch).
TEST_F(G813LinkTest, TheQuitHandsTheKeyboardBackExactlyOnce) {
    struct Case {
        const char* what;
        std::function<void(SimG813&, G813Link&)> before;  // after a first frame
        int lookups;   // at quit
        int switches;  // to on-board lighting, at quit
        int opens;     // handles opened at quit
        int openAfter; // handles still open after it
    };
    const std::vector<Case> cases = {
        {"under host control", [](SimG813&, G813Link&) {}, 0, 1, 0, 0},
        {"given back before the quit",
         [](SimG813&, G813Link& link) {
             link.release();
             ASSERT_TRUE(link.waitIdle());
         },
         // The interface the release kept stays open until the link goes.
         1, 1, 1, 1},
        {"closed by a failed write under host control",
         [this](SimG813& kb, G813Link& link) {
             kb.device()->failWrites(platform::HidResult::error, 1);
             clock.advance(0.1);
             show(link, distinct(2));
             ASSERT_FALSE(link.connected());
             ASSERT_TRUE(kb.hostMode());
         },
         1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::WillTerminate::resetForTesting();
        SimG813 kb(*hid);
        G813Link link(time);
        show(link, distinct(1));
        ASSERT_TRUE(kb.hostMode());
        c.before(kb, link);
        const int lookups = kb.lookups();
        const int switches = kb.onboardSwitches();
        const int opens = kb.device()->opensEver();
        const size_t mark = kb.device()->outputs().size();
        platform::WillTerminate::post();
        EXPECT_EQ(kb.lookups() - lookups, c.lookups);
        EXPECT_EQ(kb.onboardSwitches() - switches, c.switches);
        EXPECT_EQ(kb.device()->opensEver() - opens, c.opens);
        EXPECT_EQ(kb.device()->openCount(), c.openAfter);
        EXPECT_TRUE(kb.handedBack());
        EXPECT_FALSE(kb.hostMode());
        const auto out = outputsFrom(kb, mark);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back().bytes, kToOnboard) << "the switch is the last word";

        // No frame follows the hand-back.
        const size_t after = kb.device()->outputs().size();
        EXPECT_FALSE(link.send(distinct(3)));
        ASSERT_TRUE(link.waitIdle());
        EXPECT_EQ(kb.device()->outputs().size(), after);
        EXPECT_TRUE(kb.handedBack());
        kb.device()->unplug();
    }
}

// A frame in which every key changed is many per-key reports and an end of
// frame. A quit that begins after the first of them leaves the rest out,
// the end of frame too, so the sender's hand-back follows the report on its
// way instead of a whole slow frame. The session turns the run loop once
// before its first report and after each: the quit, posted from the first
// turn, runs in the second.
TEST_F(G813LinkTest, AQuitDuringAFrameLeavesTheRestOfItOut) {
    SimG813 kb(*hid);
    G813Session session(time, [] {});
    session.push(distinct(1));
    ASSERT_TRUE(session.lastOk());
    ASSERT_TRUE(kb.hostMode());
    const size_t mark = kb.device()->outputs().size();

    bool quitRan = false;
    platform::RunLoop::current()->post([&] {
        platform::RunLoop::current()->post([&] {
            (void)QuitHandBack::run(clock, 1.0);
            quitRan = true;
        });
    });
    session.push(distinct(2));
    EXPECT_TRUE(quitRan);
    EXPECT_FALSE(session.lastOk());
    const auto after = outputsFrom(kb, mark);
    ASSERT_EQ(after.size(), 1u) << "one more report, then nothing";
    EXPECT_EQ(after[0].bytes[2], kPk);
    EXPECT_NE(after[0].bytes, kFrameEnd);

    // A frame that starts after the quit began writes nothing either.
    session.push(distinct(3));
    EXPECT_EQ(kb.device()->outputs().size(), mark + 1);
}

TEST_F(G813LinkTest, QuitRestoresAKeyboardNoLinkEverTouched) {
    SimG813 kb(*hid);
    G813Link link(time);
    platform::WillTerminate::post();
    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, kLookupOnboard);
    EXPECT_EQ(out[1].bytes, kToOnboard);
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(G813LinkTest, QuitWithASilentKeyboardOnlyAsks) {
    SimG813 kb(*hid);
    kb.setAnswering(false);
    G813Link link(time);
    platform::WillTerminate::post();
    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, kLookupOnboard);
}

// --- failures ----------------------------------------------------------------

TEST_F(G813LinkTest, UnplugMidFrameThenReopenAtMostOnceASecond) {
    SimG813 kb(*hid);
    G813Link link(time);
    kb.unplugAfter(6);  // lookups, host control, then 3 per-key reports
    show(link, distinct(1));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(kb.device()->outputs().size(), 6u);
    EXPECT_EQ(kb.frames(), 0);
    // Either the failed write or the removal notice closes the interface.
    EXPECT_LE(log.count("[g813] 发送失败 E"), 1);
    EXPECT_FALSE(link.send(distinct(2)));  // the sender knows the last frame failed
    ASSERT_TRUE(link.waitIdle());

    for (int i = 0; i < 3; ++i) {
        clock.advance(1.1);
        show(link, distinct(3));
    }
    EXPECT_EQ(log.count("[g813] 找不到 / 打不开键盘"), 1);

    kb.device()->plug();
    clock.advance(0.5);
    show(link, distinct(4));
    EXPECT_EQ(kb.device()->opensEver(), 1) << "not again within a second";
    clock.advance(1.1);
    const Frame f = distinct(5);
    show(link, f);
    EXPECT_TRUE(link.connected());
    EXPECT_TRUE(link.send(f));
    ASSERT_TRUE(link.waitIdle());
    EXPECT_EQ(kb.slotColors(kKeys), keyBytes(f));
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(log.count("[g813] 发送通道已连上"), 2);
}

TEST_F(G813LinkTest, AKeyboardThatNeverAnswersIsClosedAgain) {
    SimG813 kb(*hid);
    kb.setAnswering(false);
    G813Link link(time);
    show(link, distinct(1));
    EXPECT_TRUE(log.has("[g813] 读不到逐键灯光功能(0x8081=0 0x8100=0)"));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.device()->outputs().size(), 2u);  // the two lookups, nothing else
    EXPECT_FALSE(link.send(distinct(1)));
    ASSERT_TRUE(link.waitIdle());
    // Logged at every attempt, at most once a second.
    clock.advance(1.1);
    show(link, distinct(1));
    EXPECT_EQ(log.count("[g813] 读不到逐键灯光功能"), 2);
}

TEST_F(G813LinkTest, AKeyboardWithoutPerKeyLightingIsLeftAlone) {
    sim::SimG813Profile profile;
    profile.perKeyIndex = 0;
    SimG813 kb(*hid, profile);
    G813Link link(time);
    show(link, distinct(1));
    EXPECT_TRUE(log.has("[g813] 读不到逐键灯光功能(0x8081=0 0x8100=10)"));
    EXPECT_EQ(kb.hostSwitches(), 0);
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(G813LinkTest, HostControlUnansweredOrRefusedWritesNoKeys) {
    for (bool refuse : {false, true}) {
        SimG813 kb(*hid);
        G813Link link(time);
        // The lookups are answered, the switch is not (or refused).
        if (refuse) {
            kb.refuseHost(true);
        } else {
            kb.device()->onOutput([&kb](platform::SimDevice& d, const SimReport& r) {
                if (r.bytes[2] == 0x00) d.pushInput(Bytes(r.bytes.begin(), r.bytes.end()));
                (void)kb;
            });
        }
        show(link, distinct(1));
        EXPECT_EQ(kb.perKey(1) + kb.perKey(6) + kb.perKey(7), 0);
        EXPECT_FALSE(link.connected());
        EXPECT_EQ(kb.device()->openCount(), 0);
        kb.device()->unplug();
        clock.advance(1.1);
    }
    EXPECT_EQ(log.count("[g813] 切电脑控制没应答"), 1);
    EXPECT_EQ(log.count("[g813] 切电脑控制被键盘拒绝"), 1);
}

TEST_F(G813LinkTest, UnansweredKeyWritesAreForgivenAfterTheWindowWait) {
    SimG813 kb(*hid);
    kb.setAnsweringKeys(false);
    G813Link link(time);
    show(link, distinct(6));  // opens the statistics period
    // A full frame is 30 reports. 14 are still in flight from the first
    // frame: the 3rd report finds 16 in flight and waits, then the window
    // counts as drained; 16 reports later it is full again.
    clock.advance(1.1);
    const double before = clock.now();
    const Frame f = distinct(7);
    show(link, f);
    EXPECT_EQ(link.session().stalls(), 2);
    EXPECT_NEAR(clock.now() - before, 2 * 0.03, 0.005);
    EXPECT_EQ(kb.slotColors(kKeys), keyBytes(f));
    EXPECT_EQ(kb.frames(), 2);
}

TEST_F(G813LinkTest, StatisticsLineEveryThirtySeconds) {
    SimG813 kb(*hid);
    G813Link link(time);
    for (int i = 0; i < 34; ++i) {
        show(link, distinct(i));
        clock.advance(1.0);
    }
    const std::regex line(
        R"(\[g813\] 节奏 \d+\.\d 帧/秒  发 \d+ 包  应答 \d+  出错 0  发送耗时 \d+%  其中写报文 \d+%  等应答 \d+%  超时 0)");
    int found = 0;
    for (const auto& l : log.lines()) found += std::regex_match(l, line) ? 1 : 0;
    EXPECT_EQ(found, 1);
}

// --- the whitelist -------------------------------------------------------------

TEST_F(G813LinkTest, ReportsOffTheWhitelistAreRefusedWithALogLine) {
    SimG813 kb(*hid);
    G813Session s(*time);  // driven on this thread
    s.push(distinct(1));
    ASSERT_TRUE(s.connected());
    ASSERT_EQ(s.pk(), kPk);
    const size_t mark = kb.device()->outputs().size();
    const Bytes refused[] = {
        longReport(kPk, 0x2A, {1, 2, 3, 4}),    // a per-key function we never use
        longReport(kOb, 0x1A, {0x03}),          // a mode that is neither host nor own
        longReport(kOb, 0x2A, {0x02}),          // another on-board function
        longReport(0x00, 0x0A, {0x1D, 0x4B}),   // a lookup of another feature
        longReport(0x00, 0x1A, {0x80, 0x81}),   // another root function
        longReport(kPk, 0x15, {1, 2, 3, 4}),    // another software id
        longReport(kPk, 0x7A, {0x01}),          // an end of frame with parameters
        longReport(0x05, 0x1A, {1, 2, 3, 4}),   // a feature we never looked up
        Bytes{0x10, 0xFF, kPk, 0x1A, 1, 2, 3},  // a short report
    };
    for (const Bytes& r : refused) EXPECT_FALSE(s.write(r)) << int(r[2]) << " " << int(r[3]);
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    EXPECT_EQ(log.count("[g813] 白名单拦下一包,不发:"), int(std::size(refused)));
    EXPECT_TRUE(log.has("[g813] 白名单拦下一包,不发:11 FF 09 2A 01 02 03 04"));
    EXPECT_TRUE(s.write(longReport(kPk, 0x1A, {zone(10), 1, 2, 3})));
    EXPECT_EQ(kb.strange(), 0);
}

}  // namespace
}  // namespace ovik
