// The thread rules of the player's parts, as debug builds check them: what
// belongs to the player thread reports a use from any other thread, and a
// command reports being given from inside a step.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boards/key_listener.h"
#include "platform/threads/clock.h"
#include "platform/threads/thread_check.h"
#include "player/eco_pacer.h"
#include "player/frame_pacer.h"
#include "player/key_feed.h"
#include "player/latency_stats.h"
#include "player/light_player.h"
#include "player/overlay_layer.h"
#include "player_fixture.h"

namespace ovik::playertest {
namespace {

std::vector<std::string> g_rules;  // the rules broken, in order

// Puts a handler in place that records the broken rules, for its lifetime.
class RecordRules {
  public:
    RecordRules()
        : before_(platform::setThreadCheckFailure(
              [](const char* rule, const platform::CallSite&) { g_rules.push_back(rule); })) {
        g_rules.clear();
    }
    ~RecordRules() { (void)platform::setThreadCheckFailure(before_); }
    RecordRules(const RecordRules&) = delete;
    RecordRules& operator=(const RecordRules&) = delete;

  private:
    platform::ThreadCheckFailure before_;
};

TEST(PlayerThreadRules, ThePlayerThreadsOwnPartsReportAUseFromAnyOtherThread) {
    if (!platform::kThreadChecks) GTEST_SKIP() << "checks are compiled out of this build";
    platform::FakeClock clock;
    auto link = std::make_shared<RecordingLink>();
    const std::shared_ptr<Board> board = makeBoard("rulekb", [link] { return link; });
    KeyListener keys(board, clock);
    FramePacer pacer(clock);
    KeyFeed feed;
    EcoPacer eco(
        "rulekb", [] { return true; }, [](bool) {}, false);
    LatencyStats lat("rulekb", true);
    OverlayLayer overlay;
    ReactiveEffect ov;
    ov.name = "涟漪";

    struct Part {
        const char* name;
        std::function<void()> use;
    };
    const Part parts[] = {
        {"FramePacer::rest", [&] { pacer.rest(0.01); }},
        {"FramePacer::waitFor", [&] { pacer.waitFor(0.01); }},
        {"FramePacer::runPending", [&] { pacer.runPending(); }},
        {"KeyFeed::take", [&] { feed.take(keys); }},
        {"KeyFeed::atShip", [&] { (void)feed.atShip(keys); }},
        {"EcoPacer::afterStep", [&] { eco.afterStep(clock, true); }},
        {"LatencyStats::track", [&] { lat.track({}, clock.now()); }},
        {"OverlayLayer::render", [&] { (void)overlay.render(ov, 0, {}, {}, {}, *board); }},
    };
    for (const Part& p : parts) {
        {
            // The test's own thread is no player's.
            const RecordRules record;
            p.use();
            EXPECT_EQ(g_rules, (std::vector<std::string>{"player thread"})) << p.name;
        }
        {
            const RecordRules record;
            const platform::PlayerThreadScope asPlayer;
            p.use();
            EXPECT_TRUE(g_rules.empty()) << p.name;
        }
    }
}

TEST(PlayerThreadRules, OverlayOnlyModeSetFromInsideAStepIsReported) {
    if (!platform::kThreadChecks) GTEST_SKIP() << "checks are compiled out of this build";
    platform::FakeClock clock;
    KeyActivity activity(clock);
    auto link = std::make_shared<RecordingLink>();
    const std::shared_ptr<Board> board = makeBoard("rulekb", [link] { return link; });
    LightPlayer::Env env;
    env.clock = &clock;
    env.activity = &activity;
    env.spawnThread = false;
    env.gameEco = [] { return false; };
    const std::shared_ptr<LightPlayer> player = LightPlayer::make(board, env);

    int renders = 0;
    ReactiveEffect fx;
    fx.name = "规则";
    fx.ambient = true;
    fx.render = [&](double, const Presses&, const HeldSlots&, double, const KeySlots&) {
        ++renders;
        // Inside the step, on the thread that renders for the player.
        player->setOverlayOnly(false);
        return filled(9);
    };
    const RecordRules record;
    player->play(fx);
    player->setOverlayOnly(false);  // from the test's thread: no player's
    EXPECT_TRUE(g_rules.empty());
    player->step();
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(g_rules, (std::vector<std::string>{"any thread but the player's"}));
}

}  // namespace
}  // namespace ovik::playertest
