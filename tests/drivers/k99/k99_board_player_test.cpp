// The K99 catalogue board as its player drives it: the link that the board
// assembles carries the dither and the side bar's sampler, so the keyboard
// gets dithered keys and, with the side-light firmware, the bar after them.
#include <gtest/gtest.h>

#include "boards/key_activity.h"
#include "boards/side_bar.h"
#include "boards/side_sampler.h"
#include "drivers/driver_log.h"
#include "drivers/k99/k99_catalog.h"
#include "drivers/k99/sim/sim_k99.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/files/settings.h"
#include "player/light_player.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::settings;

class K99BoardPlayer : public testing::Test {
  protected:
    void SetUp() override {
        SideBar::resetSeenForTesting();
        settings().set(SideBar::fwSeenKey, true);  // the side-light firmware was seen
        settings().set("lights.k99.ditherStep", int64_t{7});
    }
    void TearDown() override {
        for (const char* k : {SideBar::fwSeenKey, "lights.k99.ditherStep", "lights.sideFw"}) {
            settings().remove(k);
        }
        SideBar::resetSeenForTesting();
    }

    // An effect that paints every byte the same value.
    static ReactiveEffect flat(uint8_t v) {
        ReactiveEffect fx;
        fx.name = "平";
        fx.render = [v](double, const Presses&, const HeldSlots&, double, const KeySlots&) {
            return Frame(kFrameBytes, v);
        };
        return fx;
    }

    testing_support::DriverLog log;
    platform::FakeClock clock;
    KeyActivity activity{clock};
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService scoped{hid};
};

TEST_F(K99BoardPlayer, KeysGoOutDitheredAndTheBarFollowsThem) {
    sim::SimK99 rx(*hid, sim::SimK99::receiverProfile());
    const auto& board = catalog::k99();
    auto player = LightPlayer::make(board, LightPlayer::Env{&clock, &activity, false});
    player->play(flat(0x49));  // 73: between the firmware steps 70 and 77
    player->step();

    const Frame sent = player->state().lastSent();
    ASSERT_EQ(sent.size(), kFrameBytes);
    // The firmware bar shares the key LED space from LED 112 on: 7 key
    // reports for 336 bytes, then 4 bar reports for 62 LEDs.
    EXPECT_EQ(rx.reportsWith(0xDD), 11);
    EXPECT_EQ(rx.badReports(), 0);
    const Bytes shown = rx.shown(0xDD, 336 + 186);
    const Bytes keys(shown.begin(), shown.begin() + 336);

    int changed = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        const int v = sent[i];
        if (v >= 70 && v < 252 && v % 7 != 0) {
            const int lo = v - v % 7;
            EXPECT_TRUE(keys[i] == lo || keys[i] == lo + 7) << "byte " << i << ": " << int(keys[i]);
            changed += keys[i] != v;
        } else {
            EXPECT_EQ(keys[i], v) << "byte " << i;
        }
    }
    EXPECT_GT(changed, 0) << "the dither is not on the board's link";

    // The bar is sampled from the keys as they went out.
    const SideSampler sampler(board->side->tuned(), board->keys, board->prefix);
    EXPECT_EQ(Bytes(shown.begin() + 336, shown.end()), sampler.colors(keys));
    EXPECT_TRUE(
        log.has("[k99] 侧灯条首帧:cmd 221,62 灯,灯号起点 112(offset 336),首包 48 字节,"
                "不等应答(接收器)"));

    // The user's switch is asked for every frame: off, the whole key frame goes out.
    SideBar::setFw(board->prefix, false);
    clock.advance(0.05);
    player->play(flat(0x20));
    player->step();
    EXPECT_EQ(rx.reportsWith(0xDD), 11 + 8);
}

TEST_F(K99BoardPlayer, WithoutTheFirmwareOnlyTheKeysGoOut) {
    settings().set(SideBar::fwSeenKey, false);
    sim::SimK99 rx(*hid, sim::SimK99::receiverProfile());
    auto player = LightPlayer::make(catalog::k99(), LightPlayer::Env{&clock, &activity, false});
    player->play(flat(0x10));
    player->step();
    EXPECT_EQ(rx.reportsWith(0xDD), 8);
    EXPECT_EQ(rx.shown(0xDD, kFrameBytes), player->state().lastSent());
}

}  // namespace
}  // namespace ovik
