// The IPI runner and its six effects: fixed-step stepping with restarts and a
// step cap, previews that start early on the synthetic spectrum, one
// simulation per render thread and effect, the per-key star and aurora looks,
// and one render of every effect on the K99.
#include "effects/vendor/ipi_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "boards/key_map.h"
#include "boards/render_board.h"

namespace ovik {
namespace {

using namespace IpiCore;

// What the counting simulations saw.
struct Log {
    int made = 0;
    int steps = 0;
    std::vector<double> stepMs;
    std::vector<const AudioFrame*> audio;
    std::vector<AudioFrame> heard;  // copies of the analyses, one per step with audio
};

class CountSim : public Sim {
  public:
    CountSim(const Stage& st, Log* log, bool listens) : Sim(st), log_(log), listens_(listens) {}
    void step(double t, const AudioFrame* audio) override {
        ++log_->steps;
        log_->stepMs.push_back(t);
        log_->audio.push_back(audio);
        if (audio) log_->heard.push_back(*audio);
        // Something to see once stepped.
        cv.fillAll({255, 255, 255}, 1);
    }
    bool wantsAudio() const override { return listens_; }

  private:
    Log* log_;
    bool listens_;
};

MakeFn counting(Log& log, bool listens = false) {
    return [&log, listens](const Stage& st) -> std::unique_ptr<Sim> {
        ++log.made;
        return std::make_unique<CountSim>(st, &log, listens);
    };
}

Stage smallStage(std::string tag = "small") {
    const std::vector<StageKey> keys = {{0.5, 0.5, 1, 1, 20}, {1.5, 0.5, 1, 1, 26}};
    return stage(keys, std::move(tag));
}

Spectrum loudRaw() {
    Spectrum s;
    s.fill(30.0);
    return s;
}

void onFreshThread(const std::function<void()>& fn) {
    std::thread th(fn);
    th.join();
}

bool allDark(const Frame& f) {
    return std::all_of(f.begin(), f.end(), [](uint8_t b) { return b == 0; });
}

TEST(IpiRuns, PreviewStartsOneAndAHalfSecondsEarly) {
    Runs runs;
    Log log;
    int rawCalls = 0;
    const RawFn raw = [&rawCalls] {
        ++rawCalls;
        return loudRaw();
    };
    const Stage st = smallStage();
    const std::vector<Rgb>& out = runs.frame("fx", false, 10, 1, st, raw, counting(log));
    EXPECT_EQ(log.made, 1);
    EXPECT_GE(log.steps, 89);
    EXPECT_LE(log.steps, 90);
    EXPECT_NEAR(log.stepMs.front(), (10 - 1.5 + 1.0 / 60) * 1000, 1e-6);
    EXPECT_EQ(rawCalls, 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (Rgb{1, 1, 1}));  // sampled after stepping
}

TEST(IpiRuns, PlayerThreadStartsAtTheFirstFrame) {
    Runs runs;
    Log log;
    const std::vector<Rgb>& out =
        runs.frame("fx", true, 10, 1, smallStage(), loudRaw, counting(log));
    EXPECT_EQ(log.steps, 0);
    EXPECT_EQ(out, (std::vector<Rgb>{Rgb{}, Rgb{}}));
}

TEST(IpiRuns, RestartsOnPausesTimeGoingBackAndNewLayouts) {
    struct Frame {
        double now;
        const char* tag;
        int made;
    };
    Runs runs;
    Log log;
    const MakeFn make = counting(log);
    const Stage a = smallStage("a"), b = smallStage("b");
    for (const Frame& f : {Frame{10, "a", 1}, Frame{10.5, "a", 1},  // 0.5 s later: kept
                           Frame{11.01, "a", 2},                    // 0.51 s: restarted
                           Frame{11.0, "a", 3},                     // back in time
                           Frame{11.0, "a", 3},                     // same time: kept
                           Frame{11.2, "b", 4},                     // another layout
                           Frame{11.3, "b", 4}}) {
        runs.frame("fx", true, f.now, 1, std::string(f.tag) == "a" ? a : b, loudRaw, make);
        EXPECT_EQ(log.made, f.made) << "at " << f.now;
    }
    // Each effect has a run of its own.
    runs.frame("other", true, 11.3, 1, b, loudRaw, make);
    EXPECT_EQ(log.made, 5);
    EXPECT_EQ(runs.runs.size(), 2u);
}

TEST(IpiRuns, SpeedScalesSimulatedTimeWithAFloor) {
    struct Case {
        double speed;
        int lo, hi;
    };
    // Ten frames 0.4 s apart: 4 s of render time.
    for (const Case& c : {Case{1, 239, 240}, Case{2, 479, 480}, Case{0.01, 11, 12},
                          Case{0.05, 11, 12}, Case{-3, 11, 12}}) {
        Runs runs;
        Log log;
        const MakeFn make = counting(log);
        for (int i = 0; i <= 10; ++i) {
            runs.frame("fx", true, 0.4 * i, c.speed, smallStage(), loudRaw, make);
        }
        EXPECT_EQ(log.made, 1);
        EXPECT_GE(log.steps, c.lo) << "speed " << c.speed;
        EXPECT_LE(log.steps, c.hi) << "speed " << c.speed;
    }
}

TEST(IpiRuns, AStalledFrameTakesAtMost120StepsAndDropsTheRest) {
    Runs runs;
    Log log;
    const MakeFn make = counting(log);
    runs.frame("fx", true, 0, 5, smallStage(), loudRaw, make);
    runs.frame("fx", true, 0.5, 5, smallStage(), loudRaw, make);  // 2.5 s simulated
    EXPECT_EQ(log.steps, 120);
    runs.frame("fx", true, 0.6, 5, smallStage(), loudRaw, make);  // 0.5 s more
    EXPECT_GE(log.steps, 120 + 29);
    EXPECT_LE(log.steps, 120 + 30);
}

TEST(IpiRuns, ListeningSimulationsGetAnAnalysisAtMost33TimesASecond) {
    Runs runs;
    Log log;
    runs.frame("fx", false, 5, 1, smallStage(), loudRaw, counting(log, true));
    ASSERT_GE(log.steps, 89);
    // Every step has an analysis from the first one on.
    EXPECT_TRUE(std::all_of(log.audio.begin(), log.audio.end(), [](auto* a) { return a; }));
    std::vector<double> times;
    for (const AudioFrame& f : log.heard) {
        if (times.empty() || times.back() != f.time) times.push_back(f.time);
        ASSERT_EQ(f.bytes.size(), 512u);
        double low = 0;
        for (size_t i = 0; i < 6; ++i) low += f.bytes[i];
        EXPECT_DOUBLE_EQ(f.bass, low / 1530);
    }
    EXPECT_NEAR(times.front(), log.stepMs.front(), 1e-9);
    // The due time advances 1/33 s per analysis, so analyses fall on every
    // second step with an extra one now and then: 49 or 50 in 1.5 s, where
    // one per step would be 90.
    EXPECT_GE(times.size(), 48u);
    EXPECT_LE(times.size(), 51u);
    // The synthetic spectrum is not silence.
    const AudioFrame& last = log.heard.back();
    EXPECT_GT(*std::max_element(last.bytes.begin(), last.bytes.end()), 0);
}

TEST(IpiRuns, LiveMusicIsReadOncePerFrameAndOnlyForListeners) {
    int rawCalls = 0;
    const RawFn raw = [&rawCalls] {
        ++rawCalls;
        return loudRaw();
    };
    Runs runs;
    Log listen, deaf;
    const MakeFn ml = counting(listen, true), md = counting(deaf, false);
    for (int i = 0; i <= 4; ++i) {
        runs.frame("listen", true, 0.3 * i, 1, smallStage(), raw, ml);
        runs.frame("deaf", true, 0.3 * i, 1, smallStage(), raw, md);
    }
    EXPECT_EQ(rawCalls, 5);
    EXPECT_GT(listen.steps, 60);
    EXPECT_FALSE(listen.heard.empty());
    // The live spectrum, not the synthetic one: 30 dB everywhere settles
    // towards byte 140 in the low bins.
    EXPECT_GT(listen.heard.back().bytes[3], 120);
    EXPECT_TRUE(std::all_of(deaf.audio.begin(), deaf.audio.end(), [](auto* a) { return !a; }));
}

TEST(IpiStageCache, SameLayoutSharesAStageFlipsAndKeysDoNot) {
    const KeySlots& k99 = KeyMap::k99();
    ASSERT_GT(k99.size(), 3u);
    const auto plain = stageFor(k99, false, false);
    EXPECT_EQ(stageFor(k99, false, false), plain);
    EXPECT_EQ(plain->n, static_cast<int64_t>(k99.size()));
    EXPECT_NE(stageFor(k99, true, false)->tag, plain->tag);
    EXPECT_NE(stageFor(k99, false, true)->tag, plain->tag);
    KeySlots moved = k99;
    moved[moved.size() / 2].rect.x += 3;  // same count, same first and last key
    EXPECT_NE(stageFor(moved, false, false)->tag, plain->tag);
    EXPECT_EQ(stageFor({}, false, false)->n, 0);
}

TEST(IpiStageCache, FlipsMirrorKeysAboutTheBoardsMiddle) {
    const KeySlots keys = {
        {1, "L", 20, {0, 0, 10, 10}}, {2, "M", 0, {20, 20, 10, 10}}, {3, "R", 26, {40, 0, 10, 10}}};
    const auto plain = stageFor(keys, false, false);
    const auto h = stageFor(keys, true, false);
    const auto v = stageFor(keys, false, true);
    EXPECT_EQ(h->idx[0], plain->idx[2]);
    EXPECT_EQ(h->idx[2], plain->idx[0]);
    EXPECT_EQ(h->idx[1], plain->idx[1]);
    // Flipped top to bottom, the top keys read pixels below the middle row
    // and the low key pixels above it.
    ASSERT_EQ(v->idx[0].size(), plain->idx[0].size());
    for (const int p : plain->idx[0]) EXPECT_LT(p / W, 90);
    for (const int p : v->idx[0]) EXPECT_GE(p / W, 90);
    for (const int p : v->idx[1]) EXPECT_LT(p / W, 90);
}

// A canvas painted as a horizontal gradient, so that keys further right show
// more red.
class GradientSim : public Sim {
  public:
    using Sim::Sim;
    void step(double, const AudioFrame*) override {
        cv.fillRect(0, 0, W, H, {}, 1, false, [](int x) { return Rgb{0.75 * x, 0, 255}; });
    }
};

TEST(IpiCanvasEffect, KeysSharingASlotShowTheLaterKey) {
    const ReactiveEffect fx = ipiCanvas(
        "gradient-test", false, [](const Stage& st) { return std::make_unique<GradientSim>(st); });
    const KeySlots keys = {{5, "left", 0, {0, 0, 10, 10}},
                           {7, "mid", 0, {30, 0, 10, 10}},
                           {5, "right", 0, {60, 0, 10, 10}},
                           {300, "off-frame", 0, {90, 0, 10, 10}}};
    onFreshThread([&] {
        const Frame f = fx.renderT(3, 1, keys, Transform{});
        ASSERT_EQ(f.size(), kFrameBytes);
        // Every pixel is equally bright and saturated, so each key shows the
        // pixel at its centre: red 0.75 x its canvas column (left key near
        // column 71, middle 130, right 189). The right key wins slot 5.
        EXPECT_GE(f[15], 135);
        EXPECT_LE(f[15], 145);
        EXPECT_GE(f[21], 90);
        EXPECT_LE(f[21], 105);
        EXPECT_EQ(f[17], 255);
        EXPECT_EQ(f[23], 255);
    });
}

TEST(IpiCanvasEffect, MusicEffectsRunAtSpeedOne) {
    struct Case {
        bool music;
        int lo, hi;
    };
    for (const Case& c : {Case{false, 71, 73}, Case{true, 23, 25}}) {
        Log log;
        const ReactiveEffect fx = ipiCanvas("speed-test", c.music, counting(log, c.music));
        onFreshThread([&] {
            RenderContext::setBoard(std::string("speed-board"));
            fx.renderT(0, 3, KeyMap::k99(), Transform{});
            fx.renderT(0.4, 3, KeyMap::k99(), Transform{});
            RenderContext::setBoard(std::nullopt);
        });
        EXPECT_GE(log.steps, c.lo) << (c.music ? "music" : "plain");
        EXPECT_LE(log.steps, c.hi) << (c.music ? "music" : "plain");
    }
}

TEST(IpiCanvasEffect, FlipsRestartTheSimulationReversalDoesNot) {
    Log log;
    const ReactiveEffect fx = ipiCanvas("flip-test", false, counting(log));
    onFreshThread([&] {
        fx.renderT(1.0, 1, KeyMap::k99(), Transform{});
        fx.renderT(1.1, 1, KeyMap::k99(), Transform{false, false, true});
        EXPECT_EQ(log.made, 1);
        const int before = log.steps;
        fx.renderT(1.2, 1, KeyMap::k99(), Transform{false, false, true});
        EXPECT_GT(log.steps, before);  // still running forwards
        fx.renderT(1.3, 1, KeyMap::k99(), Transform{true, false, false});
        EXPECT_EQ(log.made, 2);
        fx.renderT(1.4, 1, KeyMap::k99(), Transform{true, true, false});
        EXPECT_EQ(log.made, 3);
    });
}

const ReactiveEffect& named(const std::string& name) {
    for (const ReactiveEffect& e : ipiEffects()) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << "no effect " << name;
    return ipiEffects().front();
}

TEST(IpiCanvasEffect, PlayerThreadsAndPreviewsEachRunTheirOwn) {
    const ReactiveEffect& fx = named("硫火余烬");
    const KeySlots& keys = KeyMap::k99();
    // A preview thread's first frame already shows 1.5 s of embers; a player
    // thread's first frame is the simulation's black start.
    onFreshThread([&] { EXPECT_FALSE(allDark(fx.renderT(7, 1, keys, Transform{}))); });
    onFreshThread([&] {
        RenderContext::setBoard(std::string("board-a"));
        EXPECT_TRUE(allDark(fx.renderT(7, 1, keys, Transform{})));
        EXPECT_FALSE(allDark(fx.renderT(7.2, 1, keys, Transform{})));
        RenderContext::setBoard(std::nullopt);
    });

    // Thread A runs the effect up to 2.0 s; thread B, asked for 2.2 s next,
    // must start its own simulation rather than continue A's: its frame is
    // that of a fresh preview at 2.2 s.
    Frame fresh, fromB;
    onFreshThread([&] { fresh = fx.renderT(2.2, 1, keys, Transform{}); });
    std::thread a([&] {
        for (double t = 0; t <= 2.0; t += 0.1) fx.renderT(t, 1, keys, Transform{});
        EXPECT_EQ(Runs::mine().runs.count("硫火余烬"), 1u);
    });
    a.join();
    onFreshThread([&] {
        EXPECT_TRUE(Runs::mine().runs.empty());
        fromB = fx.renderT(2.2, 1, keys, Transform{});
        named("侧向扫动").renderT(2.2, 1, keys, Transform{});
        EXPECT_EQ(Runs::mine().runs.size(), 2u);  // one per effect
    });
    EXPECT_EQ(fromB, fresh);
}

TEST(IpiCanvasEffect, ConcurrentThreadsProduceIdenticalIndependentPictures) {
    const ReactiveEffect& fx = named("侧向扫动");
    const KeySlots& keys = KeyMap::k99();
    std::vector<Frame> a, b;
    auto play = [&](std::vector<Frame>& frames) {
        for (int i = 0; i < 40; ++i) frames.push_back(fx.renderT(0.05 * i, 1, keys, Transform{}));
    };
    std::thread ta(play, std::ref(a)), tb(play, std::ref(b));
    ta.join();
    tb.join();
    EXPECT_EQ(a, b);
}

TEST(IpiPerKey, CyclicPaletteSteps) {
    const std::vector<Rgb> pal = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    struct Case {
        double x;
        Rgb want;
    };
    for (const Case& c :
         {Case{0.5, {0, 1, 0}}, Case{1.0, {0, 0, 0}}, Case{0, {0, 0, 0}}, Case{-0.25, {0, 0, 1}},
          Case{0.375, {0.5, 0.5, 0}}, Case{0.875, {0, 0, 0.5}}, Case{2.25, {1, 0, 0}}}) {
        const Rgb got = cyc(pal, c.x);
        EXPECT_NEAR(got.r, c.want.r, 1e-12) << c.x;
        EXPECT_NEAR(got.g, c.want.g, 1e-12) << c.x;
        EXPECT_NEAR(got.b, c.want.b, 1e-12) << c.x;
    }
    // The steps ease in and out: a quarter of the way is less than a quarter.
    EXPECT_NEAR(cyc(pal, 0.25 + 0.0625).r, 1 - 0.15625, 1e-12);
}

// The render time at which `slot` is at position u (0..1) of its cycle n.
double starTime(int64_t slot, int64_t n, double u) {
    const double period = 2.8 + 2.6 * hash(slot, 11);
    return (static_cast<double>(n) + u - 7 * hash(slot, 12)) * period;
}

TEST(IpiPerKey, StarsTwinkleOncePerCycleInAColourPerCycle) {
    for (const int64_t slot : {0, 5, 42, 127}) {
        for (const int64_t n : {10, 11, 57}) {
            const double lit = 0.55 + 0.3 * hash(slot, 3 * n + 1);
            const size_t m = std::min<size_t>(6, static_cast<size_t>(7 * hash(slot, 3 * n + 2)));
            // Full strength half way through the lit part.
            const Rgb peak = starry(starTime(slot, n, lit / 2), slot);
            EXPECT_NEAR(peak.r, starPal()[m].r, 1e-9) << slot << "/" << n;
            EXPECT_NEAR(peak.g, starPal()[m].g, 1e-9) << slot << "/" << n;
            EXPECT_NEAR(peak.b, starPal()[m].b, 1e-9) << slot << "/" << n;
            // Dark for the rest of the cycle.
            EXPECT_EQ(starry(starTime(slot, n, (lit + 1) / 2), slot), Rgb{}) << slot << "/" << n;
            // Rising at the start: a quarter of the way up is sin^2(pi/4) = half.
            const Rgb rise = starry(starTime(slot, n, lit / 4), slot);
            EXPECT_NEAR(rise.r, 0.5 * starPal()[m].r, 1e-9);
        }
    }
}

TEST(IpiPerKey, AuroraStaysInRangeAndMoves) {
    double changed = 0;
    for (int ti = 0; ti < 40; ++ti) {
        const double t = -50 + 3.7 * ti;
        for (int xi = 0; xi <= 10; ++xi) {
            for (int yi = 0; yi <= 5; ++yi) {
                const double x = xi / 10.0, y = yi / 5.0;
                const Rgb c = auroraRipple(t, xi * 6 + yi, x, y);
                ASSERT_LE(std::max({c.r, c.g, c.b}), 1.0);
                ASSERT_GE(std::min({c.r, c.g, c.b}), 0.0);
                const Rgb later = auroraRipple(t + 0.5, xi * 6 + yi, x, y);
                changed += std::abs(later.r - c.r) + std::abs(later.b - c.b);
            }
        }
    }
    EXPECT_GT(changed, 10);
}

TEST(IpiPerKey, PerKeyLooksRunBackwardsWhenReversed) {
    for (const char* name : {"繁星点点", "极光涟漪"}) {
        const ReactiveEffect& fx = named(name);
        const KeySlots& keys = KeyMap::k99();
        const Frame back = fx.renderT(12.3, 1.5, keys, Transform{false, false, true});
        EXPECT_EQ(back, fx.renderT(-12.3, 1.5, keys, Transform{})) << name;
        EXPECT_NE(back, fx.renderT(12.3, 1.5, keys, Transform{})) << name;
        // render is renderT without a transform.
        EXPECT_EQ(fx.render(4.2, {}, {}, 1, keys), fx.renderT(4.2, 1, keys, Transform{})) << name;
    }
    // A key's star colour is the star of its slot.
    const KeySlot& k = KeyMap::k99().front();
    const Frame f = named("繁星点点").renderT(20, 1, {k}, Transform{});
    const Rgb want = starry(20, k.slot);
    EXPECT_EQ(f[3 * static_cast<size_t>(k.slot)], static_cast<uint8_t>(want.r * 255));
}

TEST(IpiEffects, ListNamesOrderAndFlags) {
    const std::vector<ReactiveEffect>& list = ipiEffects();
    struct Want {
        const char* name;
        bool music;
    };
    const std::vector<Want> want = {{"侧向扫动", false}, {"硫火余烬", false}, {"狂欢派对", true},
                                    {"幻彩回廊", true},  {"繁星点点", false}, {"极光涟漪", false}};
    ASSERT_EQ(list.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(list[i].name, want[i].name) << i;
        EXPECT_TRUE(list[i].ambient) << i;
        EXPECT_EQ(list[i].music, want[i].music) << i;
        EXPECT_FALSE(list[i].screen) << i;
        EXPECT_TRUE(list[i].renderT) << i;
        EXPECT_TRUE(list[i].render) << i;
    }
    EXPECT_EQ(&ipiEffects(), &list);
}

TEST(IpiEffects, EveryEffectRendersOnTheK99) {
    // A preview thread. The party's bar and spectrum lie above and below the
    // K99's rows, so only its rings reach the keys, and they need a beat:
    // every effect must light within a second of frames, and most at once.
    onFreshThread([] {
        for (const ReactiveEffect& e : ipiEffects()) {
            for (const Transform& tr : {Transform{}, Transform{true, true, true}}) {
                bool lit = false;
                for (int i = 0; i < 10 && !lit; ++i) {
                    const Frame f = e.renderT(30 + 0.1 * i, 1, KeyMap::k99(), tr);
                    ASSERT_EQ(f.size(), kFrameBytes) << e.name;
                    lit = !allDark(f);
                    if (!e.music) {
                        EXPECT_TRUE(lit) << e.name;
                    }
                }
                EXPECT_TRUE(lit) << e.name;
            }
            const Frame r = e.render(41, {}, {}, 1, KeyMap::k99());
            ASSERT_EQ(r.size(), kFrameBytes) << e.name;
        }
    });
}

}  // namespace
}  // namespace ovik
