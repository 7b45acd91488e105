#include "player/light_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "boards/render_board.h"
#include "effects/render_context.h"
#include "platform/session/ovik_run.h"
#include "platform/files/settings.h"
#include "platform/threads/thread_check.h"
#include "player/game_layer.h"
#include "player_fixture.h"

namespace ovik::playertest {
namespace {

namespace OvikRun = platform::OvikRun;

// Wall-clock seconds near 1.7e9 resolve to about 2.4e-7 s in a double.
constexpr double kTick = 1e-6;

// What a probe effect saw each time it rendered.
struct Probe {
    std::vector<double> times;
    std::vector<Presses> presses;
    std::function<void()> onRender;  // runs inside the render, with no player lock held
};

ReactiveEffect probeFx(const std::string& name, std::shared_ptr<Probe> probe, uint8_t value,
                       bool ambient = false) {
    ReactiveEffect fx;
    fx.name = name;
    fx.ambient = ambient;
    fx.render = [probe, value](double t, const Presses& presses, const HeldSlots&, double,
                               const KeySlots&) {
        probe->times.push_back(t);
        probe->presses.push_back(presses);
        if (probe->onRender) probe->onRender();
        return filled(value);
    };
    return fx;
}

// A clip of frames filled with the given values, and how often it was sampled.
struct Clip {
    std::shared_ptr<const Effect> effect;
    std::shared_ptr<int> samples = std::make_shared<int>(0);
};

Clip makeClip(std::vector<uint8_t> values, std::vector<double> delays,
              const std::string& name = "动图") {
    Clip c;
    auto samples = c.samples;
    const int64_t count = int64_t(values.size());
    c.effect = std::make_shared<Effect>(name, "/nowhere/" + name + ".gif", count, std::move(delays),
                                        [values, samples](const Transform&, const KeySlots&, bool) {
                                            ++*samples;
                                            std::vector<Frame> frames;
                                            for (uint8_t v : values) frames.push_back(filled(v));
                                            return frames;
                                        });
    return c;
}

class PlayerTest : public ::testing::Test {
  protected:
    void SetUp() override { build("testkb"); }
    void TearDown() override {
        OvikRun::overrideForTesting(std::nullopt);
        platform::settings().remove("lights.smooth");
    }

    // `shape` sets what the board's family declares, before the player reads it.
    void build(const std::string& id, platform::Clock* c = nullptr,
               const std::function<void(Board&)>& shape = {}) {
        board = makeBoard(id, [this] {
            ++linksMade;
            return link;
        });
        if (shape) shape(*board);
        LightPlayer::Env env{c ? c : &clock, &activity, false};
        // A clip is read at once, inside the step that asks for it, unless
        // a test takes the readings itself.
        env.decode = decode ? decode : readAtOnce;
        player = LightPlayer::make(board, env);
    }

    // Plays `clip`, samples it and ships its first frame at exactly `at`.
    void startClip(const Clip& clip, double at, Transform t = {}) {
        player->play(clip.effect, t);
        player->step();  // samples
        clock.set(at);
        player->step();  // the first frame
    }

    uint8_t lastByte() {
        std::lock_guard g(link->mu);
        return link->frames.empty() ? 0 : link->frames.back()[0];
    }

    LogCapture log;  // keeps the player's log lines out of the real log
    std::function<void(std::function<void()>)> decode;  // build()'s clip reading; empty: at once
    platform::FakeClock clock;
    KeyActivity activity{clock};
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    int linksMade = 0;
    std::shared_ptr<Board> board;
    std::shared_ptr<LightPlayer> player;
};

// ------------------------------------------------------------ reactive effects and shipping

// Only a player whose thread started can hold a keyboard: the list of them
// lets the state file skip the rest without looking at them.
TEST_F(PlayerTest, APlayerIsListedAsStartedFromItsStartUntilItGoes) {
    const auto listed = [](const LightPlayer* p) {
        const auto started = LightPlayer::started();
        return std::count(started.begin(), started.end(), p);
    };
    const LightPlayer* const mine = player.get();
    auto other = LightPlayer::make(board, LightPlayer::Env{&clock, &activity, false});
    EXPECT_EQ(listed(mine), 0);
    player->startThread();
    player->startThread();  // a second start changes nothing
    EXPECT_EQ(listed(mine), 1);
    EXPECT_EQ(listed(other.get()), 0);
    player.reset();
    EXPECT_EQ(listed(mine), 0);
}

TEST_F(PlayerTest, ReactiveFramesReachTheLinkAtEffectTime) {
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 77));
    const double t0 = clock.now();
    player->step();

    ASSERT_EQ(link->frames.size(), 1u);
    EXPECT_EQ(link->frames[0], filled(77));
    EXPECT_EQ(player->state().lastSent(), filled(77));
    ASSERT_EQ(probe->times.size(), 1u);
    EXPECT_DOUBLE_EQ(probe->times[0], t0);
    // The link's frame interval, less the (zero) time spent shipping.
    EXPECT_NEAR(clock.now() - t0, 0.025, kTick);
    EXPECT_EQ(link->hints.size(), 1u);
}

TEST_F(PlayerTest, RendererFramesAreAlwaysWhole) {
    ReactiveEffect fx;
    fx.name = "短帧";
    fx.render = [](double, const Presses&, const HeldSlots&, double, const KeySlots&) {
        return Frame(9, 200);
    };
    player->play(fx);
    player->step();
    ASSERT_EQ(link->frames.size(), 1u);
    EXPECT_EQ(link->frames[0].size(), kFrameBytes);
    EXPECT_EQ(link->frames[0][8], 200);
    EXPECT_EQ(link->frames[0][9], 0);
}

TEST_F(PlayerTest, HintTellsWhetherKeysChangedSinceTheLastShippedFrame) {
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    player->step();
    player->keys.record(2, 220, 20, clock.now());
    player->step();
    player->step();
    player->keys.lift(2, clock.now());
    player->step();
    player->step();
    EXPECT_EQ(link->hints, (std::vector<bool>{false, true, false, true, false}));
}

TEST_F(PlayerTest, SelfPacedLinkLearnsOfNewPressesAndSkipsThePlayersWait) {
    link->paced = true;
    link->pacedResult = true;
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    const double t0 = clock.now();
    player->step();
    player->keys.record(1, 120, 20, clock.now());
    player->step();
    player->step();
    EXPECT_EQ(link->newPresses, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(link->sent(), 3u);
    EXPECT_DOUBLE_EQ(clock.now(), t0);  // the link paced every frame itself
}

// ------------------------------------------------------------ stop and playback commands

TEST_F(PlayerTest, StopHandsTheKeyboardBackOnce) {
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    player->step();
    player->stop();
    const double t0 = clock.now();
    player->step();
    player->step();
    player->step();

    EXPECT_EQ(link->stops, 1);
    EXPECT_EQ(link->releases, 0);
    EXPECT_EQ(link->sent(), 1u);
    EXPECT_GE(clock.now() - t0, 3 * 3600.0);  // each stopped step rests until a command
    EXPECT_FALSE(player->state().playing());
    EXPECT_EQ(player->state().currentName(), "波纹");
}

TEST_F(PlayerTest, StopBeforeAnyFrameCallsNothingOnTheLink) {
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    player->stop();
    player->step();
    EXPECT_EQ(link->stops, 0);
    EXPECT_EQ(link->releases, 0);
}

// A board whose family keeps the keyboard in a mode of its own while it
// plays: every stopped step after playing asks the family to end it, until
// the family says it did (before that it answers "not now", as it does while
// the calibration window drives the keyboard).
TEST_F(PlayerTest, StoppedStepsEndTheBoardsPlayModeUntilItEnds) {
    const std::vector<bool> answers{false, false, true, true};
    size_t asked = 0;
    build("modekb", nullptr, [&](Board& b) {
        b.endPlayMode = [&] {
            EXPECT_LT(asked, answers.size()) << "asked more often than expected";
            return asked < answers.size() ? bool(answers[asked++]) : true;
        };
    });
    auto probe = std::make_shared<Probe>();
    player->step();  // nothing has played: nothing to end
    EXPECT_EQ(asked, 0u);

    player->play(probeFx("波纹", probe, 10));
    player->step();
    player->step();
    EXPECT_EQ(asked, 0u) << "the mode stays on while the board plays";

    player->stop();
    for (int i = 0; i < 5; ++i) player->step();
    EXPECT_EQ(asked, 3u) << "two answers of not now, then it ended: no more asking";

    // Playing again puts the mode on again; the next stop ends it at once.
    player->play(probeFx("波纹", probe, 10));
    player->step();
    player->stop();
    player->step();
    player->step();
    EXPECT_EQ(asked, 4u);
}

// Nothing tells a stopped player when the family would end its mode, so
// while the family declines the player asks again a fifth of a second later;
// once the mode ended it rests until a command, as a board without a mode
// does at once.
TEST_F(PlayerTest, AStoppedPlayerAsksAgainOnlyWhileThePlayModeStaysOn) {
    const std::vector<bool> answers{false, false, true};
    size_t asked = 0;
    build("modekb", nullptr, [&](Board& b) {
        b.endPlayMode = [&] { return asked < answers.size() ? bool(answers[asked++]) : true; };
    });
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    player->step();
    player->stop();
    std::vector<size_t> askedAfter;
    std::vector<double> rests;
    for (int i = 0; i < 5; ++i) {
        const double t0 = clock.now();
        player->step();
        rests.push_back(clock.now() - t0);
        askedAfter.push_back(asked);
    }
    EXPECT_EQ(askedAfter, (std::vector<size_t>{1, 2, 3, 3, 3}));
    EXPECT_NEAR(rests[0], 0.2, kTick) << "declined: asks again soon";
    EXPECT_NEAR(rests[1], 0.2, kTick) << "declined: asks again soon";
    for (size_t i = 2; i < rests.size(); ++i) {
        EXPECT_GE(rests[i], 3600.0) << "step " << i << ": the mode ended, nothing left to ask";
    }
    EXPECT_EQ(link->stops, 1);

    // A command during a short rest ends it as it ends a long one.
    player->play(probeFx("波纹", probe, 10));
    player->step();
    player->stop();
    const size_t rendered = probe->times.size();
    board->endPlayMode = [&] {
        fromAnotherThread([&] { player->play(probeFx("波纹", probe, 10)); });
        return false;
    };
    const double t0 = clock.now();
    player->step();
    EXPECT_NEAR(clock.now() - t0, 0.0, kTick);
    player->step();
    EXPECT_EQ(probe->times.size(), rendered + 1);
}

TEST_F(PlayerTest, ABoardWithoutAPlayModeStopsAsAnyOther) {
    auto probe = std::make_shared<Probe>();
    ASSERT_FALSE(board->endPlayMode);
    player->play(probeFx("波纹", probe, 10));
    player->step();
    player->stop();
    player->step();  // would call the empty function and throw
    EXPECT_EQ(link->stops, 1);
}

TEST_F(PlayerTest, PlayReactiveOverAClipDropsTheClipButKeepsTheTransform) {
    Clip clip = makeClip({1, 2}, {0.1, 0.1});
    startClip(clip, clock.now(), Transform{true, false, false});
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    EXPECT_EQ(player->state().current(), nullptr);
    EXPECT_FALSE(player->state().loading());
    EXPECT_EQ(player->state().currentTransform(), (Transform{true, false, false}));
    EXPECT_EQ(player->state().currentName(), "波纹");
}

TEST_F(PlayerTest, ReplayingAClipSamplesAgainAndStartsFromItsFirstFrame) {
    std::vector<std::string> announced;
    player->willPlay = [&](const std::string& name) { announced.push_back(name); };
    platform::settings().set("lights.smooth", false);
    Clip clip = makeClip({10, 20, 30}, {0.1, 0.1, 0.1});
    const double t0 = clock.now();
    startClip(clip, t0);
    clock.set(t0 + 0.15);
    player->step();
    ASSERT_EQ(lastByte(), 20);

    player->play(clip.effect, Transform{});
    EXPECT_TRUE(player->state().loading());
    player->step();
    player->step();
    EXPECT_EQ(*clip.samples, 2);
    EXPECT_EQ(lastByte(), 10);
    EXPECT_EQ(announced, (std::vector<std::string>{"动图", "动图"}));
}

TEST_F(PlayerTest, RetransformResamplesAClipButOnlyStoresTheTransformForBars) {
    BarEffect bars{"波浪", false,
                   [](double, const Presses&, double) { return std::vector<double>(18, 0.5); }};
    player->play(bars);
    player->retransform(Transform{false, true, false});
    EXPECT_FALSE(player->state().loading());
    EXPECT_EQ(player->state().currentTransform(), (Transform{false, true, false}));

    Clip clip = makeClip({1, 2}, {0.1, 0.1});
    startClip(clip, clock.now());
    EXPECT_FALSE(player->state().loading());
    player->retransform(Transform{true, false, false});
    EXPECT_TRUE(player->state().loading());
    player->step();
    EXPECT_EQ(*clip.samples, 2);
    EXPECT_FALSE(player->state().loading());
}

TEST_F(PlayerTest, TransformIsLoadedFromTheBoardsSettings) {
    Transform{true, false, true}.save("lights.saved.");
    build("saved");
    EXPECT_EQ(player->state().currentTransform(), (Transform{true, false, true}));
    for (const char* k : {"flipH", "flipV", "reverse"}) {
        platform::settings().remove(std::string("lights.saved.") + k);
    }
}

// ------------------------------------------------------------ bars

TEST_F(PlayerTest, BarsGoToTheLinksBarModeAndTheirPreviewIsRecorded) {
    BarEffect bars{"波浪", false,
                   [](double, const Presses&, double) { return std::vector<double>(18, 0.5); }};
    player->play(bars);
    const double t0 = clock.now();
    player->step();

    ASSERT_EQ(link->bars.size(), 1u);
    EXPECT_EQ(link->bars[0], Bars(18, 3));
    EXPECT_TRUE(link->frames.empty());
    EXPECT_TRUE(link->hints.empty());
    EXPECT_EQ(player->state().lastSent(), BarEffect::preview(Bars(18, 3), board->keys));
    EXPECT_NEAR(clock.now() - t0, 0.032, kTick);
}

// A bar effect and a key effect each take the other's place, whole: nothing
// of the one before stays, a freeze ends, and the next step shows the new one.
TEST_F(PlayerTest, ABarAndAKeyEffectEachReplaceTheOtherAndEndAFreeze) {
    BarEffect bars{"波浪", false,
                   [](double, const Presses&, double) { return std::vector<double>(18, 0.5); }};
    auto probe = std::make_shared<Probe>();
    player->play(bars);
    player->step();
    ASSERT_EQ(link->bars.size(), 1u);

    ASSERT_EQ(player->toggleFreeze(), std::optional<bool>(true));
    player->play(probeFx("波纹", probe, 77));
    EXPECT_FALSE(player->state().frozen());
    EXPECT_FALSE(player->state().currentBar().has_value());
    ASSERT_TRUE(player->state().currentReactive().has_value());
    EXPECT_EQ(player->state().currentReactive()->name, "波纹");
    EXPECT_TRUE(player->state().playing());
    player->step();
    ASSERT_EQ(link->frames.size(), 1u);
    EXPECT_EQ(link->frames[0], filled(77));
    EXPECT_EQ(link->bars.size(), 1u);

    ASSERT_EQ(player->toggleFreeze(), std::optional<bool>(true));
    player->play(bars);
    EXPECT_FALSE(player->state().frozen());
    EXPECT_FALSE(player->state().currentReactive().has_value());
    ASSERT_TRUE(player->state().currentBar().has_value());
    EXPECT_EQ(player->state().currentName(), "波浪");
    player->step();
    EXPECT_EQ(link->bars.size(), 2u);
    EXPECT_EQ(link->frames.size(), 1u);
    EXPECT_EQ(player->state().lastSent(), BarEffect::preview(Bars(18, 3), board->keys));
}

// ------------------------------------------------------------ clip reading

// Reading a clip (its GIF decoded and sampled onto the keys) may take long, so
// it never runs on the player thread: the step hands it off and ships nothing
// new until the frames arrive; a clip replaced meanwhile drops them.
TEST_F(PlayerTest, AClipIsReadOffTheStepAndPlaysOnceItsFramesArrive) {
    std::vector<std::function<void()>> jobs;
    decode = [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); };
    build("testkb");
    Clip first = makeClip({10, 20}, {0.1, 0.1}, "第一");
    Clip second = makeClip({30, 40}, {0.1, 0.1}, "第二");

    player->play(first.effect, Transform{});
    const double t0 = clock.now();
    player->step();
    EXPECT_EQ(*first.samples, 0) << "nothing is read in the step";
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_NEAR(clock.now() - t0, 0.4, kTick) << "the step rests while the clip is read";
    player->step();
    EXPECT_EQ(jobs.size(), 1u) << "one reading per clip";
    EXPECT_EQ(link->sent(), 0u);
    EXPECT_TRUE(player->state().loading());

    player->play(second.effect, Transform{});
    player->step();
    ASSERT_EQ(jobs.size(), 2u);
    jobs[0]();  // the first clip's frames come late: dropped
    EXPECT_EQ(*first.samples, 1);
    EXPECT_TRUE(player->state().loading());
    player->step();
    EXPECT_EQ(link->sent(), 0u);

    jobs[1]();
    EXPECT_FALSE(player->state().loading());
    player->step();
    ASSERT_EQ(link->sent(), 1u);
    EXPECT_EQ(lastByte(), 30);
    EXPECT_EQ(jobs.size(), 2u);
}

TEST_F(PlayerTest, WithoutAHookAClipIsReadOnAThreadOfItsOwn) {
    std::mutex mu;  // guards readOn
    std::condition_variable cv;
    std::optional<std::thread::id> readOn;
    auto clip = std::make_shared<Effect>("线程", "/nowhere/thread.gif", 1, std::vector<double>{0.1},
                                         [&](const Transform&, const KeySlots&, bool) {
                                             {
                                                 std::lock_guard g(mu);
                                                 readOn = std::this_thread::get_id();
                                             }
                                             cv.notify_all();
                                             return std::vector<Frame>{filled(60)};
                                         });
    auto own = LightPlayer::make(board, LightPlayer::Env{&clock, &activity, false});
    own->play(clip, Transform{});
    own->step();
    {
        std::unique_lock g(mu);
        ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(30), [&] { return readOn.has_value(); }));
        EXPECT_NE(*readOn, std::this_thread::get_id());
    }
    // The frames are handed over right after the reading returns.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (own->state().loading()) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the frames never came";
        std::this_thread::yield();
    }
    own->step();
    EXPECT_EQ(lastByte(), 60);
}

// ------------------------------------------------------------ game layer

// The layer the program installs (the game link) paints over every frame the
// player ships; the player starts it when made.
class PaintingLayer final : public GameLayer {
  public:
    void start() override { ++starts; }
    bool active() const override { return on; }
    void apply(Frame& frame, const KeySlots& keys) const override {
        if (!on) return;
        ++applied;
        frame[0] = 0xEE;
        lastKeys = keys.size();
    }
    int starts = 0;
    bool on = true;
    mutable int applied = 0;
    mutable size_t lastKeys = 0;
};

TEST_F(PlayerTest, TheInstalledGameLayerPaintsOverTheShippedFrames) {
    PaintingLayer layer;
    GameLayer::install(&layer);
    struct Uninstall {
        ~Uninstall() { GameLayer::install(nullptr); }
    } uninstall;
    build("testkb");
    EXPECT_EQ(layer.starts, 1);
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 77));
    player->step();
    Frame painted = filled(77);
    painted[0] = 0xEE;
    EXPECT_EQ(link->frames.back(), painted);
    EXPECT_EQ(layer.lastKeys, board->keys.size());

    layer.on = false;
    player->step();
    EXPECT_EQ(link->frames.back(), filled(77));
    GameLayer::install(nullptr);
    player->step();
    EXPECT_EQ(link->frames.back(), filled(77)) << "no layer installed: nothing painted";
    EXPECT_EQ(layer.applied, 1);
}

// ------------------------------------------------------------ refused frames

// The lights page's preview, the mouse follower and the state file read the
// last frame handed to the link: what plays, also while the keyboard refuses
// frames, and when it was handed over.
TEST_F(PlayerTest, AFrameTheLinkRefusedIsRecordedAsSent) {
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 40));
    player->step();
    ASSERT_EQ(player->state().lastSent(), filled(40));
    const double takenAt = player->state().sentSnapshot().second;

    link->refuse = true;
    player->play(probeFx("余辉", probe, 90));
    player->step();
    ASSERT_EQ(link->sent(), 2u);
    EXPECT_EQ(link->frames.back(), filled(90)) << "the frame was offered";
    EXPECT_EQ(player->state().lastSent(), filled(90));
    const double refusedAt = player->state().sentSnapshot().second;
    EXPECT_GT(refusedAt, takenAt);

    player->play(probeFx("波纹", probe, 40));
    player->step();
    EXPECT_EQ(player->state().lastSent(), filled(40)) << "every refused frame is recorded";
    EXPECT_GT(player->state().sentSnapshot().second, refusedAt);

    link->refuse = false;
    player->step();
    EXPECT_EQ(player->state().lastSent(), filled(40));
}

TEST_F(PlayerTest, BarsTheLinkRefusedAreRecordedOnTheKeys) {
    auto barsAt = [](double level) {
        return BarEffect{"波浪", false, [level](double, const Presses&, double) {
                             return std::vector<double>(18, level);
                         }};
    };
    player->play(barsAt(0.5));
    player->step();
    const Frame taken = BarEffect::preview(Bars(18, 3), board->keys);
    ASSERT_EQ(player->state().lastSent(), taken);

    // Refused bars go out on the keys; refused there too, they are still
    // what plays.
    link->refuse = true;
    player->play(barsAt(1.0));
    player->step();
    ASSERT_EQ(link->bars.size(), 2u);
    EXPECT_EQ(link->bars.back(), Bars(18, 6));
    const Frame shown = BarEffect::preview(Bars(18, 6), board->keys);
    ASSERT_FALSE(link->frames.empty());
    EXPECT_EQ(link->frames.back(), shown) << "the bars were offered on the keys";
    EXPECT_EQ(player->state().lastSent(), shown);

    link->refuse = false;
    player->step();
    EXPECT_EQ(player->state().lastSent(), shown);
}

// What the cases' board names declare: "atlinkpace" wants a clip paced to
// its link's frame interval, "quickstill" resends a still picture often.
std::function<void(Board&)> declared(const std::string& id) {
    return [id](Board& b) {
        b.clipsAtLinkPace = id == "atlinkpace";
        b.quickStill = id == "quickstill";
    };
}

// ------------------------------------------------------------ overlay

TEST_F(PlayerTest, OverlayOnlyModeShipsTheOverlayAlone) {
    struct Case {
        std::string id;
        bool withOverlay;
        bool paced;
        bool pacedResult;
        uint8_t expectByte;
        double expectWait;
    };
    // The link's frame interval is 0.025 s: only the board that paces to
    // its link waits that long.
    const Case cases[] = {
        {"testkb", true, false, false, 90, 0.024},     {"testkb", false, false, false, 0, 0.024},
        {"testkb", true, true, false, 90, 0.002},      {"testkb", true, true, true, 90, 0.0},
        {"atlinkpace", true, false, false, 90, 0.025}, {"atlinkpace", true, true, false, 90, 0.025},
    };
    for (const Case& c : cases) {
        link = std::make_shared<RecordingLink>();
        link->paced = c.paced;
        link->pacedResult = c.pacedResult;
        build(c.id, nullptr, declared(c.id));
        auto probe = std::make_shared<Probe>();
        if (c.withOverlay) player->setOverlay(probeFx("涟漪", probe, 90));
        player->setOverlayOnly(true);  // nothing plays
        const double t0 = clock.now();
        player->step();
        SCOPED_TRACE(testing::Message() << c.id << c.withOverlay << c.paced << c.pacedResult);
        ASSERT_EQ(link->sent(), 1u);
        EXPECT_EQ(link->frames[0], filled(c.expectByte));
        EXPECT_NEAR(clock.now() - t0, c.expectWait, kTick);
        if (c.paced) {
            EXPECT_EQ(link->newPresses.size(), 1u);
        }
    }
}

TEST_F(PlayerTest, OnlyAmbientEffectsRenderTheOverlay) {
    for (bool ambient : {false, true}) {
        build("testkb");
        auto base = std::make_shared<Probe>();
        auto over = std::make_shared<Probe>();
        player->setOverlay(probeFx("涟漪", over, 90));
        player->play(probeFx("底色", base, 10, ambient));
        player->step();
        EXPECT_EQ(base->times.size(), 1u);
        EXPECT_EQ(over->times.size(), ambient ? 1u : 0u) << "ambient " << ambient;
    }
}

// ------------------------------------------------------------ hold

TEST_F(PlayerTest, HoldWaitsForThePlayerThreadToLetGo) {
    HookClock hookClock(clock.now());
    build("testkb", &hookClock);
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    player->step();
    ASSERT_EQ(link->sent(), 1u);

    // The player thread's next step runs while hold() waits.
    hookClock.onSleep = [&] { player->step(); };
    const double t0 = hookClock.now();
    EXPECT_TRUE(player->hold("校准"));
    EXPECT_LT(hookClock.now() - t0, 0.1);
    EXPECT_EQ(link->releases, 1);
    EXPECT_EQ(player->state().heldBy(), "校准");

    player->step();
    player->step();
    EXPECT_EQ(link->releases, 1);
    EXPECT_EQ(link->sent(), 1u);
    EXPECT_EQ(player->unhold(), 0);  // it let go before rendering again

    player->step();
    EXPECT_EQ(link->sent(), 2u);
    EXPECT_FALSE(player->state().heldBy());
}

TEST_F(PlayerTest, HoldThatTimesOutStaysInForce) {
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    const double t0 = clock.now();
    EXPECT_FALSE(player->hold("校准", 0.2));
    EXPECT_GE(clock.now() - t0, 0.2);
    player->step();
    player->step();
    EXPECT_EQ(link->sent(), 0u);
    EXPECT_EQ(link->releases, 0);  // the link was never in use
}

TEST_F(PlayerTest, HoldOnAPlayerWithoutThreadReturnsAtOnce) {
    const double t0 = clock.now();
    EXPECT_TRUE(player->hold("校准"));
    EXPECT_DOUBLE_EQ(clock.now(), t0);
}

TEST_F(PlayerTest, FrameRenderedWhileTheHoldBeginsIsWithheldAndCounted) {
    auto probe = std::make_shared<Probe>();
    probe->onRender = [&] {
        if (probe->times.size() == 2) (void)player->hold("校准", 0);
    };
    player->play(probeFx("波纹", probe, 10));
    player->step();
    player->step();  // renders, then the hold begins before shipping
    player->step();  // held: hands the link back

    EXPECT_EQ(link->sent(), 1u);
    EXPECT_EQ(link->hints.size(), 2u);  // the withheld frame still told the link about keys
    EXPECT_EQ(link->releases, 1);
    EXPECT_EQ(player->unhold(), 1);
    EXPECT_EQ(log.count("[testkb] 校准中:挡下播放线程的一帧,不发"), 1u);
}

TEST_F(PlayerTest, BarsAreWithheldDuringAHoldToo) {
    BarEffect bars{"波浪", false, [this](double, const Presses&, double) {
                       (void)player->hold("校准", 0);
                       return std::vector<double>(18, 1.0);
                   }};
    player->play(bars);
    player->step();
    EXPECT_TRUE(link->bars.empty());
    EXPECT_EQ(player->unhold(), 1);
}

// ------------------------------------------------------------ freeze and the effect time line

TEST_F(PlayerTest, EffectTimeContinuesWithoutAJumpAcrossFreezeAndResume) {
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    const double T = clock.now();
    player->step();
    clock.set(T + 1);
    player->step();
    clock.set(T + 2);
    ASSERT_EQ(player->toggleFreeze(), true);
    clock.set(T + 2.5);
    player->step();  // renders once, at the freeze start
    clock.set(T + 3);
    player->step();  // reuses the frozen frame
    clock.set(T + 5);
    ASSERT_EQ(player->toggleFreeze(), false);
    player->step();
    clock.set(T + 6);
    player->step();

    ASSERT_EQ(probe->times.size(), 5u);
    const std::vector<double> expected{T, T + 1, T + 2, T + 2, T + 3};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(probe->times[i], expected[i], 1e-6);
    EXPECT_EQ(link->sent(), 6u);  // the frozen step still shipped its frame
}

TEST_F(PlayerTest, PressesAreMappedOntoTheEffectTimeLine) {
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    const double T = clock.now();
    clock.set(T + 10);
    player->toggleFreeze();
    clock.set(T + 12.5);
    player->toggleFreeze();

    auto press = [&](double t, std::optional<double> up = std::nullopt) {
        Press p;
        p.slot = 3;
        p.t = T + t;
        if (up) p.up = T + *up;
        return p;
    };
    auto [mapped, held] =
        player->state().virtualSnap({press(9), press(13), press(11), press(9, 11)}, HeldSlots{3});
    ASSERT_EQ(mapped.size(), 3u);
    EXPECT_NEAR(mapped[0].t - T, 9.0, 1e-6);
    EXPECT_NEAR(mapped[1].t - T, 10.5, 1e-6);
    EXPECT_NEAR(mapped[2].t - T, 9.0, 1e-6);
    ASSERT_TRUE(mapped[2].up);
    EXPECT_NEAR(*mapped[2].up - T, 10.0, 1e-6);  // let go during the freeze: at its start
    EXPECT_EQ(held, HeldSlots{3});

    // A later freeze ending at 31 forgets the first one (ended over 15 s ago);
    // the total keeps both.
    clock.set(T + 30);
    player->toggleFreeze();
    clock.set(T + 31);
    player->toggleFreeze();
    auto later = player->state().virtualSnap({press(11)}, {}).first;
    ASSERT_EQ(later.size(), 1u);
    EXPECT_NEAR(later[0].t - T, 11 - 3.5 + 1, 1e-6);

    // While frozen, presses after the freeze start are dropped and releases
    // after it count from it.
    clock.set(T + 40);
    player->toggleFreeze();
    auto frozen = player->state().virtualSnap({press(41), press(39, 41)}, {}).first;
    ASSERT_EQ(frozen.size(), 1u);
    EXPECT_NEAR(frozen[0].t - T, 39 - 3.5, 1e-6);
    EXPECT_NEAR(*frozen[0].up - T, 40 - 3.5, 1e-6);
}

TEST_F(PlayerTest, PressesReachTheRendererOnTheEffectTimeLine) {
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    const double T = clock.now();
    player->keys.record(1, 120, 20, T + 0.5);
    clock.set(T + 1);
    player->toggleFreeze();
    player->keys.record(2, 220, 20, T + 1.5);  // during the freeze: never seen
    clock.set(T + 2);
    player->toggleFreeze();
    player->keys.record(4, 120, 80, T + 2.5);
    clock.set(T + 3);
    player->step();

    ASSERT_EQ(probe->presses.size(), 1u);
    const Presses& seen = probe->presses[0];
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].slot, 1);
    EXPECT_NEAR(seen[0].t - T, 0.5, 1e-6);
    EXPECT_EQ(seen[1].slot, 4);
    EXPECT_NEAR(seen[1].t - T, 1.5, 1e-6);
    EXPECT_NEAR(probe->times[0] - T, 2.0, 1e-6);
}

// The mapping follows the pauses, not the key reports: every step maps the
// presses again, also when no key moved since the last one.
TEST_F(PlayerTest, EveryStepMapsThePressesAfterAFreeze) {
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    const double T = clock.now();
    player->keys.record(1, 120, 20, T + 0.5);
    clock.set(T + 1);
    player->step();
    clock.set(T + 1.5);
    player->toggleFreeze();
    clock.set(T + 3.5);
    player->toggleFreeze();
    player->keys.record(2, 220, 20, T + 4);
    clock.set(T + 4.5);
    player->step();
    clock.set(T + 5);
    player->step();

    ASSERT_EQ(probe->presses.size(), 3u);
    ASSERT_EQ(probe->presses[0].size(), 1u);
    EXPECT_NEAR(probe->presses[0][0].t - T, 0.5, 1e-6);
    for (size_t i = 1; i < 3; ++i) {
        ASSERT_EQ(probe->presses[i].size(), 2u) << "step " << i;
        // Before the pause a press keeps its time; after it, it comes the
        // 2 s of the pause earlier, in the second step as in the first.
        EXPECT_NEAR(probe->presses[i][0].t - T, 0.5, 1e-6) << "step " << i;
        EXPECT_NEAR(probe->presses[i][1].t - T, 4 - 2, 1e-6) << "step " << i;
    }
    // What the capture holds is never shifted.
    EXPECT_NEAR(player->keys.snapshot().first[1].t - T, 4, 1e-6);
}

TEST_F(PlayerTest, FreezeNeedsSomethingPlaying) {
    EXPECT_EQ(player->toggleFreeze(), std::nullopt);
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    EXPECT_EQ(player->toggleFreeze(), true);
    EXPECT_TRUE(player->state().frozen());
    EXPECT_EQ(player->toggleFreeze(), false);
    EXPECT_FALSE(player->state().frozen());
}

// ------------------------------------------------------------ clips

TEST_F(PlayerTest, ClipKeepsItsOwnFrameTiming) {
    struct Case {
        double speed;
        double dt;
        uint8_t frame;
    };
    const Case cases[] = {{1, 0.05, 0}, {1, 0.15, 1}, {1, 0.25, 2},
                          {1, 0.35, 0}, {2, 0.07, 1}, {2, 0.12, 2}};
    platform::settings().set("lights.smooth", false);
    for (const Case& c : cases) {
        build("testkb");
        player->setSpeed(c.speed);
        Clip clip = makeClip({0, 1, 2}, {0.1, 0.1, 0.1});
        const double t0 = clock.now();
        startClip(clip, t0);
        clock.set(t0 + c.dt);
        player->step();
        EXPECT_EQ(lastByte(), c.frame) << "speed " << c.speed << " after " << c.dt;
    }
}

TEST_F(PlayerTest, ALateStepSkipsAtMost400FramesAndCarriesTheRest) {
    platform::settings().set("lights.smooth", false);
    Clip clip = makeClip({0, 1, 2}, {0.1, 0.1, 0.1});
    const double t0 = clock.now();
    startClip(clip, t0);
    clock.set(t0 + 100);
    player->step();
    EXPECT_EQ(lastByte(), 400 % 3);
    clock.set(t0 + 100);  // no time passes: the carried 60 s skip again
    player->step();
    EXPECT_EQ(lastByte(), 800 % 3);
}

TEST_F(PlayerTest, FrozenClipStaysOnItsFrame) {
    platform::settings().set("lights.smooth", false);
    Clip clip = makeClip({0, 1, 2}, {0.1, 0.1, 0.1});
    const double t0 = clock.now();
    startClip(clip, t0);
    player->toggleFreeze();
    clock.set(t0 + 1);
    player->step();
    EXPECT_EQ(lastByte(), 0);
    player->toggleFreeze();  // frozen time is not made up afterwards
    clock.set(t0 + 1.05);
    player->step();
    EXPECT_EQ(lastByte(), 0);
    clock.set(t0 + 1.2);
    player->step();
    EXPECT_EQ(lastByte(), 1);
}

TEST_F(PlayerTest, ReversedClipUsesTheDelayOfTheMirroredFrame) {
    platform::settings().set("lights.smooth", false);
    for (bool reverse : {false, true}) {
        build("testkb");
        Clip clip = makeClip({0, 1, 2}, {0.1, 0.1, 0.5});
        const double t0 = clock.now();
        startClip(clip, t0, Transform{false, false, reverse});
        clock.set(t0 + 0.15);
        player->step();
        EXPECT_EQ(lastByte(), reverse ? 0 : 1) << "reverse " << reverse;
    }
}

TEST_F(PlayerTest, SmoothClipBlendsTowardsTheNextFrame) {
    struct Case {
        std::vector<uint8_t> values;
        double dt;
        uint8_t expect;
    };
    const Case cases[] = {
        {{0, 201, 100}, 0.05, 100},  // half way: the midpoint, cut to an integer
        {{0, 201, 100}, 0.0005, 0},  // 0.5 % of the delay: unblended
        {{0, 255, 0}, 0.03, 76},     // 255 x 0.3, cut to an integer
        {{40}, 0.05, 40},            // a still picture never blends
    };
    for (const Case& c : cases) {
        build("testkb");
        Clip clip = makeClip(c.values, std::vector<double>(c.values.size(), 0.1));
        const double t0 = clock.now();
        startClip(clip, t0);
        clock.set(t0 + c.dt);
        player->step();
        EXPECT_EQ(lastByte(), c.expect) << "after " << c.dt;
    }
}

TEST_F(PlayerTest, ClipPacing) {
    enum class On { Nothing, Overlay, Fade };
    struct Case {
        std::string id;
        size_t frames;
        bool paced;        // the link paces itself
        bool pacedResult;  // and paced this frame
        On on;
        double expectWait;
    };
    // The link's frame interval is 0.025 s: only the board that paces to
    // its link waits that long.
    const Case cases[] = {
        {"testkb", 3, false, false, On::Nothing, 0.022},
        {"testkb", 3, true, false, On::Nothing, 0.002},
        {"testkb", 3, true, true, On::Nothing, 0.0},
        {"testkb", 1, false, false, On::Nothing, 0.4},
        {"quickstill", 1, false, false, On::Nothing, 0.1},
        {"testkb", 1, true, true, On::Nothing, 0.4},
        {"testkb", 1, false, false, On::Overlay, 0.024},
        {"testkb", 3, false, false, On::Overlay, 0.024},
        {"testkb", 3, true, false, On::Overlay, 0.002},
        {"testkb", 3, true, true, On::Overlay, 0.0},
        // A fading still picture: refreshed at the clip rate, even after a
        // frame its link paced.
        {"testkb", 1, false, false, On::Fade, 0.022},
        {"quickstill", 1, false, false, On::Fade, 0.022},
        {"testkb", 1, true, true, On::Fade, 0.002},
        {"atlinkpace", 3, true, true, On::Nothing, 0.025},
        {"atlinkpace", 1, false, false, On::Overlay, 0.025},
        {"atlinkpace", 1, false, false, On::Nothing, 0.4},
    };
    platform::settings().set("lights.smooth", false);
    for (const Case& c : cases) {
        link = std::make_shared<RecordingLink>();
        link->paced = c.paced;
        link->pacedResult = c.pacedResult;
        build(c.id, nullptr, declared(c.id));
        Clip clip = makeClip(std::vector<uint8_t>(c.frames, 5), std::vector<double>(c.frames, 0.1));
        player->play(clip.effect, Transform{});
        auto probe = std::make_shared<Probe>();
        if (c.on == On::Overlay) player->setOverlay(probeFx("涟漪", probe, 90));
        player->step();  // samples, no wait
        if (c.on == On::Fade) player->look().fadeBrightness(0.5);
        const double t0 = clock.now();
        player->step();
        EXPECT_NEAR(clock.now() - t0, c.expectWait, kTick)
            << c.id << " " << c.frames << c.paced << c.pacedResult << int(c.on);
    }
}

TEST_F(PlayerTest, FramesEmptiedDuringAStepDoNotCrashThePlayer) {
    // The commands that empty the frame list from another thread. The test
    // clock lets them run between the step's snapshot (frames present) and
    // its clip advance.
    const std::vector<std::function<void(const Clip&)>> commands = {
        [&](const Clip&) {
            player->retransform(Transform{true, false, false});
        },
        [&](const Clip& c) { player->play(c.effect, Transform{}); },
    };
    platform::settings().set("lights.smooth", false);
    for (const auto& command : commands) {
        platform::settings().remove("lights.testkb.idleMinutes");
        HookClock idleClock(clock.now());
        KeyActivity hooked(idleClock);
        link = std::make_shared<RecordingLink>();
        board = makeBoard("testkb", [this] { return link; });
        LightPlayer::Env env{&clock, &hooked, false};
        env.decode = readAtOnce;
        player = LightPlayer::make(board, env);
        Clip clip = makeClip({7, 8, 9}, {0.1, 0.1, 0.1});
        player->play(clip.effect, Transform{});
        player->step();
        player->step();
        const size_t before = link->sent();

        // The idle check reads its clock after the snapshot. Asked for the
        // first time, as a limit was just set, it asks in this step.
        platform::settings().set("lights.testkb.idleMinutes", 5.0);
        idleClock.onRead = [&] { fromAnotherThread([&] { command(clip); }); };
        player->step();
        EXPECT_EQ(link->sent(), before);  // nothing to show this step
        player->step();                   // samples the clip again
        player->step();
        EXPECT_EQ(*clip.samples, 2);
        EXPECT_EQ(lastByte(), 7);
    }
    platform::settings().remove("lights.testkb.idleMinutes");
}

TEST_F(PlayerTest, ClipWithoutFramesWaitsInsteadOfSpinning) {
    auto samples = std::make_shared<int>(0);
    auto broken = std::make_shared<Effect>("坏图", "/nowhere/bad.gif", 1, std::vector<double>{0.1},
                                           [samples](const Transform&, const KeySlots&, bool) {
                                               ++*samples;
                                               return std::vector<Frame>{};
                                           });
    player->play(broken, Transform{});
    const double t0 = clock.now();
    for (int i = 0; i < 3; ++i) player->step();
    EXPECT_EQ(*samples, 3);
    EXPECT_NEAR(clock.now() - t0, 1.2, kTick);  // a still picture's 0.4 s per step
    EXPECT_TRUE(player->state().loading());
    EXPECT_EQ(link->sent(), 0u);
}

// ------------------------------------------------------------ idle hand-back

TEST_F(PlayerTest, IdleKeyboardIsHandedBackAndTakenAgainOnTheNextPress) {
    platform::settings().set("lights.testkb.idleMinutes", 2.0);
    activity.touch("testkb");
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    player->step();
    ASSERT_EQ(link->sent(), 1u);

    clock.set(clock.now() + 121 - 0.025);  // 121 s since the last key
    double t0 = clock.now();
    player->step();
    EXPECT_NEAR(clock.now() - t0, 0.5, kTick);
    player->step();
    EXPECT_EQ(link->releases, 1);
    EXPECT_EQ(link->sent(), 1u);
    EXPECT_TRUE(player->state().idlePaused());
    EXPECT_EQ(log.count("[testkb] 暂停发送:键盘 121 秒没按键(阈值 120 秒)"), 1u);

    activity.touch("testkb");
    player->step();
    EXPECT_EQ(link->sent(), 2u);
    EXPECT_FALSE(player->state().idlePaused());
    EXPECT_EQ(log.count("[testkb] 恢复发送"), 1u);
    platform::settings().remove("lights.testkb.idleMinutes");
}

// An idle pause, a hold and a stop each let the keyboard go as a hand-back,
// which a quit beginning meanwhile lets finish; no frame is one, so a quit
// still cuts a frame at its next report.
TEST_F(PlayerTest, EveryReleaseAndStopIsMadeAsAHandBackAndNoFrameIs) {
    platform::settings().set("lights.testkb.idleMinutes", 2.0);
    activity.touch("testkb");
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    player->step();
    ASSERT_EQ(link->sent(), 1u);

    clock.set(clock.now() + 121 - 0.025);  // 121 s since the last key
    player->step();
    player->step();
    ASSERT_TRUE(player->state().idlePaused());
    activity.touch("testkb");
    player->step();
    ASSERT_EQ(link->sent(), 2u);

    (void)player->hold("校准", 0);
    player->step();
    EXPECT_EQ(player->unhold(), 0);
    player->step();
    ASSERT_EQ(link->sent(), 3u);

    player->stop();
    player->step();
    platform::settings().remove("lights.testkb.idleMinutes");

    std::lock_guard g(link->mu);
    EXPECT_EQ(link->releases, 2);
    EXPECT_EQ(link->releasesHandingBack, 2);
    EXPECT_EQ(link->stops, 1);
    EXPECT_EQ(link->stopsHandingBack, 1);
    EXPECT_EQ(link->sendsHandingBack, 0);
    EXPECT_FALSE(HandingBack::now()) << "the mark ends with the call";
}

TEST_F(PlayerTest, IdleLimitOfZeroNeverPauses) {
    platform::settings().set("lights.testkb.idleMinutes", 0.0);
    activity.touch("testkb");
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    clock.advance(10'000);
    player->step();
    EXPECT_EQ(link->sent(), 1u);
    EXPECT_FALSE(player->state().idlePaused());
    platform::settings().remove("lights.testkb.idleMinutes");
}

TEST_F(PlayerTest, AKeyPressedJustBeforeTheLimitKeepsSendingAndTheFirstStepPastItPauses) {
    platform::settings().set("lights.testkb.idleMinutes", 2.0);
    activity.touch("testkb");
    const double t0 = clock.now();
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    player->step();

    clock.set(t0 + 119.5);
    player->step();
    const double touched = clock.now();
    activity.touch("testkb");
    clock.set(t0 + 120.3);  // past the first touch's limit, not the second's
    player->step();
    EXPECT_FALSE(player->state().idlePaused());
    EXPECT_EQ(link->releases, 0);

    clock.set(touched + 119.99);
    player->step();
    EXPECT_FALSE(player->state().idlePaused()) << "just before the limit";
    const size_t sent = link->sent();
    clock.set(touched + 120.01);
    player->step();
    EXPECT_TRUE(player->state().idlePaused()) << "the first step past the limit";
    EXPECT_EQ(link->sent(), sent);
    EXPECT_EQ(link->releases, 1);
    platform::settings().remove("lights.testkb.idleMinutes");
}

TEST_F(PlayerTest, APausedKeyboardWhoseLimitIsTurnedOffSendsAgain) {
    platform::settings().set("lights.testkb.idleMinutes", 2.0);
    activity.touch("testkb");
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    player->step();
    clock.set(clock.now() + 121);
    player->step();
    ASSERT_TRUE(player->state().idlePaused());
    const size_t sent = link->sent();

    // No key pressed: only the limit changed.
    platform::settings().set("lights.testkb.idleMinutes", 0.0);
    player->step();
    EXPECT_FALSE(player->state().idlePaused());
    EXPECT_EQ(link->sent(), sent + 1);
    EXPECT_EQ(log.count("[testkb] 恢复发送"), 1u);
    platform::settings().remove("lights.testkb.idleMinutes");
}

// ------------------------------------------------------------ run modes and the thread

TEST_F(PlayerTest, SoakRunSendsToASoakLink) {
    OvikRun::RunFlags flags;
    flags.soak = true;
    OvikRun::overrideForTesting(flags);
    linksMade = 0;
    build("testkb");
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    player->step();
    EXPECT_EQ(linksMade, 0);
    EXPECT_EQ(link->sent(), 0u);
    EXPECT_TRUE(player->connected());
    EXPECT_EQ(player->state().lastSent(), filled(10));
}

// Most boards of the catalogue are never there: a player that never ships
// and is never asked about its link makes none (no device handle, no
// hand-back at quit); its first frame makes the link, once.
TEST_F(PlayerTest, TheLinkIsMadeByTheFirstFrameAndOnlyOnce) {
    EXPECT_EQ(linksMade, 0) << "a player that never played has no link";
    player->stop();
    player->step();
    EXPECT_EQ(linksMade, 0) << "a stopped step has nothing to hand back";
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    player->step();
    EXPECT_EQ(linksMade, 1);
    EXPECT_TRUE(player->connected());
    player->step();
    player->stop();
    player->step();
    EXPECT_EQ(linksMade, 1) << "every later use is the same link";
    EXPECT_EQ(link->sent(), 2u);
    EXPECT_EQ(link->stops, 1);
}

TEST_F(PlayerTest, AskingWhetherTheLinkIsConnectedMakesNone) {
    // The menu and the state file ask this, on the main thread, of a board
    // that is there: a link not made yet reaches nothing, and the asking
    // leaves its making to the player's first frame.
    EXPECT_FALSE(player->connected());
    EXPECT_FALSE(player->connected());
    EXPECT_EQ(linksMade, 0);
    const auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    player->step();
    EXPECT_EQ(linksMade, 1);
    EXPECT_EQ(link->sent(), 1u);
    EXPECT_TRUE(player->connected());
    EXPECT_EQ(linksMade, 1);
}

TEST_F(PlayerTest, SnapshotModeWithoutFakeSendStartsNoThread) {
    OvikRun::RunFlags flags;
    flags.snapshot = true;
    OvikRun::overrideForTesting(flags);
    build("testkb");
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 10));
    EXPECT_TRUE(player->hold("校准", 0));  // no thread: nothing to wait for

    flags.calibTest = true;  // the fake-send flag lets it start
    OvikRun::overrideForTesting(flags);
    build("testkb");
    player->play(probeFx("波纹", probe, 10));
    EXPECT_FALSE(player->hold("校准", 0));
}

// Runs with the real thread and clock: the player lives on (held) after it.
TEST(PlayerThread, RendersOnOneThreadThatKnowsItsBoard) {
    LogCapture log;
    auto link = std::make_shared<RecordingLink>();
    auto board = makeBoard("threadkb", [link] { return link; });
    auto player = LightPlayer::make(board);

    std::mutex mu;  // guards the four below
    std::condition_variable cv;
    std::vector<std::thread::id> threads;
    std::vector<std::optional<std::string>> prefixes;
    std::vector<std::optional<std::string>> boards;
    ReactiveEffect fx;
    fx.name = "线程";
    fx.render = [&](double, const Presses&, const HeldSlots&, double, const KeySlots&) {
        std::lock_guard g(mu);
        threads.push_back(std::this_thread::get_id());
        prefixes.push_back(RenderContext::optPrefix());
        boards.push_back(RenderContext::board());
        cv.notify_all();
        return filled(1);
    };
    auto rendered = [&](size_t n) {
        std::unique_lock l(mu);
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return threads.size() >= n; });
    };

    player->play(fx);
    ASSERT_TRUE(rendered(2));
    player->play(fx);
    {
        std::lock_guard g(mu);
        threads.clear();
        prefixes.clear();
        boards.clear();
    }
    ASSERT_TRUE(rendered(3));
    EXPECT_TRUE(player->hold("校准"));
    {
        std::lock_guard g(link->mu);
        EXPECT_EQ(link->releases, 1);
    }

    std::lock_guard g(mu);
    for (size_t i = 0; i < threads.size(); ++i) {
        EXPECT_EQ(threads[i], threads[0]);
        EXPECT_NE(threads[i], std::this_thread::get_id());
        EXPECT_EQ(prefixes[i], std::optional<std::string>("lights.threadkb."));
        EXPECT_EQ(boards[i], std::optional<std::string>("threadkb"));
    }
}

// The playback commands are for other threads: one given from inside a step,
// where the player's thread renders, reaches the thread check's handler; the
// same commands from the test's (main) thread do not.
std::vector<std::string> g_broken;  // the rules broken, in order

TEST_F(PlayerTest, ACommandFromInsideAStepIsReportedInDebugBuilds) {
    if (!platform::kThreadChecks) GTEST_SKIP() << "checks are compiled out of this build";
    g_broken.clear();
    const auto before = platform::setThreadCheckFailure(
        [](const char* rule, const platform::CallSite&) { g_broken.push_back(rule); });
    auto probe = std::make_shared<Probe>();
    player->play(probeFx("波纹", probe, 77));
    player->retransform(Transform{});
    EXPECT_TRUE(g_broken.empty());
    probe->onRender = [this] { player->setOverlay(std::nullopt); };
    player->step();
    const auto told = g_broken;
    (void)platform::setThreadCheckFailure(before);
    EXPECT_EQ(told, (std::vector<std::string>{"any thread but the player's"}));
    EXPECT_EQ(probe->times.size(), 1u);
}

}  // namespace
}  // namespace ovik::playertest
