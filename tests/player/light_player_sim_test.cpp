// A player driving a simulated keyboard through a device link, end to end:
// frames reach the device as reports, and the keyboard is handed back on hold
// and on stop exactly once each.
#include <gtest/gtest.h>

#include "platform/hid/sim_hid.h"
#include "player/light_player.h"
#include "player_fixture.h"
#include "sim_frame_link.h"

namespace ovik::playertest {
namespace {

constexpr uint32_t kVid = 0x1234;
constexpr uint32_t kPid = 0x5678;

class PlayerOnSimHid : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SimDeviceProfile kb;
        kb.vendorId = kVid;
        kb.productId = kPid;
        kb.product = "Sim Keyboard";
        kb.usagePage = 0xFF00;
        kb.usage = 1;
        dev = hid->add(kb);
        board = makeBoard("simkb", [] { return std::make_shared<SimFrameLink>(kVid, kPid); });
        player = LightPlayer::make(board, LightPlayer::Env{&clock, &activity, false});
    }

    // The output reports the keyboard received, and how many of them were
    // the one-byte hand-back `marker`.
    std::vector<std::vector<uint8_t>> outputs() const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : dev->outputs()) out.push_back(r.bytes);
        return out;
    }
    size_t markers(uint8_t marker) const {
        size_t n = 0;
        for (const auto& r : outputs()) n += r.size() == 1 && r[0] == marker;
        return n;
    }

    LogCapture log;
    platform::FakeClock clock;
    KeyActivity activity{clock};
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService scoped{hid};
    std::shared_ptr<platform::SimDevice> dev;
    std::shared_ptr<Board> board;
    std::shared_ptr<LightPlayer> player;
};

// An effect whose n-th frame has byte i = (i + n) mod 256.
ReactiveEffect counting(std::shared_ptr<int> renders) {
    ReactiveEffect fx;
    fx.name = "计数";
    fx.render = [renders](double, const Presses&, const HeldSlots&, double, const KeySlots&) {
        Frame f(kFrameBytes);
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i + size_t(*renders));
        ++*renders;
        return f;
    };
    return fx;
}

Frame countingFrame(int n) {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i + size_t(n));
    return f;
}

TEST_F(PlayerOnSimHid, FramesArriveAsReports) {
    auto renders = std::make_shared<int>(0);
    player->play(counting(renders));
    player->step();
    player->step();

    const auto reports = outputs();
    ASSERT_EQ(reports.size(), 16u);
    EXPECT_EQ(SimFrameLink::reassemble(reports, 0), countingFrame(0));
    EXPECT_EQ(SimFrameLink::reassemble(reports, 8), countingFrame(1));
    EXPECT_EQ(player->state().lastSent(), countingFrame(1));
    EXPECT_TRUE(player->connected());
    EXPECT_EQ(dev->opensEver(), 1);
}

TEST_F(PlayerOnSimHid, HoldReleasesTheKeyboardAndWithholdsFramesUntilUnhold) {
    auto renders = std::make_shared<int>(0);
    player->play(counting(renders));
    player->step();
    EXPECT_FALSE(player->hold("校准", 0));  // the player thread has not let go yet
    player->step();
    player->step();
    EXPECT_EQ(markers(SimFrameLink::kRelease), 1u);
    EXPECT_EQ(dev->openCount(), 0);
    EXPECT_EQ(outputs().size(), 8u + 1u);  // one frame, then the hand-back

    EXPECT_EQ(player->unhold(), 0);
    player->step();  // takes the keyboard again
    EXPECT_EQ(dev->opensEver(), 2);
    const auto reports = outputs();
    ASSERT_EQ(reports.size(), 8u + 1u + 8u);
    EXPECT_EQ(SimFrameLink::reassemble(reports, 9), countingFrame(1));
}

TEST_F(PlayerOnSimHid, StopHandsTheKeyboardBackOnce) {
    auto renders = std::make_shared<int>(0);
    player->play(counting(renders));
    player->step();
    player->stop();
    player->step();
    player->step();
    player->step();
    EXPECT_EQ(markers(SimFrameLink::kStopped), 1u);
    EXPECT_EQ(markers(SimFrameLink::kRelease), 0u);
    EXPECT_EQ(dev->openCount(), 0);
    EXPECT_FALSE(player->connected());
}

}  // namespace
}  // namespace ovik::playertest
