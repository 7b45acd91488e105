// The EX60 link against its simulated keyboard: colour conversion, packet
// size, take-over with the colour backup, frames byte for byte with the ring
// LEDs, unchanged frames, the hand-back (also after a failed frame and from
// the quit path), refusals and unplugging; and its catalogue entry.
#include "drivers/ex60/ex60_link.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <optional>
#include <string>
#include <thread>

#include "app/board_list.h"
#include "boards/calibration_file.h"
#include "platform/files/data_dir.h"
#include "drivers/driver_log.h"
#include "drivers/ex60/ex60_catalog.h"
#include "drivers/ex60/ex60_proto.h"
#include "drivers/ex60/sim/sim_ex60.h"
#include "drivers/held_exchange.h"
#include "platform/files/settings.h"
#include "platform/threads/clock.h"
#include <QByteArray>
#include <QVariant>
#include "platform/hid/sim_hid.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimEx60;
using test::CalibrationFiles;
using Bytes = std::vector<uint8_t>;

TEST(EX60Model, HsvTable) {
    struct Case {
        uint8_t r, g, b;
        std::array<uint8_t, 3> want;
    };
    const Case cases[] = {
        {255, 0, 0, {0, 255, 255}},     {0, 255, 0, {85, 255, 255}},   {0, 0, 255, {170, 255, 255}},
        {255, 0, 255, {213, 255, 255}}, {255, 128, 0, {21, 255, 255}}, {10, 20, 30, {149, 170, 30}},
        {128, 128, 128, {0, 0, 128}},   {0, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(EX60::hsv(c.r, c.g, c.b), c.want);
}

TEST(EX60Model, WhitelistAndCatalogue) {
    for (int c = 0; c < 256; ++c) {
        const bool want =
            c == 0x01 || c == 0xF6 || c == 0x5E || c == 0x5F || c == 0x64 || c == 0x6A || c == 0x6B;
        EXPECT_EQ(EX60::allowed(uint8_t(c)), want) << c;
    }
    const Board& b = *catalog::ex60();
    EXPECT_EQ(b.id, "ex60");
    EXPECT_EQ(b.title, "EX60");
    EXPECT_EQ(b.vid, 0xAA96);
    EXPECT_EQ(b.pid, 0xAB1F);
    EXPECT_EQ(b.nkroID, -1);
    EXPECT_EQ(b.prefix, "lights.ex60.");
    EXPECT_EQ(b.leds, 130);
    EXPECT_EQ(b.baseKeys.size(), 61u);
    // Every LED has a key or a ring pair, none twice, each pair owned by a key.
    std::set<int64_t> leds, keySlots;
    for (const auto& k : b.baseKeys) keySlots.insert(k.slot);
    leds = keySlots;
    for (const auto& [led, owner] : EX60::map().extra) {
        EXPECT_TRUE(leds.insert(led).second) << led;
        EXPECT_TRUE(keySlots.count(owner)) << owner;
    }
    EXPECT_EQ(leds.size(), 130u);
    EXPECT_EQ(*leds.rbegin(), 129);
    const auto all = lightBoards();
    const auto at = [&](const std::string& id) {
        return std::find_if(all.begin(), all.end(), [&](const auto& x) { return x->id == id; }) -
               all.begin();
    };
    ASSERT_LT(at("ex60"), std::ptrdiff_t(all.size()));
    EXPECT_LT(at("ex60"), at("imk-sunny75"));
    EXPECT_LT(at("imk-sunny75"), std::ptrdiff_t(all.size()));
}

// The stored debt of a hand-back cut short: the flag, a comma and the 130
// LEDs' 390 colour bytes as lower-case hex; nothing else is read.
TEST(EX60Owed, TheStoredTextHoldsTheFlagAndAllColoursAndNothingElseIsRead) {
    EX60::Owed owed{.switched = true, .colours = Bytes(390)};
    for (size_t i = 0; i < owed.colours.size(); ++i) owed.colours[i] = uint8_t(i & 0xFF);
    const std::string text = EX60::owedText(owed);
    ASSERT_EQ(text.size(), 782u);
    EXPECT_EQ(text.substr(0, 12), "1,0001020304");
    EXPECT_EQ(text.substr(2 + 2 * 250, 12), "fafbfcfdfeff");
    EXPECT_EQ(text.substr(776), "838485");  // bytes 387..389
    EXPECT_EQ(EX60::parseOwed(text), owed);

    const std::optional<EX60::Owed> plain = EX60::parseOwed("0," + std::string(780, 'a'));
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->switched);
    EXPECT_EQ(plain->colours, Bytes(390, 0xAA));

    const std::string body = std::string(780, '0');
    for (const std::string& bad : {
             std::string(),
             "1," + std::string(778, '0'),   // 389 bytes
             "1," + std::string(782, '0'),   // 391 bytes
             "1," + std::string(779, '0'),   // half a byte short
             "2," + body,                    // no such flag
             "1;" + body,                    // no comma
             "1," + std::string(779, '0') + "A",  // upper case is not what is written
             "1," + std::string(779, '0') + "g",
         }) {
        EXPECT_FALSE(EX60::parseOwed(bad).has_value()) << bad.size() << " " << bad.substr(0, 4);
    }
}

class EX60LinkTest : public testing::Test {
  protected:
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }

    // Lower-case hex, two digits a byte.
    static std::string hexOf(const Bytes& b) {
        std::string out;
        char two[3];
        for (const uint8_t v : b) {
            std::snprintf(two, sizeof two, "%02x", v);
            out += two;
        }
        return out;
    }

    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    static Frame frameWith(std::initializer_list<std::pair<int, std::array<uint8_t, 3>>> lit) {
        Frame f(kFrameBytes, 0);
        for (const auto& [slot, c] : lit) std::copy(c.begin(), c.end(), f.begin() + slot * 3);
        return f;
    }
    // The next start: what the last run left in the settings, in a store of
    // its own (a run of its own for the debts' turns).
    static void nextStart() {
        auto next = platform::makeMemorySettings();
        for (const std::string& k : platform::settings().keys())
            next->setValue(k, platform::settings().value(k));
        platform::installSettings(std::move(next));
    }
    // The keys a debt of these keyboards is kept under, with what they hold.
    static std::map<std::string, std::string> debts() {
        std::map<std::string, std::string> out;
        for (const std::string& k : platform::settings().keys()) {
            if (k.rfind(EX60Link::kOwedKey, 0) == 0)
                out[k] = platform::settings().text(k).value_or("?");
        }
        return out;
    }
    static std::vector<Bytes> colourWrites(const SimEx60& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs())
            if (r.bytes[0] == 0x5F) out.push_back(r.bytes);
        return out;
    }
};

TEST_F(EX60LinkTest, PacketSizeFollowsTheReport) {
    for (const auto& [size, per] : {std::pair<size_t, int>{64, 9}, {8, 1}, {32, 9}, {13, 3}}) {
        SimEx60 kb(*hid, {.reportSize = size});
        EX60Link l(time);
        (void)l.send(frameWith({}));
        EXPECT_EQ(l.per(), per) << size;
        l.release();
        kb.device()->unplug();
        clock.advance(2);
    }
}

TEST_F(EX60LinkTest, TakeOverFramesAndHandBack) {
    SimEx60 kb(*hid);
    EX60Link l(time);
    const auto [ringLed, owner] = EX60::map().extra.front();
    ASSERT_TRUE(l.send(frameWith({{int(owner), {255, 0, 0}}, {1, {0, 0, 255}}})));
    EXPECT_EQ(kb.reads(), 15);
    EXPECT_EQ(kb.effect(), SimEx60::customEffect);
    EXPECT_GT(EX60::noteUntil(), clock.now());
    const auto writes = colourWrites(kb);
    ASSERT_EQ(writes.size(), 15u);
    // LEDs 0..8 byte for byte, and the last packet of 4.
    Bytes first = {0x5F, 0x00, 0x00, 9};
    for (int i = 0; i < 9; ++i) {
        const Bytes c = i == int(owner) ? Bytes{0, 255, 255}
                        : i == 1        ? Bytes{170, 255, 255}
                                        : Bytes{0, 0, 0};
        first.insert(first.end(), c.begin(), c.end());
    }
    first.resize(32, 0);
    EXPECT_EQ(writes[0], first);
    EXPECT_EQ(Bytes(writes[14].begin(), writes[14].begin() + 4), (Bytes{0x5F, 0x00, 126, 4}));
    // The ring LED shows its key's red.
    const auto ledOf = [&](int64_t led) {
        const Bytes c = kb.colours();
        return Bytes(c.begin() + led * 3, c.begin() + led * 3 + 3);
    };
    EXPECT_EQ(ledOf(ringLed), (Bytes{0, 255, 255}));
    // A ring LED the frame colours itself keeps that colour.
    clock.advance(0.1);
    ASSERT_TRUE(l.send(frameWith({{int(owner), {255, 0, 0}}, {int(ringLed), {0, 255, 0}}})));
    EXPECT_EQ(ledOf(ringLed), (Bytes{85, 255, 255}));
    // The same frame 0.2 s later is skipped, 0.35 s after the write it goes again.
    const size_t n = colourWrites(kb).size();
    clock.advance(0.2);
    ASSERT_TRUE(l.send(frameWith({{int(owner), {255, 0, 0}}, {int(ringLed), {0, 255, 0}}})));
    EXPECT_EQ(colourWrites(kb).size(), n);
    clock.advance(0.15);
    ASSERT_TRUE(l.send(frameWith({{int(owner), {255, 0, 0}}, {int(ringLed), {0, 255, 0}}})));
    EXPECT_EQ(colourWrites(kb).size(), n + 15);

    l.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(EX60::noteUntil(), 0);
    EXPECT_TRUE(log.has("[ex60] 已写回原自定义色"));
    EXPECT_TRUE(log.has("[ex60] 已切回原灯效(6B)"));
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(EX60LinkTest, FailedFrameKeepsTheFirstBackup) {
    SimEx60 kb(*hid);
    EX60Link l(time);
    ASSERT_TRUE(l.send(frameWith({{0, {255, 0, 0}}})));
    kb.device()->failWrites(HidResult::error, 1);
    EXPECT_FALSE(l.send(frameWith({{0, {0, 255, 0}}})));
    EXPECT_FALSE(l.connected());
    clock.advance(1.5);
    ASSERT_TRUE(l.send(frameWith({{0, {0, 0, 255}}})));
    // Our colours were not read back as the keyboard's own.
    EXPECT_EQ(kb.reads(), 15);
    l.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.colours(), kb.initialColours());
    // After the hand-back a new take-over reads afresh.
    clock.advance(1.5);
    ASSERT_TRUE(l.send(frameWith({{0, {0, 0, 255}}})));
    EXPECT_EQ(kb.reads(), 30);
}

TEST_F(EX60LinkTest, ReleaseAfterAFailedFrameReopensToGiveBack) {
    SimEx60 kb(*hid);
    EX60Link l(time);
    ASSERT_TRUE(l.send(frameWith({{0, {255, 0, 0}}})));
    kb.device()->failWrites(HidResult::error, 1);
    EXPECT_FALSE(l.send(frameWith({{0, {0, 255, 0}}})));
    l.release();
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(EX60LinkTest, QuitFromAnotherThread) {
    SimEx60 kb(*hid);
    EX60Link l(time);
    ASSERT_TRUE(l.send(frameWith({{0, {255, 0, 0}}})));
    std::thread quitter([&] { l.quit(); });
    quitter.join();
    EXPECT_TRUE(kb.handedBack());
    kb.device()->clearReports();
    clock.advance(2);
    EXPECT_FALSE(l.send(frameWith({{0, {255, 0, 0}}})));
    EXPECT_TRUE(kb.device()->outputs().empty());
}

// A quit that comes while the first of a frame's fifteen colour writes is in
// the keyboard's write leaves out the other fourteen: the hand-back's own
// writes (the backup, from LED 0, then 6B) follow that one at once.
TEST_F(EX60LinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    SimEx60 kb(*hid);
    const Bytes own = kb.colours();
    EX60Link l(time);
    ASSERT_TRUE(l.send(frameWith({{0, {255, 0, 0}}})));
    const size_t n = kb.device()->outputs().size();
    clock.advance(0.1);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "ex60", [&] { return l.send(frameWith({{1, {0, 0, 255}}})); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "ex60");

    const auto out = kb.device()->outputs();
    ASSERT_GE(out.size(), n + 2);
    // LEDs 0..8 of the cut frame: only LED 1 lit, blue as HSV 170 255 255.
    Bytes first = {0x5F, 0x00, 0x00, 9, 0, 0, 0, 170, 255, 255};
    first.resize(32, 0);
    EXPECT_EQ(out[n].bytes, first);
    // Next comes the backup's first write, LEDs 0..8 as they were.
    ASSERT_GE(out[n + 1].bytes.size(), 31u);
    EXPECT_EQ(Bytes(out[n + 1].bytes.begin(), out[n + 1].bytes.begin() + 4),
              (Bytes{0x5F, 0x00, 0x00, 9}));
    EXPECT_EQ(Bytes(out[n + 1].bytes.begin() + 4, out[n + 1].bytes.begin() + 31),
              Bytes(own.begin(), own.begin() + 27));
    EXPECT_EQ(out.back().bytes[0], 0x6B) << "the hand-back ends with its own effect";
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.colours(), own);
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(EX60LinkTest, SilentKeyboardIsNotTakenOver) {
    SimEx60 kb(*hid);
    kb.setAnswering(false);
    EX60Link l(time);
    EXPECT_FALSE(l.send(frameWith({})));
    EXPECT_TRUE(log.has("[ex60] 读原自定义色失败 @0,不开始灯效(没法写回原色)"));
    EXPECT_EQ(log.count("版本 没有回包 / 硬件 没有回包"), 1);
    EXPECT_EQ(kb.effect(), 3);
    kb.setAnswering(true);
    clock.advance(5);
    EXPECT_FALSE(l.send(frameWith({})));  // no new attempt for 10 s
    EXPECT_EQ(kb.reads(), 0);
    clock.advance(5.5);
    EXPECT_TRUE(l.send(frameWith({})));
    // Released before any take-over: nothing written, only closed.
    SimEx60 other(*hid);
    kb.device()->unplug();
    EX60Link fresh(time);
    clock.advance(2);
    fresh.release();
    EXPECT_TRUE(other.device()->outputs().empty());
}

TEST_F(EX60LinkTest, UnplugAndBack) {
    SimEx60 kb(*hid);
    EX60Link l(time);
    ASSERT_TRUE(l.send(frameWith({{0, {255, 0, 0}}})));
    kb.device()->unplug();
    clock.advance(0.1);
    EXPECT_FALSE(l.send(frameWith({{0, {0, 255, 0}}})));
    clock.advance(1.5);
    EXPECT_FALSE(l.send(frameWith({{0, {0, 255, 0}}})));
    EXPECT_EQ(log.count("找不到 / 打不开灯光接口"), 1);
    kb.device()->plug();
    clock.advance(1.5);
    ASSERT_TRUE(l.send(frameWith({{0, {0, 255, 0}}})));
    l.release();
    EXPECT_TRUE(kb.handedBack());
}

// A hand-back the quit cut short (the keyboard stopped taking reports)
// leaves the keyboard's own colours stored; the next take-over, in a new run,
// writes them back and switches back before it reads anything, so that it
// keeps the keyboard's colours and not ours.
TEST_F(EX60LinkTest, AHandBackCutShortIsFinishedByTheNextTakeOverBeforeItReads) {
    SimEx60 kb(*hid);
    const Bytes own = kb.initialColours();
    {
        EX60Link l(time);
        ASSERT_TRUE(l.send(frameWith({{0, {255, 0, 0}}})));
        // Stored before the switch: the flag and every colour as read.
        EXPECT_EQ(platform::settings().text(EX60Link::kOwedKey), "1," + hexOf(own));
        EXPECT_EQ(hexOf(own).substr(0, 6), "00b478") << "LED 0 of the keyboard's ramp";
        kb.device()->failWrites(HidResult::timeout);
        l.quit();
        EXPECT_TRUE(log.has("[ex60] 写回原自定义色失败"));
    }
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(platform::settings().text(EX60Link::kOwedKey), "1," + hexOf(own)) << "still owed";

    // The next run.
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(2);
    EX60Link next(time);
    ASSERT_TRUE(next.send(frameWith({{0, {0, 255, 0}}})));
    const auto out = kb.device()->outputs();
    std::vector<uint8_t> firsts;
    for (const auto& r : out) firsts.push_back(r.bytes[0]);
    // The queries of the open, the fifteen writes of the stored colours and
    // the switch back, and only then the take-over's reads and switch.
    const std::vector<uint8_t> head = {0x01, 0xF6, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,
                                       0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x6B, 0x5E};
    ASSERT_GE(firsts.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(firsts.begin(), firsts.begin() + long(head.size())), head);
    Bytes back = {0x5F, 0x00, 0x00, 9};
    back.insert(back.end(), own.begin(), own.begin() + 27);
    back.resize(32, 0);
    EXPECT_EQ(out[2].bytes, back);
    EXPECT_TRUE(log.has("[ex60] 上次退出没交还完:已写回原自定义色,已切回原灯效(6B)"));
    // The take-over stored what it read: the keyboard's own colours again.
    EXPECT_EQ(platform::settings().text(EX60Link::kOwedKey), "1," + hexOf(own));

    next.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.colours(), own);
    EXPECT_FALSE(platform::settings().contains(EX60Link::kOwedKey)) << "nothing owed any more";
}

// The launch finishes a debt the last run left on a handle of its own, and
// keeps it while the keyboard is not there.
TEST_F(EX60LinkTest, TheLaunchFinishesAHandBackCutShort) {
    SimEx60 kb(*hid);
    const Bytes own = kb.initialColours();
    ASSERT_TRUE(kb.leaveTakenOver());
    ASSERT_FALSE(kb.handedBack());
    platform::settings().set(EX60Link::kOwedKey, "1," + hexOf(own));

    kb.device()->unplug();
    EX60Link::finishOwedAtLaunch();
    EXPECT_TRUE(log.has("[ex60] 上次退出没交还完,键盘不在,等连上后再写回原自定义色"));
    EXPECT_TRUE(platform::settings().contains(EX60Link::kOwedKey));

    kb.device()->plug();
    EX60Link::finishOwedAtLaunch();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.colours(), own);
    EXPECT_EQ(kb.effect(), 3) << "its own effect";
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(platform::settings().contains(EX60Link::kOwedKey));
    // A stored text that is not what the link writes is set aside, never
    // written to the keyboard.
    kb.device()->clearReports();
    platform::settings().set(EX60Link::kOwedKey, "1,zz");
    EX60Link::finishOwedAtLaunch();
    EXPECT_TRUE(kb.device()->outputs().empty());
    EXPECT_EQ(platform::settings().text(std::string(EX60Link::kOwedKey) + ".damaged"), "1,zz");
    EXPECT_FALSE(platform::settings().contains(EX60Link::kOwedKey));
}

// Two EX60s, told apart by their serial numbers. The link plays on one at a
// time: the first one's colours are never written to the other, the other's
// are kept beside them, and the next start with both plugged in writes each
// keyboard its own.
TEST_F(EX60LinkTest, TwoOfOneModelKeepTheirOwnDebtsAndEachIsPaidOnItsOwnKeyboard) {
    // The second is given colours other than the first one's ramp.
    const Bytes secondOwn = [] {
        Bytes b(size_t(3 * SimEx60::leds), 0);
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(255 - i % 200);
        return b;
    }();
    SimEx60 first(*hid, {.serial = "A1"});
    SimEx60 second(*hid, {.serial = "B-2", .colours = secondOwn});
    ASSERT_EQ(second.initialColours(), secondOwn);
    const std::string owedFirst = "1," + hexOf(first.initialColours());
    {
        EX60Link l(time);
        ASSERT_TRUE(l.send(frameWith({{0, {255, 0, 0}}})));
        EXPECT_TRUE(second.device()->outputs().empty()) << "the link plays on the first";
        first.device()->failWrites(HidResult::timeout);
        l.quit();
    }
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"ex60.pendingBack", owedFirst},
                           {"ex60.pendingBack.owner", "sn-A1"},
                       }));

    // The next run: the first one's cable is out, the start finds its
    // keyboard nowhere, and the link plays on the second.
    first.device()->unplug();
    nextStart();
    EX60Link::finishOwedAtLaunch();
    EXPECT_TRUE(second.device()->outputs().empty()) << "the other's debt is not the second's";
    clock.advance(2);
    {
        EX60Link l(time);
        ASSERT_TRUE(l.send(frameWith({{0, {0, 255, 0}}})));
        EXPECT_EQ(second.device()->outputs().front().bytes[0], 0x01)
            << "nothing of the first one's is written here";
        EXPECT_EQ(log.count("上次退出没交还完:已写回原自定义色"), 0);
        second.device()->failWrites(HidResult::timeout);
        l.quit();
    }
    // Not a letter or digit: '-' is 2D.
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"ex60.pendingBack", owedFirst},
                           {"ex60.pendingBack.owner", "sn-A1"},
                           {"ex60.pendingBack.of-sn-B_2D2", "1," + hexOf(secondOwn)},
                       }));

    // Both plugged in at the next start.
    first.device()->plug();
    first.device()->failWrites(HidResult::ok);
    second.device()->failWrites(HidResult::ok);
    nextStart();
    EX60Link::finishOwedAtLaunch();
    EXPECT_TRUE(first.handedBack());
    EXPECT_TRUE(second.handedBack());
    EXPECT_EQ(first.colours(), first.initialColours());
    EXPECT_EQ(second.colours(), secondOwn);
    EXPECT_TRUE(debts().empty());
}

// A debt as the runs before kept it, under the board key alone, names no
// keyboard: the keyboard the start finds takes it, keeps it as its own when
// the write does not go through, and has it paid at the start after, though
// another of the model is plugged in by then.
TEST_F(EX60LinkTest, ADebtInTheOldFormIsTakenByTheKeyboardFoundAndPaidOnItLater) {
    SimEx60 kb(*hid, {.serial = "A1"});
    const std::string owed = "1," + hexOf(kb.initialColours());
    ASSERT_TRUE(kb.leaveTakenOver());
    platform::settings().set(EX60Link::kOwedKey, owed);
    kb.device()->failWrites(HidResult::timeout);
    EX60Link::finishOwedAtLaunch();
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"ex60.pendingBack", owed},
                           {"ex60.pendingBack.owner", "sn-A1"},
                       }));

    SimEx60 another(*hid, {.serial = "B2"});
    kb.device()->failWrites(HidResult::ok);
    nextStart();
    EX60Link::finishOwedAtLaunch();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.colours(), kb.initialColours());
    EXPECT_TRUE(another.device()->outputs().empty());
    EXPECT_TRUE(debts().empty());
}

// What the settings file holds under the key may be no text at all: the
// launch and the take-over each set it aside as it is, once, write nothing
// of it, and the take-over then goes on.
TEST_F(EX60LinkTest, AValueThatIsNoTextIsSetAsideAsItIs) {
    const QByteArray raw("\x31\x2C\x00\xFF", 4);
    const std::string line =
        "[ex60] 上次没交还完的原自定义色看不懂,不写(原文另存为 ex60.pendingBack.damaged)";
    SimEx60 kb(*hid);
    ASSERT_TRUE(kb.leaveTakenOver());
    platform::settings().setValue(EX60Link::kOwedKey, QVariant(raw));
    EX60Link::finishOwedAtLaunch();
    EXPECT_TRUE(kb.device()->outputs().empty());
    EXPECT_EQ(platform::settings().value("ex60.pendingBack.damaged").toByteArray(), raw);
    EXPECT_FALSE(platform::settings().contains(EX60Link::kOwedKey));
    EXPECT_EQ(log.count(line), 1);

    platform::settings().remove("ex60.pendingBack.damaged");
    platform::settings().setValue(EX60Link::kOwedKey, QVariant(raw));
    nextStart();
    EX60Link l(time);
    ASSERT_TRUE(l.send(frameWith({{0, {255, 0, 0}}})));
    ASSERT_GE(kb.device()->outputs().size(), 3u);
    EXPECT_EQ(kb.device()->outputs()[2].bytes[0], 0x5E) << "the take-over reads at once";
    EXPECT_EQ(platform::settings().value("ex60.pendingBack.damaged").toByteArray(), raw);
    EXPECT_EQ(log.count(line), 2);
    l.release();
}

// The ring LEDs the link lights itself are the board's own: every LED of
// its 130 without a key, which the calibration pairs with no key.
TEST(EX60Model, TheBoardDeclaresTheRingLedsItsLinkLights) {
    const Board& b = *catalog::ex60();
    std::set<int64_t> keySlots;
    for (const auto& k : b.baseKeys) keySlots.insert(k.slot);
    EXPECT_EQ(b.calibration.ownLeds.size(), 69u);
    for (int64_t led = 0; led < 130; ++led) {
        EXPECT_EQ(b.calibration.ownLeds.count(led), keySlots.count(led) ? 0u : 1u) << led;
    }
    EXPECT_EQ(b.calibration.foldedAt, std::nullopt);
    EXPECT_EQ(b.calibration.firstSlot, 0);
}

TEST(EX60Model, ItsOwnLedsAreTheMapsExtraList) {
    const auto dir = platform::dataDir() / "builtin-maps";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ex60_map.json") << R"({"keys": [{"slot": 0, "name": "Esc", "code": 41}],
               "extra": [[128, 0], [129, 0], [64, 3]]})";
    auto finder = [&](const std::string& name) -> std::optional<std::filesystem::path> {
        return dir / (name + ".json");
    };
    const auto leds = EX60::extraLeds(UnitKeyMap::load("ex60_map", finder));
    std::filesystem::remove_all(dir);
    EXPECT_EQ(leds, (std::set<int64_t>{64, 128, 129}));

    auto nowhere = [](const std::string&) -> std::optional<std::filesystem::path> {
        return std::nullopt;
    };
    EXPECT_EQ(EX60::extraLeds(UnitKeyMap::load("ex60_map", nowhere)), std::set<int64_t>{});
}

KeySlot keyAt(int64_t slot, const std::string& name, int64_t code) {
    return KeySlot{slot, name, code, Rect{double(slot) * 10, 0, 10, 10}};
}

TEST_F(CalibrationFiles, Ex60OwnExtraLedsGetNoPair) {
    const Calibration::Traits& traits = catalog::ex60()->calibration;
    ASSERT_FALSE(traits.ownLeds.empty());
    const int64_t led = *traits.ownLeds.begin();
    const KeySlots declared = {keyAt(led + 1000, "K", 11)};
    // The same -1 entry on the EX60 adds nothing, on another board it does.
    const std::string file = "{\"slots\": {\"" + std::to_string(led) + "\": -1, \"" +
                             std::to_string(led + 1000) + "\": 11}}";
    write("ex60", file);
    write("notex60", file);
    EXPECT_TRUE(Calibration::extras("ex60", declared, traits).empty());
    EXPECT_EQ(Calibration::extras("notex60", declared), (Calibration::Extras{{led, led + 1000}}));
}

}  // namespace
}  // namespace ovik
