// The G610: its keys (a subset of the G813's slots), the white-level rule,
// and its link against the simulated keyboard for its whole life.
#include "drivers/logitech/g610_proto.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "drivers/driver_log.h"
#include "drivers/logitech/g610_link.h"
#include "drivers/logitech/g813_proto.h"
#include "drivers/logitech/sim/sim_logitech.h"
#include "platform/files/settings.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimHid;
using platform::SimReport;
using sim::kLogitechKeys;
using sim::SimG610;
using Bytes = std::vector<uint8_t>;

// The table covers 114 slots, of which the G610 lights 108: 104 main keys and four media keys. The
// six left over are slots 0 to 5, which is why the tests below start at slot 6 or expect nothing
// there.
constexpr size_t kSlots = 114;
constexpr int kFnSlot = 106;

// The slots the G610 lights, from the keyboard's table: keys with a usage,
// Fn and the four media keys.
bool lit(size_t slot) {
    // The media slots are named by number because the table gives them no positive usage: the main
    // keys alone already make 104, and these four bring the count to 108.
    return kLogitechKeys[slot].code > 0 || slot == size_t(kFnSlot) || (slot >= 6 && slot <= 9);
}

// --- the model ---------------------------------------------------------------

TEST(G610Model, KeysAreTheG813SlotsWithAUsageFnAndMedia) {
    // `at` walks the G610's list while `s` walks the table, so equal entries at each step prove
    // the order as well as the choice of keys. The size is asserted first, and the bound inside
    // the loop stops the test before it could read past the end.
    const KeySlots& keys = G610::keys();
    ASSERT_EQ(keys.size(), 108u);
    size_t at = 0;
    for (size_t s = 0; s < kSlots; ++s) {
        if (!lit(s)) continue;
        ASSERT_LT(at, keys.size());
        EXPECT_EQ(keys[at], G813::keys()[s]) << "slot " << s;
        ++at;
    }
    EXPECT_EQ(keys.front().slot, 6);  // G1 to G5 and the logo are left out
}

// The main list excludes the media keys, since those travel in a report group of their own. Fn has
// to be given the id E7 here; the other main keys carry the table's usage unchanged.
TEST(G610Model, MainKeysCarryFnAsTheRightGuiId) {
    const KeySlots& main = G610::main();
    ASSERT_EQ(main.size(), 104u);
    for (const KeySlot& k : main) {
        EXPECT_FALSE(k.name.starts_with("Media"));
        if (k.slot == kFnSlot) {
            EXPECT_EQ(k.code, 0xE7);
        } else {
            EXPECT_EQ(k.code, kLogitechKeys[size_t(k.slot)].code);
        }
    }
}

TEST(G610Model, MediaKeysLeftToRight) {
    using M = G610::MediaKey;
    // Each pair is the id sent in the report and the slot its colour is read from.
    EXPECT_EQ(G610::media(), (std::vector<M>{{0xB7, 6}, {0xB6, 7}, {0xCD, 8}, {0xB5, 9}}));
    // Found by place, not by list order.
    KeySlots shuffled = {{40, "Media3", 0, {30, 0, 1, 1}},
                         {41, "Media1", 0, {10, 0, 1, 1}},
                         {42, "Media4", 0, {40, 0, 1, 1}},
                         {43, "Media2", 0, {20, 0, 1, 1}},
                         {44, "Esc", 41, {0, 0, 1, 1}}};
    // Sorted by x the slots are 41 (10), 43 (20), 40 (30) and 42 (40), and the ids B7, B6, CD, B5
    // are dealt out in that order. Esc stands furthest left, at x 0, yet takes no id, so place is
    // compared among the media keys only.
    EXPECT_EQ(G610::mediaOf(shuffled),
              (std::vector<M>{{0xB7, 41}, {0xB6, 43}, {0xCD, 40}, {0xB5, 42}}));
    // This removes the key at slot 40 and leaves three media keys. The result is then empty:
    // handing out ids to an incomplete row would shift them onto the wrong keys.
    shuffled.erase(shuffled.begin());
    EXPECT_TRUE(G610::mediaOf(shuffled).empty());
}

// The level is not a sum of one level per channel: full red, green and blue give 89, 218 and 89,
// which add up to 396, while white gives 255. Two of these values carry later tests: grey 128
// becomes 164, and red and blue share 89.
TEST(G610Model, WhiteLevels) {
    struct Case {
        uint8_t r, g, b, level;
    };
    const Case cases[] = {{0, 0, 0, 0},     {255, 255, 255, 255}, {255, 0, 0, 89},
                          {0, 255, 0, 218}, {0, 0, 255, 89},      {128, 128, 128, 164},
                          {10, 10, 10, 21}, {200, 100, 50, 154}};
    for (const Case& c : cases) {
        EXPECT_EQ(G610::level(c.r, c.g, c.b), c.level)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(G610Model, MonoTurnsWholeColoursIntoLevels) {
    // Seven bytes are two whole colours and one byte over. Each colour becomes its level three
    // times, so the length and the slot offsets stay as they were, and the odd byte passes through
    // untouched.
    EXPECT_EQ(G610::mono(Bytes{255, 0, 0, 128, 128, 128, 7}),
              (Bytes{89, 89, 89, 164, 164, 164, 7}));
    EXPECT_EQ(G610::mono(Bytes{255, 0}), (Bytes{255, 0}));
    EXPECT_TRUE(G610::mono(Bytes{}).empty());
}

// --- the link ----------------------------------------------------------------

Bytes groupReport(uint8_t group, const std::vector<std::pair<uint8_t, uint8_t>>& entries) {
    // Builds the expected report by hand rather than through the driver, so a mistake there cannot
    // hide in both. Entries of four bytes start at byte 8, so 14 of them end exactly at byte 63; a
    // caller must not pass more, or the writes run past the vector.
    Bytes b(64, 0);
    b[0] = 0x12;
    b[1] = 0xFF;
    b[2] = 0x0C;
    b[3] = 0x3D;
    b[5] = group;
    b[7] = uint8_t(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        b[8 + 4 * i] = entries[i].first;
        // White is sent as three equal colour bytes.
        b[9 + 4 * i] = b[10 + 4 * i] = b[11 + 4 * i] = entries[i].second;
    }
    return b;
}

const Bytes kApply = [] {
    Bytes b(20, 0);
    b[0] = 0x11;
    b[1] = 0xFF;
    b[2] = 0x0C;
    b[3] = 0x5D;
    return b;
}();

// The main keys' ids in slot order, from the keyboard's table.
std::vector<uint8_t> mainIds() {
    // Fn is tested before the usage, so it goes in as E7 whatever the table holds for it.
    std::vector<uint8_t> ids;
    for (size_t s = 0; s < kSlots; ++s) {
        if (s == size_t(kFnSlot)) {
            ids.push_back(0xE7);
        } else if (kLogitechKeys[s].code > 0) {
            ids.push_back(uint8_t(kLogitechKeys[s].code));
        }
    }
    return ids;
}

Frame grey(uint8_t v) {
    return Frame(kFrameBytes, v);
}

class G610LinkTest : public testing::Test {
  protected:
    void SetUp() override {
        // What a hand-back owes is kept in the settings: each test its own.
        platform::installSettings(platform::makeMemorySettings());
        // The quit notice is reached through static calls and shared by the tests, so it is reset
        // before and after each one; a quit posted by one test must not carry over into the next.
        platform::WillTerminate::resetForTesting();
    }
    void TearDown() override { platform::WillTerminate::resetForTesting(); }

    // The order of these members matters: the simulated service is created with the clock, and the
    // scope is then given that service. They are destroyed in reverse.
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    testing_support::DriverLog log;

    static std::vector<SimReport> since(const SimG610& kb, size_t mark) {
        // `mark` is an earlier count of reports, so this is what was written after it. Capping it
        // at the present size yields an empty list, not an invalid range, if there are now fewer
        // reports.
        auto out = kb.device()->outputs();
        return {out.begin() + std::ptrdiff_t(std::min(mark, out.size())), out.end()};
    }
    // Levels of the lit slots as the keyboard shows them.
    static std::vector<int> shown(const SimG610& kb) {
        // Skips the slots the keyboard lacks, so a uniform frame compares with 108 equal values.
        std::vector<int> v;
        for (size_t s = 0; s < kSlots; ++s)
            if (lit(s)) v.push_back(kb.levelAt(s));
        return v;
    }
};

TEST_F(G610LinkTest, FirstFrameWritesEveryKeyInGroupsOf14ThenApplies) {
    SimG610 kb(*hid);
    G610Link link(0xC333, clock);
    EXPECT_DOUBLE_EQ(link.frameInterval(), 0.03);
    ASSERT_TRUE(link.send(grey(128)));
    EXPECT_TRUE(link.connected());
    EXPECT_TRUE(log.has("[g610] 灯光接口已连上"));

    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 10u);  // 8 key reports, 1 media report, apply
    const auto ids = mainIds();
    ASSERT_EQ(ids.size(), 104u);
    for (size_t r = 0; r < 8; ++r) {
        // Seven reports hold 14 keys each, 98 in all; the eighth, at r = 7, holds the remaining
        // six, ids 98 to 103.
        std::vector<std::pair<uint8_t, uint8_t>> entries;
        for (size_t i = r * 14; i < std::min<size_t>(104, r * 14 + 14); ++i)
            entries.push_back({ids[i], 164});
        EXPECT_EQ(out[r].bytes, groupReport(1, entries)) << "report " << r;
        EXPECT_EQ(out[r].reportId, 0x12);
    }
    EXPECT_EQ(out[8].bytes, groupReport(2, {{0xB7, 164}, {0xB6, 164}, {0xCD, 164}, {0xB5, 164}}));
    EXPECT_EQ(out[9].bytes, kApply);
    EXPECT_EQ(out[9].reportId, 0x11);
    EXPECT_EQ(shown(kb), std::vector<int>(108, 164));
    EXPECT_EQ(kb.levelAt(0), -1);  // G1 is not a G610 key
    EXPECT_EQ(kb.strange(), 0);
    EXPECT_EQ(kb.frames(), 1);
}

TEST_F(G610LinkTest, OnlyChangedLevelsAreWrittenAndAFullRefreshOnceASecond) {
    SimG610 kb(*hid);
    G610Link link(0xC333, clock);
    Frame f = grey(128);
    // Byte offset of slot 50, three bytes to a slot. It lies outside the slots changed further
    // down, so it adds nothing to their reports.
    const size_t red = 3 * 50;
    f[red + 1] = f[red + 2] = 0;
    f[red] = 255;
    ASSERT_TRUE(link.send(f));
    size_t mark = kb.device()->outputs().size();

    // The same frame, and one whose colours change but not their levels:
    // blue shows the same white as red, and G1-G5 and the logo are no G610 keys.
    clock.advance(0.5);
    EXPECT_TRUE(link.send(f));
    Frame sameLevels = f;
    std::swap(sameLevels[red], sameLevels[red + 2]);
    std::fill(sameLevels.begin(), sameLevels.begin() + 18, 9);
    EXPECT_TRUE(link.send(sameLevels));
    // Both sends return true without writing: an unchanged frame counts as a success, not a
    // failure.
    EXPECT_EQ(kb.device()->outputs().size(), mark);

    // 15 keys change: 14 and 1, then the apply report.
    for (size_t s = 26; s < 41; ++s) std::fill_n(f.begin() + std::ptrdiff_t(3 * s), 3, 255);
    clock.advance(0.1);
    ASSERT_TRUE(link.send(f));
    auto out = since(kb, mark);
    ASSERT_EQ(out.size(), 3u);
    std::vector<std::pair<uint8_t, uint8_t>> first, second;
    for (size_t s = 26; s < 40; ++s) first.push_back({uint8_t(kLogitechKeys[s].code), 255});
    second.push_back({uint8_t(kLogitechKeys[40].code), 255});
    EXPECT_EQ(out[0].bytes, groupReport(1, first));
    EXPECT_EQ(out[1].bytes, groupReport(1, second));
    EXPECT_EQ(out[2].bytes, kApply);

    // A media key alone: a media report and the apply.
    mark = kb.device()->outputs().size();
    std::fill_n(f.begin() + 3 * 8, 3, 0);
    ASSERT_TRUE(link.send(f));
    out = since(kb, mark);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, groupReport(2, {{0xCD, 0}}));

    // By now 1.6 s have passed since the first full write, so an unchanged frame brings all ten
    // reports again.
    mark = kb.device()->outputs().size();
    clock.advance(1.0);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(since(kb, mark).size(), 10u);
    // Group 1 took 104 entries in the first frame, 15 in the change and 104 in the refresh, 223
    // together. Media entries belong to group 2 and are not counted.
    EXPECT_EQ(kb.entries(1), 104 * 2 + 15);
}

TEST_F(G610LinkTest, KeysPastTheFrameEndGoDark) {
    SimG610 kb(*hid);
    G610Link link(0xC333, clock);
    // 62 bytes: slot 19 ends at byte 59, and slot 20 has only two of its three. A partly present
    // colour counts as missing, so slot 20 is dark like those after it.
    Frame f(3 * 20 + 2, 255);  // slot 20 is cut short
    ASSERT_TRUE(link.send(f));
    for (size_t s = 6; s < kSlots; ++s) {
        if (!lit(s)) continue;
        EXPECT_EQ(kb.levelAt(s), s < 20 ? 255 : 0) << "slot " << s;
    }
}

TEST_F(G610LinkTest, ReleaseWritesFullWhiteAndCloses) {
    SimG610 kb(*hid);
    G610Link link(0xC333, clock);
    ASSERT_TRUE(link.send(grey(10)));
    const size_t mark = kb.device()->outputs().size();
    link.release();
    const auto out = since(kb, mark);
    ASSERT_EQ(out.size(), 10u);  // 8 key reports, 1 media report, apply
    EXPECT_EQ(out[8].bytes, groupReport(2, {{0xB7, 255}, {0xB6, 255}, {0xCD, 255}, {0xB5, 255}}));
    EXPECT_EQ(out[9].bytes, kApply);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(shown(kb), std::vector<int>(108, 255));
    EXPECT_TRUE(log.has("[g610] 停止:全部键写回最亮白光"));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(kb.device()->openCount(), 0);

    // Stopping again finds nothing open and writes nothing; the next frame
    // opens again at once and writes every key.
    link.stopped();
    // The total stays at the ten reports of the release.
    EXPECT_EQ(kb.device()->outputs().size(), mark + 10);
    clock.advance(1.1);
    ASSERT_TRUE(link.send(grey(10)));
    // The colour is the same as before the release, yet all ten reports go out: the keys show full
    // white now, so the levels sent earlier must not be used to skip any.
    EXPECT_EQ(kb.device()->outputs().size(), mark + 20);
    EXPECT_FALSE(kb.handedBack());
}

TEST_F(G610LinkTest, ReleaseOfALinkThatNeverOpenedWritesNothing) {
    SimG610 kb(*hid);
    G610Link link(0xC333, clock);
    link.release();
    EXPECT_TRUE(kb.device()->outputs().empty());
    EXPECT_EQ(kb.device()->opensEver(), 0);
}

TEST_F(G610LinkTest, TwoInterfacesTakeTheirOwnReports) {
    sim::SimG610Profile profile;
    profile.split = true;
    SimG610 kb(*hid, profile);
    ASSERT_NE(kb.device(), kb.small());
    G610Link link(0xC333, clock);
    ASSERT_TRUE(link.send(grey(255)));
    // The nine key-group reports go to one interface and the apply report to the other; both must
    // be closed on release.
    EXPECT_EQ(kb.device()->outputs().size(), 9u);
    ASSERT_EQ(kb.small()->outputs().size(), 1u);
    EXPECT_EQ(kb.small()->outputs()[0].bytes, kApply);
    EXPECT_EQ(shown(kb), std::vector<int>(108, 255));
    link.release();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.small()->openCount(), 0);
}

TEST_F(G610LinkTest, OpensOnlyItsOwnProductAtMostOnceASecond) {
    sim::SimG610Profile other;
    other.pid = 0xC338;
    SimG610 kb(*hid, other);
    G610Link link(0xC333, clock);
    EXPECT_FALSE(link.send(grey(1)));
    clock.advance(0.5);
    EXPECT_FALSE(link.send(grey(1)));
    clock.advance(0.6);
    EXPECT_FALSE(link.send(grey(1)));
    EXPECT_EQ(kb.device()->opensEver(), 0);
    // Three failed sends at 0, 0.5 and 1.1 s log one line, so a missing keyboard does not fill the
    // log at frame rate.
    EXPECT_EQ(log.count("[g610] 找不到 / 打不开灯光接口(先退出 G HUB)"), 1);

    // The second link opens at once on the same clock: the wait between attempts belongs to each
    // link, not to the product family.
    G610Link right(0xC338, clock);
    EXPECT_TRUE(right.send(grey(1)));
    EXPECT_EQ(kb.device()->opensEver(), 1);
}

TEST_F(G610LinkTest, UnplugMidFrameThenTheSameFrameGoesOutAgain) {
    SimG610 kb(*hid);
    G610Link link(0xC333, clock);
    kb.unplugAfter(3);
    const Frame f = grey(200);
    EXPECT_FALSE(link.send(f));
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(log.has("[g610] 发送失败 ENODEV(设备不在了),断开重连"));
    // The cut comes after three reports, before the apply, so no frame was completed.
    EXPECT_EQ(kb.frames(), 0);

    clock.advance(1.1);
    EXPECT_FALSE(link.send(f));
    kb.device()->plug();
    // The failed attempt just before started a new wait, so plugging in is not enough; the clock
    // must move past it before the link tries again.
    clock.advance(1.1);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(shown(kb), std::vector<int>(108, G610::level(200, 200, 200)));
    EXPECT_EQ(log.count("[g610] 找不到 / 打不开灯光接口"), 1);
}

TEST_F(G610LinkTest, AKeyboardThatTakesNoReportFailsTheFrame) {
    SimG610 kb(*hid);
    G610Link link(0xC333, clock);
    kb.device()->failWrites(HidResult::timeout);
    EXPECT_FALSE(link.send(grey(50)));
    EXPECT_TRUE(log.has("[g610] 发送失败 ETIMEDOUT(超时),断开重连"));
    EXPECT_EQ(kb.frames(), 0);
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(G610LinkTest, ReportsOffTheWhitelistAreRefused) {
    SimG610 kb(*hid);
    G610Link link(0xC333, clock);
    // Opens the link first, so the refusals below come from the report check and not from a closed
    // interface.
    ASSERT_TRUE(link.send(grey(0)));
    const size_t mark = kb.device()->outputs().size();
    // Each report below differs from an accepted one in a single byte: unequal colour bytes, an
    // unknown group, a count above the 14 that fit, data after the last entry, an argument on the
    // apply, and other values in bytes 2 and 3.
    Bytes coloured = groupReport(1, {{0x04, 10}});
    coloured[10] = 99;  // not a white level
    Bytes group3 = groupReport(1, {{0x04, 10}});
    group3[5] = 3;
    Bytes fifteen = groupReport(1, {{0x04, 10}});
    fifteen[7] = 15;
    Bytes stray = groupReport(1, {{0x04, 10}});
    stray[40] = 1;  // bytes past the entries
    Bytes applyArgs = kApply;
    applyArgs[4] = 1;
    Bytes otherFeature = kApply;
    otherFeature[2] = 0x0D;
    Bytes otherFunction = groupReport(1, {{0x04, 10}});
    otherFunction[3] = 0x1D;
    for (const Bytes& r :
         {coloured, group3, fifteen, stray, applyArgs, otherFeature, otherFunction})
        EXPECT_FALSE(link.writeReport(r));
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    EXPECT_EQ(log.count("[g610] 白名单拦下一包,不发:"), 7);
    EXPECT_TRUE(log.has("[g610] 白名单拦下一包,不发:12 FF 0C 3D 00 03 00 01"));
    // The unaltered report still goes through, which shows that the changed byte was the cause
    // each time and that a refusal does not close the link.
    EXPECT_TRUE(link.writeReport(groupReport(1, {{0x04, 10}})));
}

TEST_F(G610LinkTest, QuitWritesFullWhiteAndNoFrameFollows) {
    SimG610 kb(*hid);
    G610Link link(0xC333, clock);
    ASSERT_TRUE(link.send(grey(30)));
    platform::WillTerminate::post();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(link.state(), G610Link::State::quit);
    const size_t mark = kb.device()->outputs().size();
    // Past the one-second wait, so the refused frame is due to the quit state and not to the
    // pacing of attempts.
    clock.advance(1.1);
    EXPECT_FALSE(link.send(grey(60)));
    link.release();
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    EXPECT_EQ(kb.device()->openCount(), 0);
}

// The link exists but has sent no frame, so it has nothing to hand back and the quit must leave
// the keyboard's own lighting as it is.
TEST_F(G610LinkTest, QuitLeavesAKeyboardNeverWrittenAlone) {
    SimG610 kb(*hid);
    G610Link link(0xC333, clock);
    platform::WillTerminate::post();
    EXPECT_TRUE(kb.device()->outputs().empty());
}

}  // namespace
}  // namespace ovik
