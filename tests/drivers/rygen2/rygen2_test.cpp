// The RyGen2 family: the check byte and query requests, the model probe and
// its caches, the presence test that never probes on its caller's thread,
// the frame link's whole life against the simulated keyboard (model and
// settings checks, seven pages a frame, unchanged frames, the keeper, the
// write-back of the lighting settings on release, failure and quit, the
// packet guard) and the catalogue entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/board_list.h"
#include "drivers/driver_log.h"
#include "drivers/held_exchange.h"
#include "drivers/rygen2/rygen2_catalog.h"
#include "drivers/rygen2/rygen2_link.h"
#include "drivers/rygen2/rygen2_proto.h"
#include "drivers/rygen2/sim/sim_rygen2.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"
#include "support/deadline.h"
#include "support/held_latch.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::FakeClock;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimRyGen2;
using sim::SimRyGen2Profile;

RyGen2Model* const kModels[] = {&Air108::model(), &VK99V2::model(), &VK87V2::standard(),
                                &VK87V2::max(),   &VK75::max(),     &VK75::standard()};

TEST(RyGen2Codec, CheckByteAndQueries) {
    EXPECT_EQ(Air108::ck(Bytes{}, 0), 0xFF);
    EXPECT_EQ(Air108::ck(Bytes{0x0F, 0x01, 0x00, 0x38}, 4), 0xB7);
    EXPECT_EQ(Air108::ck(Bytes{0xFF, 0xFF, 0x03}, 3), 0xFE) << "only the low 8 bits of the sum";
    const auto q8f = Air108::request(0x8F);
    ASSERT_TRUE(q8f);
    Bytes want(64, 0);
    want[0] = 0x8F;
    want[7] = 0x70;
    EXPECT_EQ(*q8f, want);
    EXPECT_EQ((*Air108::request(0x87))[7], 0x78);
    EXPECT_FALSE(Air108::request(0x0F));
    EXPECT_FALSE(Air108::request(0x07));
    EXPECT_EQ(Air108::didOf(Bytes{0x8F, 0x10, 0x10}), 0x1010);
}

TEST(RyGen2Codec, PagesAndTheGuard) {
    Bytes buffer(392);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i);
    for (int p = 0; p <= 6; ++p) {
        const Bytes k = Air108::page(buffer, p);
        EXPECT_EQ(Bytes(k.begin(), k.begin() + 8),
                  (Bytes{0x0F, 0x01, uint8_t(p), 0x38, uint8_t(p == 6), 0, 0,
                         uint8_t(p == 6 ? 0xB0 : 0xB7 - p)}));
        EXPECT_EQ(k[8], uint8_t(p * 56));
        EXPECT_TRUE(Air108::allowed(k, std::nullopt)) << p;
    }
    const Bytes restore = Air108::restorePacket(Bytes{0x87, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(Bytes(restore.begin(), restore.begin() + 10),
              (Bytes{0x07, 1, 2, 3, 4, 5, 6, 7, uint8_t(~(0x07 + 28) & 0xFF), 0}));
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
    };
    const Case refused[] = {
        {"check byte", [](Bytes& k) { k[7] ^= 1; }},
        {"byte 5", [](Bytes& k) { k[5] = 1; }},
        {"page 7", [](Bytes& k) { k[2] = 7; }},
        {"last flag on page 0", [](Bytes& k) { k[4] = 1; }},
        {"length", [](Bytes& k) { k.pop_back(); }},
        {"command", [](Bytes& k) { k[0] = 0x0E; }},
    };
    for (const Case& c : refused) {
        Bytes k = Air108::page(buffer, 0);
        c.spoil(k);
        EXPECT_FALSE(Air108::allowed(k, restore)) << c.name;
    }
    EXPECT_TRUE(Air108::allowed(restore, restore));
    Bytes other = restore;
    other[3] ^= 1;
    EXPECT_FALSE(Air108::allowed(other, restore));
    EXPECT_FALSE(Air108::allowed(restore, std::nullopt)) << "no settings read, no write-back";
}

class RyGen2Test : public testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        Air108::setTimeForTesting(time);
        for (RyGen2Model* m : kModels) m->resetForTesting();
    }
    void TearDown() override {
        Air108::waitForProbes();
        Air108::setTimeForTesting(nullptr);
    }

    std::shared_ptr<Air108Link> link(RyGen2Model& m = Air108::model()) {
        return Air108Link::make(
            {.target = m.target(), .time = time, .keeper = false, .quitHook = false});
    }
    static std::vector<Bytes> pages(const SimRyGen2& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->features()) {
            if (r.bytes[0] == 0x0F) out.push_back(r.bytes);
        }
        return out;
    }
    static Frame rainbow(int seed) {
        Frame f(kFrameBytes);
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 3 + seed * 11);
        return f;
    }

    FakeClock clock{5000.0};
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(RyGen2Test, QueriesTakeALeadingReportIdAndGiveUpAfterFiveTries) {
    SimRyGen2 kb(*hid, {.leadByte = true});
    auto h = platform::hidOpen(kb.device()->ref());
    const auto r = Air108::query(*h, 0x8F, *time);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 64u);
    EXPECT_EQ(Air108::didOf(*r), 0x1010);
    kb.muteQueries(true);
    time->sleeps.clear();
    EXPECT_FALSE(Air108::query(*h, 0x8F, *time));
    EXPECT_EQ(kb.queries(0x8F), 6);
    EXPECT_EQ(std::count(time->sleeps.begin(), time->sleeps.end(), 0.03), 5);
    EXPECT_EQ(std::count(time->sleeps.begin(), time->sleeps.end(), 0.035), 5);
    h->close();
}

TEST_F(RyGen2Test, ProbeFindsTheAir108InEitherModeAndSkipsOthers) {
    // Small feature reports: never asked.
    SimRyGen2 small(*hid, {.maxFeature = 32});
    // Another keyboard with the Mac-mode ids.
    SimRyGen2 other(*hid, {.vid = 0x05AC, .pid = 0x024F, .product = "Keyboard", .did = 0x0ABC});
    EXPECT_EQ(Air108::model().iface(), nullptr);
    EXPECT_EQ(small.queries(0x8F), 0);
    EXPECT_TRUE(log.has("[fl-air108] 05AC:024F FFFF/2 读 8F:型号号 2748(不是 Air108 B 版,不接)"));
    SimRyGen2 mac(*hid, {.vid = 0x05AC, .pid = 0x024F, .product = "Keyboard"});
    EXPECT_EQ(Air108::model().iface(), mac.device()->ref());
    EXPECT_EQ(other.queries(0x8F), 1) << "a model id is final";
    EXPECT_TRUE(log.has("[fl-air108] 05AC:024F FFFF/2 读 8F:型号号 4112(Air108 B 版)"));
}

TEST_F(RyGen2Test, AFailedProbeIsReusedForTenSecondsAndLoggedOnce) {
    SimRyGen2 kb(*hid, {});
    kb.muteQueries(true);
    auto& m = Air108::model();
    EXPECT_EQ(m.iface(), nullptr);
    EXPECT_EQ(kb.queries(0x8F), 5);
    clock.advance(5);
    EXPECT_EQ(m.iface(), nullptr);
    EXPECT_EQ(kb.queries(0x8F), 5) << "within 10 s the device is not asked";
    clock.advance(10);
    EXPECT_EQ(m.iface(), nullptr);
    EXPECT_EQ(kb.queries(0x8F), 10);
    EXPECT_EQ(log.count("[fl-air108] 38A9:0017 FFFF/2 读 8F:没回包"), 1);
    // The Valkyrie models log every real probe.
    SimRyGen2 vk(*hid, {.vid = 0x374A, .pid = 0xA267, .product = "VK87 V2", .did = 0x0CCC});
    vk.muteQueries(true);
    auto& vk87 = VK87V2::standard();
    EXPECT_EQ(vk87.iface(), nullptr);
    clock.advance(10);
    EXPECT_EQ(vk87.iface(), nullptr);
    EXPECT_EQ(log.count("[valkyrie-vk87v2] 374A:A267 FFFF/2 读 8F:没回包"), 2);
    vk.muteQueries(false);
    clock.advance(10);
    EXPECT_EQ(vk87.iface(), vk.device()->ref());
    EXPECT_TRUE(log.has("[valkyrie-vk87v2] 374A:A267 FFFF/2 读 8F:型号号 3276"));
}

TEST_F(RyGen2Test, TheVk99V2TakesEitherProductIdWithEitherModelId) {
    SimRyGen2 a(*hid, {.vid = 0x374A, .pid = 0xA277, .product = "VK99", .did = 0x0F9D});
    EXPECT_EQ(VK99V2::model().iface(), a.device()->ref());
    a.device()->unplug();
    SimRyGen2 b(*hid, {.vid = 0x374A, .pid = 0xA280, .product = "VK99", .did = 0x0F43});
    EXPECT_EQ(VK99V2::model().iface(), b.device()->ref());
    SimRyGen2 c(*hid, {.vid = 0x374A, .pid = 0xA277, .product = "VK99", .did = 0x0CCC});
    b.device()->unplug();
    EXPECT_EQ(VK99V2::model().iface(), nullptr);
    EXPECT_TRUE(log.has("[valkyrie-vk99v2] 374A:A277 FFFF/2 读 8F:型号号 3276(不认识,不接)"));
}

TEST_F(RyGen2Test, PresenceNeverProbesOnTheCallingThread) {
    SimRyGen2 kb(*hid, {});
    auto& m = Air108::model();
    // The keyboard is there, but its controller has not been asked yet: the
    // answer waits for the background probe.
    EXPECT_FALSE(m.isPresent());
    Air108::waitForProbes();
    EXPECT_EQ(kb.queries(0x8F), 1);
    EXPECT_TRUE(m.isPresent());
    EXPECT_EQ(kb.queries(0x8F), 1) << "a known keyboard is not asked again";
    // Nothing plugged in: nothing to probe.
    kb.device()->unplug();
    EXPECT_FALSE(m.isPresent());
    Air108::waitForProbes();
    // A keyboard with another model id is never present.
    SimRyGen2 other(*hid, {.did = 0x2222});
    EXPECT_FALSE(m.isPresent());
    Air108::waitForProbes();
    EXPECT_FALSE(m.isPresent());
}

// The ids of the catalogue entry are read while the catalogue is built, on
// the main thread: no keyboard is asked for them.
TEST_F(RyGen2Test, TheEntrysIdsAreFoundWithoutAskingAnyKeyboard) {
    const auto model = [] {
        return std::make_unique<RyGen2Model>(
            RyGen2Model::Def{.tag = "fl-air108",
                             .ids = {{Air108::vid, Air108::pid}, {Air108::macVid, Air108::macPid}},
                             .dids = {Air108::did},
                             .map = "fl_air108b_map",
                             .hint = "",
                             .fallback = {Air108::vid, Air108::pid}});
    };
    using Ids = std::pair<int, int>;
    // Nothing plugged in: the fallback.
    EXPECT_EQ(model()->found(), Ids(0x38A9, 0x0017));

    // In Mac mode, not asked yet: its ids, and the probe left to the worker.
    // The test holds every other thread's device exchanges on a latch, so
    // the probe cannot ask before the test lets it.
    SimRyGen2 mac(*hid, {.vid = 0x05AC, .pid = 0x024F, .product = "Keyboard"});
    auto m = model();
    // Lets go on every way out, before what waits on it goes.
    const testing_support::HeldLatch latch(*hid);
    latch->guard(std::this_thread::get_id());
    EXPECT_EQ(m->found(), Ids(0x05AC, 0x024F));
    EXPECT_EQ(mac.queries(0x8F), 0) << "the caller never waits for a probe";
    latch->release();
    Air108::waitForProbes();
    EXPECT_EQ(mac.queries(0x8F), 1);
    EXPECT_TRUE(m->isPresent());
    mac.device()->unplug();

    // Another keyboard on the Mac ids, known to refuse: it does not count.
    SimRyGen2 other(*hid, {.vid = 0x05AC, .pid = 0x024F, .product = "Keyboard", .did = 0x0ABC});
    auto n = model();
    EXPECT_EQ(n->iface(), nullptr);
    EXPECT_EQ(n->found(), Ids(0x38A9, 0x0017));
    EXPECT_EQ(other.queries(0x8F), 1) << "asked once, by iface()";

    // A known Air108 wins over an unasked interface listed before it.
    SimRyGen2 native(*hid, {});
    native.muteQueries(true);
    SimRyGen2 known(*hid, {.vid = 0x05AC, .pid = 0x024F, .product = "Keyboard"});
    auto k = model();
    EXPECT_EQ(k->probe(known.device()->ref()), 0x1010);
    latch->hold();
    EXPECT_EQ(k->found(), Ids(0x05AC, 0x024F));
    EXPECT_EQ(native.queries(0x8F), 0);
    latch->release();
    Air108::waitForProbes();
    hid->setLatch(nullptr);
}

TEST_F(RyGen2Test, ConnectsAfterCheckingTheModelAndReadingTheSettings) {
    SimRyGen2 kb(*hid, {});
    auto l = link();
    const Frame f = rainbow(1);
    ASSERT_TRUE(l->send(f));
    EXPECT_TRUE(l->connected());
    EXPECT_TRUE(
        log.has("[fl-air108] 灯光接口已连上(38A9:0017,型号号 4112,固件 261);原灯效 87 03 04 "
                "02 00 ff 80 01;静态画面 300ms 补发"));
    EXPECT_TRUE(log.has("[fl-air108] 开始推 0F 实时帧"));
    const auto p = pages(kb);
    ASSERT_EQ(p.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(p[size_t(i)][2], i);
    // Slots 0-125 reach the keyboard; the last page carries 14 LEDs and padding.
    EXPECT_EQ(kb.slotColors(126), Bytes(f.begin(), f.begin() + 378));
    EXPECT_EQ(Bytes(p[6].begin() + 50, p[6].end()), Bytes(14, 0));
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.badReports(), 0);
    // Gaps of 3 ms between the pages.
    EXPECT_EQ(std::count(time->sleeps.begin(), time->sleeps.end(), 0.003), 6);
}

TEST_F(RyGen2Test, ShortFramesArePadded) {
    SimRyGen2 kb(*hid, {});
    auto l = link();
    ASSERT_TRUE(l->send(Frame(30, 0x44)));
    Bytes want(378, 0);
    std::fill(want.begin(), want.begin() + 30, 0x44);
    EXPECT_EQ(kb.slotColors(126), want);
}

TEST_F(RyGen2Test, UnchangedFramesWaitAndTheKeeperRefreshesThem) {
    SimRyGen2 kb(*hid, {});
    auto l = link();
    const uint64_t g0 = l->generation();
    const Frame f = rainbow(2);
    ASSERT_TRUE(l->send(f));
    const uint64_t g = l->generation();
    EXPECT_NE(g, g0) << "a connect starts a keeper";
    clock.advance(0.1);
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_TRUE(l->keepTick(g));
    EXPECT_EQ(kb.frames(), 1) << "too early for the keeper";
    clock.advance(0.25);
    EXPECT_TRUE(l->keepTick(g));
    EXPECT_EQ(kb.frames(), 2);
    clock.advance(0.31);
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(kb.frames(), 3) << "the same frame 0.3 s after the last write";
    l->release();
    EXPECT_FALSE(l->keepTick(g)) << "a release ends the keeper";
    EXPECT_TRUE(log.has("[fl-air108] 停止发送(推了 2 帧,补发 1 次)"));
}

TEST_F(RyGen2Test, ReleaseWritesTheSettingsBackAndChecksThem) {
    SimRyGen2 kb(*hid, {});
    auto l = link();
    l->release();
    EXPECT_TRUE(kb.device()->features().empty()) << "never connected: nothing";
    ASSERT_TRUE(l->send(rainbow(1)));
    l->release();
    EXPECT_EQ(kb.restores(), 1);
    EXPECT_EQ(kb.settings(), SimRyGen2Profile{}.settings);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(log.has("[fl-air108] 已写回原灯效,读 87 核对一致"));
    EXPECT_FALSE(l->connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    // The next frame connects again and reads the settings again.
    const int reads = kb.queries(0x87);
    clock.advance(1.1);
    ASSERT_TRUE(l->send(rainbow(2)));
    EXPECT_EQ(kb.queries(0x87), reads + 1);
    EXPECT_FALSE(kb.handedBack());
    l->release();
    EXPECT_TRUE(log.has("[fl-air108] 停止发送(推了 1 帧,补发 0 次)"));
}

TEST_F(RyGen2Test, ConnectedButNeverStreamedClosesWithoutWriting) {
    SimRyGen2 kb(*hid, {});
    auto l = link();
    kb.failWritesAfterSettingsRead();
    EXPECT_FALSE(l->send(rainbow(1)));
    // The first page failed: no write-back of settings that never changed.
    EXPECT_EQ(kb.restores(), 0);
    EXPECT_TRUE(log.has("[fl-air108] 发送失败 EIO(输入输出错误),断开重连"));
    EXPECT_EQ(log.count("写回原灯效"), 0);
}

TEST_F(RyGen2Test, AFailedWriteGivesTheSettingsBackAndReconnects) {
    SimRyGen2 kb(*hid, {});
    auto l = link();
    ASSERT_TRUE(l->send(rainbow(1)));
    kb.device()->failWrites(platform::HidResult::error, 1);
    clock.advance(0.05);
    EXPECT_FALSE(l->send(rainbow(2)));
    EXPECT_FALSE(l->connected());
    EXPECT_EQ(kb.restores(), 1);
    EXPECT_TRUE(log.has("[fl-air108] 已写回原灯效,读 87 核对一致"));
    clock.advance(1.1);
    ASSERT_TRUE(l->send(rainbow(3)));
    EXPECT_EQ(kb.frames(), 2);
}

TEST_F(RyGen2Test, UnpluggedWhileStreaming) {
    SimRyGen2 kb(*hid, {});
    auto l = link();
    ASSERT_TRUE(l->send(rainbow(1)));
    kb.device()->unplug();
    clock.advance(0.05);
    EXPECT_FALSE(l->send(rainbow(2)));
    EXPECT_FALSE(l->connected());
    EXPECT_TRUE(log.has("[fl-air108] 发送失败 ENODEV(设备不在了),断开重连"));
    EXPECT_TRUE(log.has("[fl-air108] 写回原灯效失败 ENODEV(设备不在了)"));
    clock.advance(1.1);
    EXPECT_FALSE(l->send(rainbow(2)));
    EXPECT_TRUE(log.has("[fl-air108] 找不到 / 打不开灯光接口(要插线,用前先完全退出腹灵驱动)"));
}

TEST_F(RyGen2Test, BootloaderWrongModelAndMissingSettingsAreNeverStreamed) {
    SimRyGen2 boot(*hid, {.bootloader = true});
    auto l = link();
    EXPECT_FALSE(l->send(rainbow(1)));
    EXPECT_TRUE(
        log.has("[fl-air108] 8F 型号不对 / 在 bootloader / 没回包,不推:8f 10 10 00 00 00 "
                "00 05 01 01 00 00"));
    EXPECT_TRUE(pages(boot).empty());
    EXPECT_EQ(boot.device()->openCount(), 0);
    // The next try comes 10 s later.
    const int asked = boot.queries(0x8F);
    clock.advance(9.5);
    EXPECT_FALSE(l->send(rainbow(1)));
    EXPECT_EQ(boot.queries(0x8F), asked);
    clock.advance(1.0);
    EXPECT_FALSE(l->send(rainbow(1)));
    EXPECT_GT(boot.queries(0x8F), asked);
    boot.device()->unplug();

    SimRyGen2 noSettings(*hid, {});
    noSettings.mute87(true);
    auto l2 = link();
    EXPECT_FALSE(l2->send(rainbow(1)));
    EXPECT_TRUE(log.has("[fl-air108] 读不到原灯效(87),没法保证写回,不推"));
    EXPECT_TRUE(pages(noSettings).empty());
    const int reads = noSettings.queries(0x87);
    clock.advance(4.5);
    EXPECT_FALSE(l2->send(rainbow(1)));
    EXPECT_EQ(noSettings.queries(0x87), reads) << "the next try comes 5 s later";
    noSettings.mute87(false);
    clock.advance(1.0);
    EXPECT_TRUE(l2->send(rainbow(1)));
}

TEST_F(RyGen2Test, AKeyboardThatNeverAnswersIsNotTaken) {
    SimRyGen2 kb(*hid, {});
    kb.device()->setMuted(true);
    auto l = link();
    EXPECT_FALSE(l->send(rainbow(1)));
    EXPECT_FALSE(l->connected());
    EXPECT_TRUE(pages(kb).empty());
    EXPECT_TRUE(log.has("[fl-air108] 找不到 / 打不开灯光接口(要插线,用前先完全退出腹灵驱动)"));
}

TEST_F(RyGen2Test, QuitGivesTheSettingsBackAndNoFrameFollows) {
    SimRyGen2 kb(*hid, {});
    auto l = link();
    ASSERT_TRUE(l->send(rainbow(1)));
    l->quit();
    EXPECT_TRUE(kb.handedBack());
    const size_t after = kb.device()->features().size();
    clock.advance(2);
    EXPECT_FALSE(l->send(rainbow(2)));
    EXPECT_EQ(kb.device()->features().size(), after);
    EXPECT_TRUE(kb.handedBack());
}

// A quit that comes while the first of a frame's seven pages is in the
// keyboard's write leaves out the other six, so that the hand-back follows
// that page at once: through a slow hub the whole frame would outlast the
// quit's wait for the write on its way.
TEST_F(RyGen2Test, AQuitDuringAFrameLeavesOutItsLaterPages) {
    SimRyGen2 kb(*hid, {});
    auto l = Air108Link::make({.target = Air108::model().target(),
                               .time = time,
                               .keeper = false,
                               .quitHook = true});
    ASSERT_TRUE(l->send(rainbow(1)));
    const size_t n = pages(kb).size();
    const Frame g = rainbow(2);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "fl-air108", [&] { return l->send(g); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "fl-air108");

    const auto out = pages(kb);
    ASSERT_EQ(out.size(), n + 1) << "one page of the cut frame, nothing after it";
    // Page 0 of 7: 0F 01 00 38, not the last, its check B7, then the
    // frame's first 56 bytes.
    Bytes page = {0x0F, 0x01, 0x00, 0x38, 0x00, 0x00, 0x00, 0xB7};
    page.insert(page.end(), g.begin(), g.begin() + 56);
    ASSERT_GE(out[n].size(), page.size());
    EXPECT_EQ(Bytes(out[n].begin(), out[n].begin() + long(page.size())), page);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(log.has("发送失败")) << "a frame cut by the quit is no failure";
}

// The player and the keeper never wait for each other on a lock: a frame
// that comes while the keeper's repeat is held in the middle of its pages
// returns at once and goes out whole right after the repeat; a frame held in
// the middle of its pages keeps nobody else waiting.
TEST_F(RyGen2Test, AFrameDuringAHeldRepeatReturnsAtOnceAndIsWrittenRightAfter) {
    SimRyGen2 kb(*hid, {});
    auto l = link();
    ASSERT_TRUE(l->send(rainbow(1)));
    const uint64_t g = l->generation();
    const size_t n = pages(kb).size();
    clock.advance(0.35);
    // Lets go on every way out, before what waits on it goes.
    const testing_support::HeldLatch latch(*hid);
    bool kept = false;
    testing_support::JoinedThread keeper([&] { latch->release(); }, [&] { kept = l->keepTick(g); });
    ASSERT_TRUE(latch->waitForWaiting(1)) << "the repeat waits on the latch";

    const Frame f = rainbow(2);
    const auto seen =
        testing_support::sendDuringAHeldExchange(*hid, *latch, [&] { return l->send(f); });
    keeper.join();
    EXPECT_TRUE(seen.returned) << "the player waited for the keeper's repeat";
    EXPECT_EQ(seen.touched, 0u) << "the player wrote during the repeat: " << seen.firstTouch;
    EXPECT_TRUE(seen.sent);
    EXPECT_TRUE(kept);

    const auto p = pages(kb);
    ASSERT_EQ(p.size(), n + 14) << "the repeat, then the new frame";
    for (size_t i = 0; i < 14; ++i) EXPECT_EQ(p[n + i][2], i % 7) << "pages in order: " << i;
    EXPECT_EQ(kb.slotColors(126), Bytes(f.begin(), f.begin() + 378));
    l->release();
    EXPECT_TRUE(log.has("[fl-air108] 停止发送(推了 2 帧,补发 1 次)"));
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(RyGen2Test, AHeldFrameKeepsNoOtherCallerWaiting) {
    SimRyGen2 kb(*hid, {});
    auto l = link();
    ASSERT_TRUE(l->send(rainbow(1)));
    clock.advance(0.05);
    // Lets go on every way out, before what waits on it goes.
    const testing_support::HeldLatch latch(*hid);
    bool sent = false;
    testing_support::JoinedThread player([&] { latch->release(); },
                                         [&] { sent = l->send(rainbow(2)); });
    ASSERT_TRUE(latch->waitForWaiting(1)) << "the frame waits on the latch";
    uint64_t gen = 0;
    testing_support::HeldAsker other(*latch, [&] { gen = l->generation(); });
    const bool returned = other.returned();
    latch->release();
    player.join();
    other.join();
    hid->setLatch(nullptr);
    EXPECT_TRUE(returned) << "asking the link waited for the held frame";
    EXPECT_EQ(gen, l->generation());
    EXPECT_TRUE(sent);
    EXPECT_EQ(kb.frames(), 2);
    l->release();
}

// A probe of another RyGen2 keyboard held in the middle of its query keeps
// neither a playing link's frame nor its quit hand-back waiting.
TEST_F(RyGen2Test, AHeldProbeOfAnotherKeyboardKeepsTheFrameAndTheQuitFree) {
    SimRyGen2 kb(*hid, {});
    SimRyGen2 vk(*hid, {.vid = 0x374A, .pid = 0xA267, .product = "VK87 V2", .did = 0x0CCC});
    auto l = link();
    ASSERT_TRUE(l->send(rainbow(1)));
    const auto found = VK87V2::standard().candidates();
    ASSERT_EQ(found.size(), 1u);
    // Lets go on every way out, before what waits on it goes.
    const testing_support::HeldLatch latch(*hid);
    std::optional<int> did;
    testing_support::JoinedThread probe([&] { latch->release(); },
                                        [&] { did = VK87V2::standard().probe(found[0]); });
    ASSERT_TRUE(latch->waitForWaiting(1)) << "the probe waits on the latch";

    const Frame f = rainbow(2);
    bool sent = false;
    testing_support::HeldAsker frame(*latch, [&] { sent = l->send(f); });
    const bool framed = frame.returned();
    testing_support::HeldAsker quit(*latch, [&] { l->quit(); });
    const bool quitted = quit.returned();
    latch->release();
    probe.join();
    frame.join();
    quit.join();
    hid->setLatch(nullptr);
    EXPECT_TRUE(framed) << "the frame waited for the other keyboard's probe";
    EXPECT_TRUE(quitted) << "the hand-back waited for the other keyboard's probe";
    EXPECT_TRUE(sent);
    EXPECT_EQ(kb.slotColors(126), Bytes(f.begin(), f.begin() + 378));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.restores(), 1);
    EXPECT_TRUE(log.has("[fl-air108] 已写回原灯效,读 87 核对一致"));
    EXPECT_EQ(did, 0x0CCC);
}

// Two threads never ask one interface at once, and the second does not wait:
// it answers none without caching or logging it, and asks again later.
TEST_F(RyGen2Test, ASecondProbeOfAnInterfaceInTheMiddleOfAQueryDoesNotWait) {
    SimRyGen2 kb(*hid, {});
    auto& m = Air108::model();
    const auto found = m.candidates();
    ASSERT_EQ(found.size(), 1u);
    // Lets go on every way out, before what waits on it goes.
    const testing_support::HeldLatch latch(*hid);
    std::optional<int> first;
    testing_support::JoinedThread probe([&] { latch->release(); },
                                        [&] { first = m.probe(found[0]); });
    ASSERT_TRUE(latch->waitForWaiting(1)) << "the probe waits on the latch";
    std::optional<int> second = 7;
    testing_support::HeldAsker other(*latch, [&] { second = m.probe(found[0]); });
    const bool returned = other.returned();
    const size_t touched = latch->guardedHits();
    latch->release();
    probe.join();
    other.join();
    hid->setLatch(nullptr);
    EXPECT_TRUE(returned) << "the second probe waited for the first";
    EXPECT_EQ(touched, 0u) << "the second probe asked too: " << latch->firstGuardedHit();
    EXPECT_EQ(second, std::nullopt);
    EXPECT_EQ(first, 0x1010);
    EXPECT_EQ(kb.queries(0x8F), 1);
    EXPECT_EQ(log.count("[fl-air108] 38A9:0017 FFFF/2 读 8F:型号号 4112(Air108 B 版)"), 1);
    EXPECT_EQ(log.count("[fl-air108] 38A9:0017 FFFF/2 读 8F:没回包"), 0) << "busy is no failure";
    EXPECT_EQ(m.probe(found[0]), 0x1010) << "the answer the first probe cached";
}

TEST_F(RyGen2Test, TheGuardRefusesWhatTheLinkDoesNotBuild) {
    SimRyGen2 kb(*hid, {});
    auto l = link();
    ASSERT_TRUE(l->send(rainbow(1)));
    const size_t before = kb.device()->features().size();
    Bytes k = Air108::page(Bytes(392, 0), 0);
    k[4] = 1;
    EXPECT_EQ(l->write(k), platform::HidResult::notPermitted);
    EXPECT_TRUE(log.has("[fl-air108] 拒发 0f 01 00 38 01 00 00 b7 00"));
    Bytes sneaky(64, 0);
    sneaky[0] = 0x87;  // a query is not a write
    EXPECT_EQ(l->write(sneaky), platform::HidResult::notPermitted);
    EXPECT_EQ(kb.device()->features().size(), before);
}

TEST(RyGen2Catalogue, EntriesAsTabled) {
    struct Row {
        const std::shared_ptr<const Board>& (*board)();
        const char* id;
        const char* title;
        int vid, pid;
        size_t keys;
    };
    const Row rows[] = {
        {catalog::flAir108, "fl-air108", "Air108", 0x38A9, 0x0017, 108},
        {catalog::vk99v2, "valkyrie-vk99v2", "VK99 V2", 0x374A, 0xA277, 99},
        {catalog::vk87v2, "valkyrie-vk87v2", "VK87 V2", 0x374A, 0xA267, 87},
        {catalog::vk87maxv2, "valkyrie-vk87maxv2", "VK87 Max V2", 0x374A, 0xA270, 87},
        {catalog::vk75max, "valkyrie-vk75max", "瓦尔基里 VK75 Max · 测试", 0x374A, 0xA250, 83},
        {catalog::vk75, "valkyrie-vk75", "瓦尔基里 VK75 · 测试", 0x374A, 0xA283, 83},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const auto& b = r.board();
        EXPECT_EQ(b->id, r.id);
        EXPECT_EQ(b->title, r.title);
        EXPECT_EQ(b->vid, r.vid);
        EXPECT_EQ(b->pid, r.pid);
        EXPECT_EQ(b->prefix, std::string("lights.") + r.id + ".");
        EXPECT_EQ(b->nkroID, -1);
        EXPECT_EQ(b->leds, 126);
        ASSERT_EQ(b->baseKeys.size(), r.keys);
        for (const auto& k : b->baseKeys) EXPECT_LT(k.slot, 126);
        EXPECT_NE(dynamic_cast<Air108Link*>(b->makeLink().get()), nullptr);
    }
    std::vector<std::string> ids;
    for (const auto& x : lightBoards()) ids.push_back(x->id);
    const auto at = [&ids](const char* id) {
        return std::find(ids.begin(), ids.end(), id) - ids.begin();
    };
    EXPECT_LT(at("wobkey-rainy75"), at("fl-air108"));
    for (size_t i = 1; i < std::size(rows); ++i) EXPECT_LT(at(rows[i - 1].id), at(rows[i].id));
    EXPECT_LT(at("valkyrie-vk75"), at("centauri80"));
}

}  // namespace
}  // namespace ovik
