// Sleep stops the board without touching what it remembers; wake plays again
// what played before.
#include "lights/lights_fixture.h"

namespace ovik::lightstest {
namespace {

using Sleep = LightsFixture;

TEST_F(Sleep, WakeResumesTheEffectThatPlayed) {
    auto l = make();
    const ReactiveEffect e = plainAmbient();
    l->play(e);
    sleep.sleep();
    EXPECT_TRUE(l->sleep.paused);
    EXPECT_FALSE(l->player->state().playing());
    // The fallback is true, so a missing key fails here too: false must actually be stored.
    EXPECT_FALSE(S().boolean("lights.kb.stopped", true));  // not the user's stop

    sleep.wake();
    EXPECT_FALSE(l->player->state().playing());  // devices come back first
    // An assertion that ends the test, because the next line indexes later[0]; the entry pairs a
    // delay, 3.0, with the job that runLater() runs.
    ASSERT_EQ(later.size(), 1u);
    EXPECT_DOUBLE_EQ(later[0].first, 3.0);
    runLater();
    EXPECT_TRUE(l->player->state().playing());
    EXPECT_EQ(l->player->state().currentName(), e.name);
}

TEST_F(Sleep, WakeReplaysTheHeldClipWithTheCurrentMirror) {
    auto l = make();
    auto clip = solidClip("night", 40);
    l->play(clip);
    // With the stored name pointing elsewhere, a resume that looked the effect up by "last" could
    // not bring the clip back.
    S().set("lights.kb.last", "something else");
    sleep.sleep();
    // Changed between sleep and wake, so replaying with the transform from the time of play()
    // would fail the last check.
    l->transform = Transform{true, false, false};
    sleep.wake();
    runLater();
    EXPECT_TRUE(l->player->state().playing());
    EXPECT_EQ(l->player->state().current(), clip);
    EXPECT_EQ(l->player->state().currentTransform(), (Transform{true, false, false}));
}

TEST_F(Sleep, ABoardTheUserStoppedStaysStopped) {
    auto l = make();
    l->play(plainAmbient());
    l->stop();
    sleep.sleep();
    // Nothing was playing when sleep came, so no pause is recorded and wake has nothing to resume.
    EXPECT_FALSE(l->sleep.paused);
    sleep.wake();
    runLater();
    EXPECT_FALSE(l->player->state().playing());
    // Here the fallback is false, so only a stored true passes.
    EXPECT_TRUE(S().boolean("lights.kb.stopped", false));
}

TEST_F(Sleep, EveryBoardHearsTheWatch) {
    auto a = make("a");
    auto b = make("b");
    a->play(plainAmbient());
    b->play(ReactiveEffect::all().front());
    // One sleep object serves both controllers, and each must resume its own effect.
    sleep.sleep();
    EXPECT_FALSE(a->player->state().playing());
    EXPECT_FALSE(b->player->state().playing());
    sleep.wake();
    runLater();
    EXPECT_EQ(a->player->state().currentName(), plainAmbient().name);
    EXPECT_EQ(b->player->state().currentName(), ReactiveEffect::all().front().name);
}

TEST_F(Sleep, AControllerThatIsGoneIsSkipped) {
    auto a = make("a");
    auto b = make("b");
    a->play(plainAmbient());
    b->play(plainAmbient());
    sleep.sleep();
    sleep.wake();
    // The fixture's list shares ownership, so a.reset() alone would not destroy the controller; b
    // survives through its local pointer.
    made.clear();
    a.reset();
    runLater();  // a's after-wake job finds it gone
    EXPECT_TRUE(b->player->state().playing());
    // A second round checks that the watch still reaches b after a is gone.
    sleep.sleep();
    EXPECT_FALSE(b->player->state().playing());
}

}  // namespace
}  // namespace ovik::lightstest
