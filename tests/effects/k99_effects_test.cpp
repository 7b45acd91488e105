// The K99 firmware modes as catalogue effects: the two lists, the layout map,
// the ambient renderer's step counting and restarts, and the key renderer's
// once-only event delivery, all against models stepped by hand.
#include "effects/k99fx/k99_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "boards/key_map.h"
#include "effects/k99fx/k99_engine.h"
#include "effects/render_context.h"

namespace ovik {
namespace {

using namespace K99Core;

// Runs the function on a new thread, whose runners start empty.
void onFreshThread(const std::function<void()>& fn) {
    std::thread th(fn);
    th.join();
}

const KeySlots& k99() {
    return KeyMap::k99();
}

const KeySlot& k99Slot(int64_t slot) {
    for (const KeySlot& k : k99()) {
        if (k.slot == slot) return k;
    }
    ADD_FAILURE() << "no K99 key on slot " << slot;
    return k99().front();
}

// The board frame of a firmware frame on the K99 itself: every key shows its
// own LED.
Frame onK99(const FwFrame& fw) {
    Frame f(kFrameBytes, 0);
    for (const KeySlot& k : k99()) {
        const size_t s = 3 * static_cast<size_t>(k.slot);
        std::copy_n(fw.begin() + static_cast<std::ptrdiff_t>(s), 3,
                    f.begin() + static_cast<std::ptrdiff_t>(s));
    }
    return f;
}

bool allDark(const Frame& f) {
    return std::all_of(f.begin(), f.end(), [](uint8_t b) { return b == 0; });
}

double stepLen(Fx fx) {
    return period(fx) * tick;
}

// A model warmed up like a fresh runner's, then stepped `steps` more times;
// each event (before which step, LED, down) reaches it just before that
// step, events past the last step after it.
using Ev = std::tuple<int, int, bool>;
FwFrame reference(Fx fx, int steps, const std::vector<Ev>& events = {}) {
    std::unique_ptr<Model> m = make(fx);
    for (int i = 0; i < k99Warm; ++i) m->step();
    for (int s = 1; s <= steps; ++s) {
        for (const auto& [before, led, down] : events) {
            if (before == s) m->key(led, down);
        }
        m->step();
    }
    for (const auto& [before, led, down] : events) {
        if (before > steps) m->key(led, down);
    }
    return m->out;
}

Press pressOn(int64_t slot, double t, std::optional<double> up = {}) {
    const KeySlot& k = k99Slot(slot);
    return Press{slot, k.rect.midX(), k.rect.midY(), t, 0, up};
}

// --- The lists ------------------------------------------------------------------

TEST(K99Effects, ListsHoldTheTenTimeModesAndTheThreeKeyModes) {
    std::vector<std::string> names;
    for (const ReactiveEffect& e : k99Effects()) {
        names.push_back(e.name);
        EXPECT_TRUE(e.ambient) << e.name;
        EXPECT_FALSE(e.music || e.screen) << e.name;
        EXPECT_TRUE(e.renderT) << e.name;
        EXPECT_TRUE(e.render) << e.name;
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"迪斯科", "底部升降", "往复回弹", "三角回弹", "中心回旋",
                                        "激光雨", "光点闪烁", "星光闪烁", "烟花绽放", "斜向流光"}));
    names.clear();
    for (const ReactiveEffect& e : k99Reactive()) {
        names.push_back(e.name);
        EXPECT_FALSE(e.ambient || e.music || e.screen) << e.name;
        EXPECT_FALSE(e.renderT) << e.name;
        EXPECT_TRUE(e.render) << e.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"常亮涟漪", "按键烟花", "按键光柱"}));
    EXPECT_EQ(&k99Effects(), &k99Effects());
}

TEST(K99Effects, EveryModeRendersALitFrameOnTheK99) {
    struct Row {
        const ReactiveEffect* e;
        bool keys;
    };
    std::vector<Row> rows;
    for (const ReactiveEffect& e : k99Effects()) rows.push_back({&e, false});
    for (const ReactiveEffect& e : k99Reactive()) rows.push_back({&e, true});
    onFreshThread([&] {
        for (const Row& r : rows) {
            const Presses presses = {pressOn(34, 50.2)};
            r.e->render(50, {}, {}, 1, k99());
            const Frame f = r.e->render(50.5, r.keys ? presses : Presses{}, {34}, 1, k99());
            ASSERT_EQ(f.size(), kFrameBytes) << r.e->name;
            EXPECT_FALSE(allDark(f)) << r.e->name;
            EXPECT_EQ(r.e->render(50.6, {}, {}, 1, {}), Frame(kFrameBytes, 0)) << r.e->name;
        }
    });
}

// --- Layout map -------------------------------------------------------------------

TEST(K99Effects, TheK99ShowsItsOwnLedsUnlessMirrored) {
    const KeySlots& keys = k99();
    const K99Sig sig = K99Sig::of(keys);
    const std::vector<int>& own = k99Map(keys, sig, false, false);
    ASSERT_EQ(own.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(own[i], keys[i].slot) << keys[i].name;

    // Mirrored, Esc (top left) shows a key at the far corner it is mirrored to.
    const Rect& box = ReactiveEffect::keyBox();
    const size_t esc = 0;
    ASSERT_EQ(keys[esc].name, "Esc");
    struct Flip {
        bool fh, fv;
        bool right, bottom;
    };
    for (const Flip& f : {Flip{true, false, true, false}, Flip{false, true, false, true},
                          Flip{true, true, true, true}}) {
        const std::vector<int>& map = k99Map(keys, sig, f.fh, f.fv);
        const KeySlot& shown = k99Slot(map[esc]);
        const double u = (shown.rect.midX() - box.x) / box.w;
        const double v = (shown.rect.midY() - box.y) / box.h;
        EXPECT_EQ(u > 0.9, f.right) << f.fh << f.fv << " " << shown.name;
        EXPECT_EQ(u < 0.1, !f.right) << f.fh << f.fv << " " << shown.name;
        EXPECT_EQ(v > 0.9, f.bottom) << f.fh << f.fv << " " << shown.name;
        EXPECT_EQ(v < 0.1, !f.bottom) << f.fh << f.fv << " " << shown.name;
    }
    EXPECT_NE(&k99Map(keys, sig, true, false), &own);
}

// Layouts that agree on their key count and their first and last key but
// differ in between each get a map of their own; an equal layout shares one.
TEST(K99Effects, OnlyEqualLayoutsShareTheMap) {
    const KeySlots& keys = k99();
    const auto enter =
        std::find_if(keys.begin(), keys.end(), [](const KeySlot& k) { return k.name == "Enter"; });
    ASSERT_NE(enter, keys.end());
    ASSERT_NE(keys[40].slot, enter->slot);
    const K99Sig sig = K99Sig::of(keys);
    const std::vector<int>& own = k99Map(keys, sig, false, false);

    // A middle key moved onto Enter's place shows Enter's LED, not its own.
    KeySlots moved = keys;
    moved[40].rect = enter->rect;
    EXPECT_NE(K99Sig::of(moved), sig);
    const std::vector<int>& m = k99Map(moved, K99Sig::of(moved), false, false);
    EXPECT_NE(&m, &own);
    EXPECT_EQ(own[40], keys[40].slot);
    EXPECT_EQ(m[40], enter->slot);

    // The same places on other slots, or with another usage, are another layout.
    KeySlots renumbered = keys;
    std::swap(renumbered[40].slot, renumbered[41].slot);
    EXPECT_NE(K99Sig::of(renumbered), sig);
    KeySlots recoded = keys;
    recoded[40].code += 1;
    EXPECT_NE(K99Sig::of(recoded), sig);

    const KeySlots copy = keys;
    EXPECT_EQ(K99Sig::of(copy), sig);
    EXPECT_EQ(&k99Map(copy, K99Sig::of(copy), false, false), &own);

    KeySlots shorter = k99();
    shorter.pop_back();
    EXPECT_NE(K99Sig::of(shorter), sig);
    EXPECT_EQ(K99Sig::of({}), K99Sig{});
}

// A player thread's own layout is signed as any other list, and signed anew
// once it changed and was set again.
TEST(K99Effects, ThePlayersOwnLayoutIsSignedAsAnyOther) {
    std::thread([] {
        KeySlots keys = k99();
        const KeySlots copy = keys;
        RenderContext::setLayout(&keys);
        EXPECT_EQ(K99Sig::of(keys), K99Sig::of(copy));
        keys[40].slot = keys[41].slot;
        KeySlots changed = keys;
        RenderContext::setLayout(&keys);
        EXPECT_EQ(K99Sig::of(keys), K99Sig::of(changed));
        EXPECT_NE(K99Sig::of(keys), K99Sig::of(copy));
        RenderContext::setLayout(nullptr);
    }).join();
}

TEST(K99Effects, PointsMoveIntoTheK99KeyBox) {
    const Rect& box = ReactiveEffect::keyBox();
    const KeySlots two = {KeySlot{0, "a", 0, Rect{0, 0, 10, 10}},
                          KeySlot{1, "b", 0, Rect{90, 40, 10, 10}}};
    const std::vector<std::tuple<double, double, double, double>> rows = {
        {5, 5, box.x, box.y},                    // the top-left centre
        {95, 45, box.x + box.w, box.y + box.h},  // the bottom-right centre
        {50, 25, box.x + box.w / 2, box.y + box.h / 2},
        {185, 5, box.x + 2 * box.w, box.y},  // outside the layout: beyond the box
    };
    for (const auto& [x, y, bx, by] : rows) {
        const Point p = toK99(two, x, y);
        EXPECT_NEAR(p.x, bx, 1e-9) << x;
        EXPECT_NEAR(p.y, by, 1e-9) << y;
    }
    // One key has no extent: it sits in the middle of the box.
    const Point mid = toK99({two[0]}, 5, 5);
    EXPECT_DOUBLE_EQ(mid.x, box.x + box.w / 2);
    EXPECT_DOUBLE_EQ(mid.y, box.y + box.h / 2);
    const Point same = toK99({}, 12, 34);
    EXPECT_EQ(same, (Point{12, 34}));
}

TEST(K99Effects, KeysOutsideTheFrameAreSkippedAndTheLastOnASlotWins) {
    const KeySlots keys = {
        KeySlot{5, "left", 0, Rect{0, 0, 10, 10}}, KeySlot{-1, "negative", 0, Rect{30, 0, 10, 10}},
        KeySlot{128, "past", 0, Rect{60, 0, 10, 10}}, KeySlot{5, "right", 0, Rect{90, 0, 10, 10}}};
    const Fx fx = Fx::disco;
    const int64_t n = 40;
    const Frame f = k99Effects()[0].renderT((n + 0.5) * stepLen(fx), 1, keys, {});
    const std::vector<int>& map = k99Map(keys, K99Sig::of(keys), false, false);
    const FwFrame fw = directFrame(fx, n);
    Frame want(kFrameBytes, 0);
    std::copy_n(fw.begin() + 3 * map[3], 3, want.begin() + 15);
    EXPECT_EQ(f, want);
    EXPECT_NE(map[0], map[3]);
}

// --- Ambient renderer -----------------------------------------------------------

TEST(K99Effects, DirectModesShowTheirStepAndRunBackwardsReversed) {
    for (Fx fx : allCases()) {
        if (!direct(fx)) continue;
        const ReactiveEffect& e =
            *std::find_if(k99Effects().begin(), k99Effects().end(),
                          [&](const ReactiveEffect& x) { return x.name == rawValue(fx); });
        for (int64_t n : {0, 10, 333}) {
            for (double speed : {1.0, 2.5}) {
                const double t = (n + 0.5) * stepLen(fx) / speed;
                EXPECT_EQ(e.renderT(t, speed, k99(), {}), onK99(directFrame(fx, n)))
                    << e.name << " " << n;
                EXPECT_EQ(e.renderT(t, speed, k99(), {.reverse = true}),
                          onK99(directFrame(fx, -n - 1)))
                    << e.name << " " << n;
                EXPECT_EQ(e.render(t, {}, {}, speed, k99()), onK99(directFrame(fx, n)));
            }
        }
        // The time is taken modulo 100000 s.
        const double t = 100000 + 7.5 * stepLen(fx);
        EXPECT_EQ(e.renderT(t, 1, k99(), {}), onK99(directFrame(fx, 7))) << e.name;
    }
}

TEST(K99Effects, ModelModesResumeOrRestartByTheStepNumber) {
    const Fx fx = Fx::dots;
    const ReactiveEffect& e = k99Effects()[6];
    ASSERT_EQ(e.name, "光点闪烁");
    const double c = stepLen(fx);
    auto at = [&](int64_t H, bool reverse = false) {
        const double t = reverse ? (H - 0.5) * c : (H + 0.5) * c;
        return e.renderT(t, 1, k99(), {.reverse = reverse});
    };
    // Warm-up only, then that plus the steps continued.
    const std::vector<std::tuple<int64_t, int, const char*>> rows = {
        {1000, 0, "first frame: a fresh model, warmed up"},
        {1100, 100, "100 steps on: continues"},
        {1099, 0, "one step back: restarts"},
        {5099, 4000, "4000 steps on: continues"},
        {9100, 0, "4001 steps on: restarts"},
    };
    onFreshThread([&] {
        for (const auto& [H, more, what] : rows) {
            EXPECT_EQ(at(H), onK99(reference(fx, more))) << what;
        }
        // Reversed time only flips the sign of the step number: the model
        // keeps running forwards.
        EXPECT_EQ(at(9110, true), onK99(reference(fx, 10))) << "reversed";
    });
    // The frames compared differ, so the counts above are what decides.
    EXPECT_NE(reference(fx, 0), reference(fx, 100));
    EXPECT_NE(reference(fx, 10), reference(fx, 0));
}

TEST(K99Effects, AtSpeedZeroAModelModeHoldsItsWarmedUpFrame) {
    onFreshThread([] {
        for (const ReactiveEffect& e : k99Effects()) {
            const Fx fx = *fxNamed(e.name);
            if (direct(fx)) continue;
            const Frame warm = onK99(reference(fx, 0));
            EXPECT_EQ(e.renderT(12.3, 0, k99(), {}), warm) << e.name;
            EXPECT_EQ(e.renderT(400.0, 0, k99(), {}), warm) << e.name;
        }
    });
}

TEST(K99Effects, NonFiniteTimeOrSpeedGiveABlackFrame) {
    const double nan = std::nan(""), inf = INFINITY;
    for (const ReactiveEffect& e : k99Effects()) {
        EXPECT_TRUE(allDark(e.renderT(nan, 1, k99(), {}))) << e.name;
        EXPECT_TRUE(allDark(e.renderT(1, inf, k99(), {}))) << e.name;
    }
    for (const ReactiveEffect& e : k99Reactive()) {
        EXPECT_TRUE(allDark(e.render(nan, {}, {}, 1, k99()))) << e.name;
        EXPECT_TRUE(allDark(e.render(1, {}, {}, nan, k99()))) << e.name;
    }
}

// --- Key renderer ------------------------------------------------------------------

// A key mode's renderer driven frame by frame at t0 + k d (k may be
// fractional), d being the step length at speed 1.
struct KeyDrive {
    Fx fx;
    double t0 = 20;
    ReactiveEffect::RenderFn render = k99Key(fx);

    double d() const { return stepLen(fx); }
    double at(double k) const { return t0 + k * d(); }
    Frame frame(double k, const Presses& presses = {}, const HeldSlots& held = {}) const {
        return render(at(k), presses, held, 1, k99());
    }
};

// The first frame at t0 restarts; from then on the frame at t0 + (k + 0.5)d
// has run k + 1 steps after the warm-up (the steps end at t0, t0 + d, ...).
TEST(K99Effects, APressListedInManyFramesReachesTheModelOnce) {
    onFreshThread([] {
        KeyDrive r{Fx::ripple};
        r.frame(0);
        const Press p = pressOn(26, r.at(1.3));
        Frame last;
        for (int k = 1; k <= 10; ++k) last = r.frame(k + 0.5, {p}, {26});
        // The press falls between the steps ending at t0 + d and t0 + 2d.
        EXPECT_EQ(last, onK99(reference(Fx::ripple, 11, {{3, 26, true}})));
        EXPECT_NE(last, onK99(reference(Fx::ripple, 11)));
    });
}

TEST(K99Effects, AReleaseReachesTheModelOnceWhenItFirstShows) {
    onFreshThread([] {
        KeyDrive r{Fx::keyBurst};
        r.frame(0);
        const Press held = pressOn(34, r.at(1.3));
        const Press released = pressOn(34, r.at(1.3), r.at(3.3));
        r.frame(1.5, {held}, {34});
        r.frame(2.5, {held}, {34});
        Frame last;
        for (int k = 3; k <= 8; ++k) last = r.frame(k + 0.5, {released});
        const Frame want = onK99(reference(Fx::keyBurst, 9, {{3, 34, true}, {5, 34, false}}));
        EXPECT_EQ(last, want);
        EXPECT_FALSE(allDark(last));
    });
}

TEST(K99Effects, AKeyTheModelStillHoldsIsReleasedOnceNoLongerReported) {
    onFreshThread([] {
        KeyDrive r{Fx::keyBurst};
        r.frame(0);
        const Press p = pressOn(34, r.at(1.3));
        r.frame(1.5, {p}, {34});
        r.frame(2.5, {p}, {34});
        // Listed without a release but no longer held: still pressed.
        r.frame(3.5, {p}, {});
        // Neither listed nor held: released at the frame's time.
        r.frame(4.5);
        const Frame last = r.frame(7.5);
        EXPECT_EQ(last, onK99(reference(Fx::keyBurst, 8, {{3, 34, true}, {6, 34, false}})));
        EXPECT_NE(last, onK99(reference(Fx::keyBurst, 8, {{3, 34, true}})));
    });
}

TEST(K99Effects, EventsReachTheModelBeforeTheFirstStepThatEndsAfterThem) {
    struct Row {
        double pressAt;  // in steps after t0
        int before;      // the reference step the press precedes
        const char* what;
    };
    const std::vector<Row> rows = {
        {1.5, 3, "between two due steps: before the later one"},
        {2.2, 4, "after the last due step: applied after it, stepped next frame"},
        {-5, 2, "older than the model's clock: before the frame's first step"},
    };
    for (const Row& row : rows) {
        onFreshThread([&] {
            KeyDrive r{Fx::keyBurst};
            r.frame(0);
            r.frame(0.5);  // the step ending at t0 is surely taken by now
            const Press p = pressOn(34, r.at(row.pressAt));
            const Frame second = r.frame(2.5, {p}, {34});
            EXPECT_EQ(second, onK99(reference(Fx::keyBurst, 3, {{row.before, 34, true}})))
                << row.what;
            const Frame third = r.frame(3.5, {p}, {34});
            EXPECT_EQ(third, onK99(reference(Fx::keyBurst, 4, {{row.before, 34, true}})))
                << row.what;
            EXPECT_FALSE(allDark(third)) << row.what;
        });
    }
}

TEST(K99Effects, KeyModesRunAtSpeedPointZeroFiveAtTheLeast) {
    auto run = [](double speed) {
        std::vector<Frame> frames;
        onFreshThread([&] {
            const ReactiveEffect::RenderFn render = k99Key(Fx::beam);
            const Presses presses = {pressOn(36, 20.5)};
            for (double t : {20.0, 21.0, 23.5, 26.0, 30.0}) {
                frames.push_back(render(t, presses, {36}, speed, k99()));
            }
        });
        return frames;
    };
    EXPECT_EQ(run(0.01), run(0.05));
    EXPECT_EQ(run(-3), run(0.05));
    EXPECT_NE(run(0.05), run(1));
}

TEST(K99Effects, TimeGoingBackKeepsTheModelForHalfASecondThenRestarts) {
    onFreshThread([] {
        KeyDrive r{Fx::keyBurst};  // steps of 0.06 s
        r.frame(0);
        const Frame lit = r.frame(3.5, {pressOn(34, r.at(0.4))});
        EXPECT_FALSE(allDark(lit));
        // 0.3 s back: the model waits, unchanged.
        EXPECT_EQ(r.render(r.at(3.5) - 0.3, {}, {}, 1, k99()), lit);
        // 0.6 s back: a fresh model; no press is listed to replay.
        EXPECT_TRUE(allDark(r.render(r.at(3.5) - 0.6, {}, {}, 1, k99())));
    });
}

TEST(K99Effects, AJumpOfMoreThan4000StepsRestartsTheKeyModel) {
    onFreshThread([] {
        KeyDrive r{Fx::ripple};
        r.frame(0);
        r.frame(2.5, {pressOn(26, r.at(1.3))});
        // Far on, the lit background has taken the ring's colour.
        const Frame on = r.frame(3000.5);
        EXPECT_NE(on, onK99(reference(Fx::ripple, 3001)));
        // 4001 steps further: a fresh model (no press listed to replay).
        r.frame(7001.5);
        const Frame fresh = r.frame(7012);  // steps end at 7001.5, 7002.5 ... 7011.5
        EXPECT_EQ(fresh, onK99(reference(Fx::ripple, 11)));
    });
}

TEST(K99Effects, APressOffTheLayoutReachesTheNearestK99Led) {
    auto run = [](int64_t slot) {
        Frame f;
        onFreshThread([&] {
            KeyDrive r{Fx::beam};
            r.frame(0);
            Press p = pressOn(36, r.at(0.5));
            p.slot = slot;
            f = r.frame(4.5, {p}, {slot});
        });
        return f;
    };
    const Frame own = run(36);
    EXPECT_FALSE(allDark(own));
    EXPECT_EQ(run(999), own);
}

TEST(K99Effects, RunnersBelongToTheirThreadAndLayoutSignature) {
    // Its own layout, so no other test on this thread shares the runner.
    KeySlots keys = k99();
    keys.back().rect.x += 0.25;
    const KeySlots sameSig = keys;
    // The same count, first and last key, but a middle key elsewhere.
    KeySlots moved = keys;
    moved[50].rect.y += 3;
    const ReactiveEffect::RenderFn beam = k99Key(Fx::beam);
    const double d = stepLen(Fx::beam);
    const Press p = pressOn(36, 30 + 0.5 * d);

    beam(30, {}, {}, 1, keys);
    const Frame lit = beam(30 + 4.5 * d, {p}, {36}, 1, keys);
    EXPECT_FALSE(allDark(lit));

    // Another thread starts with nothing: no beam without a press.
    Frame other;
    onFreshThread([&] { other = beam(30 + 5.5 * d, {}, {}, 1, keys); });
    EXPECT_TRUE(allDark(other));

    // This thread's model has kept its beam, also for an equal layout; a
    // layout of another signature starts afresh, even one that differs only
    // in the middle.
    EXPECT_FALSE(allDark(beam(30 + 5.5 * d, {p}, {36}, 1, sameSig)));
    EXPECT_TRUE(allDark(beam(30 + 6 * d, {}, {}, 1, moved)));
    KeySlots shorter = keys;
    shorter.erase(shorter.begin() + 10);
    EXPECT_TRUE(allDark(beam(30 + 6.5 * d, {}, {}, 1, shorter)));
}

}  // namespace
}  // namespace ovik
