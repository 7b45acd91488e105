// Playback commands, control handlers and looks reach the board's player and
// its settings.
#include <cmath>

#include "effects/ambient_groups.h"
#include "effects/effect_families.h"
#include "effects/effect_variants.h"
#include "lights/lights_fixture.h"
#include "player/frame_shaping.h"

namespace ovik::lightstest {
namespace {

using Commands = LightsFixture;

// Two variants of one family, for the looks they share.
std::pair<ReactiveEffect, ReactiveEffect> twoVariants() {
    // Takes the first family in table order that has at least two variants, so which pair comes
    // back depends on the tables and tests must not name it.
    for (const FamilyEntry& f : families()) {
        const auto& v = variants(f.prefix);
        if (v.size() >= 2) return {v[0], v[1]};
    }
    // ADD_FAILURE marks the test as failed but does not leave it, so the caller goes on with two
    // default-built effects, and later checks may fail as well.
    ADD_FAILURE() << "no family with two variants";
    return {};
}

// The first ambient effect flagged as music, the counterpart of plainAmbient() in the fixture.
// Like there, finding none fails the test and returns a default-built effect.
ReactiveEffect musicLook() {
    for (const ReactiveEffect& e : ReactiveEffect::ambientAll()) {
        if (e.ambient && e.music) return e;
    }
    ADD_FAILURE() << "no music look";
    return {};
}

// The "last" key holds the kind as well as the name: "反应式:" before a reactive effect, "柱状:" before
// a bar effect, and nothing before a clip. resumeLast() and resume() read the same text back, so
// the prefixes are a storage format and changing one strands what is already stored.
TEST_F(Commands, PlayRecordsTheEffectByKindAndStopKeepsIt) {
    auto l = make();
    const ReactiveEffect e = plainAmbient();
    l->play(e);
    EXPECT_TRUE(l->player->state().playing());
    EXPECT_EQ(l->player->state().currentName(), e.name);
    EXPECT_EQ(S().text("lights.kb.last"), "反应式:" + e.name);
    // The fallback passed is the opposite of the expected value, so a key that was never written
    // fails the check too. The boolean checks in these tests follow this pattern.
    EXPECT_FALSE(S().boolean("lights.kb.stopped", true));
    EXPECT_EQ(l->status.menuStatus(), e.name);
    EXPECT_EQ(l->status.statusLine(), "播放中: " + e.name);

    auto clip = solidClip("sunrise-2", 200);
    l->play(clip);
    EXPECT_EQ(l->player->state().current(), clip);
    EXPECT_EQ(S().text("lights.kb.last"), "sunrise-2");
    // No player step has run since play(), so the clip's frames are not read yet and the line says
    // loading. The reactive effect above needs no reading and counts as playing at once.
    EXPECT_EQ(l->status.statusLine(), "加载中: sunrise-2");

    const BarEffect bar = BarEffect::all().front();
    l->play(bar);
    EXPECT_EQ(S().text("lights.kb.last"), "柱状:" + bar.name);
    EXPECT_EQ(l->status.lastName(), bar.name);

    l->stop();
    EXPECT_FALSE(l->player->state().playing());
    EXPECT_TRUE(S().boolean("lights.kb.stopped", false));
    // Stopping sets a flag of its own and leaves "last" alone, which is what lets a later resume
    // know what to play.
    EXPECT_EQ(S().text("lights.kb.last"), "柱状:" + bar.name);
    EXPECT_EQ(l->status.statusLine(), "已停止(板载灯效)");
    EXPECT_EQ(l->status.menuStatus(), "板载灯效");
}

// The fixture's player has no thread, so frames move only when the test calls step(). The first
// step reads the clip through the fixture's in-place decode, the later ones send.
TEST_F(Commands, PlayedFramesReachTheLinkAtTheBrightnessSet) {
    auto l = make();
    l->play(solidClip("grey", 200));
    l->player->step();  // samples the clip
    l->player->step();
    // The count is kept so that the check after dimming is made on a newly sent frame and not on
    // the old last one.
    const size_t before = links[0]->sent();
    ASSERT_GT(before, 0u);
    const int bright = links[0]->frames.back()[0];
    EXPECT_GT(bright, 0);

    // The handler returns the value it settled on after snapping; 0.5 is already on a step and
    // comes back unchanged.
    EXPECT_DOUBLE_EQ(l->looks.brightChanged(0.5), 0.5);
    for (int i = 0; i < 3; ++i) l->player->step();
    ASSERT_GT(links[0]->sent(), before);
    EXPECT_LT(links[0]->frames.back()[0], bright);

    l->stop();
    // The link is looked at only after one more step following stop(), and the check asks for at
    // least one stop, not for an exact number.
    l->player->step();
    EXPECT_GE(links[0]->stops, 1);
}

// Plays the second variant of the family, so that a result equal to the first one would show up as
// wrong. The key is built from the family's prefix, and the value is the full name of the variant.
TEST_F(Commands, PaletteVariantIsRememberedPerFamily) {
    auto l = make();
    const auto [a, b] = twoVariants();
    l->play(b);
    const auto fam = family(b.name);
    ASSERT_TRUE(fam.has_value());
    EXPECT_EQ(S().text("lights.kb.palette." + fam->prefix), b.name);
}

TEST_F(Commands, OverlayIsSetStoredAndRemovedNotBlanked) {
    auto l = make();
    const ReactiveEffect ov = LightsCatalog::allOverlays().front();
    // Starts as a text that is no overlay's name, so the first check below tells a hook that ran
    // from one that did not.
    std::optional<std::string> shown = "unset";
    l->hooks.selectOverlayItem = [&](const std::optional<std::string>& n) { shown = n; };
    l->looks.overlayPopupChanged(ov.name);
    ASSERT_TRUE(l->player->state().currentOverlay().has_value());
    EXPECT_EQ(l->player->state().currentOverlay()->name, ov.name);
    EXPECT_EQ(S().text("lights.kb.overlay"), ov.name);
    EXPECT_EQ(shown, ov.name);

    // No selection removes the key instead of storing an empty name, hence contains() here and not
    // a comparison of texts. The hook is called with nothing as well, so the pop-up follows.
    l->looks.overlayPopupChanged(std::nullopt);
    EXPECT_FALSE(l->player->state().currentOverlay().has_value());
    EXPECT_FALSE(S().contains("lights.kb.overlay"));
    EXPECT_EQ(shown, std::nullopt);
}

TEST_F(Commands, LookSlidersSnapAndReachThePlayer) {
    auto l = make();
    struct Case {
        double in, speed, bright;
    };
    // Each input goes to both sliders, whose ranges differ: speed runs from 0.25 to 3.0,
    // brightness from 0.05 to 2.0. So 2.52 gives speed 2.5 but brightness 2.0, and 0.01 ends at
    // each lower bound. 1.03 settles on 1.0 although 1.05 is the nearer multiple of 0.05, while
    // 1.07 goes to 1.05.
    const Case cases[] = {{1.03, 1.0, 1.0},
                          {1.07, 1.05, 1.05},
                          {0.01, 0.25, 0.05},
                          {2.52, 2.5, 2.0},
                          {7.0, 3.0, 2.0}};
    for (const Case& c : cases) {
        // Both the returned value, which the control shows, and the player's own value are
        // compared, since the two must not drift apart.
        EXPECT_DOUBLE_EQ(l->looks.speedChanged(c.in), c.speed) << c.in;
        EXPECT_DOUBLE_EQ(l->player->state().speed(), c.speed) << c.in;
        EXPECT_DOUBLE_EQ(l->looks.brightChanged(c.in), c.bright) << c.in;
        EXPECT_DOUBLE_EQ(l->player->look().brightness(), c.bright) << c.in;
    }
    // Per effect (the default), the saturation is this player's own.
    EXPECT_DOUBLE_EQ(l->looks.satChanged(0.42), 0.4);
    // Comparing the optional itself checks in one go that an override is set and that it is 0.4.
    EXPECT_EQ(l->player->look().satOverride(), 0.4);
}

TEST_F(Commands, LooksAreKeptPerFamilyAndLoadedOnPlay) {
    auto l = make();
    const auto [a, b] = twoVariants();
    l->play(a);
    l->looks.speedChanged(2.0);
    l->looks.brightChanged(0.6);
    l->looks.satChanged(0.3);
    // fxKey() gives a key prefix to which "speed", "bright" and "sat" are appended. Both variants
    // give the same prefix, and that is all the sharing within a family rests on.
    const std::string f = l->looks.fxKey(a.name);
    EXPECT_EQ(f, l->looks.fxKey(b.name));
    EXPECT_DOUBLE_EQ(S().number(f + "speed", 0), 2.0);
    EXPECT_DOUBLE_EQ(S().number(f + "bright", 0), 0.6);
    EXPECT_DOUBLE_EQ(S().number(f + "sat", 0), 0.3);
    // The board-wide keys are written only when looks are unified.
    EXPECT_FALSE(S().contains("lights.kb.speed"));

    // Another effect without a look plays at the board's values.
    const ReactiveEffect other = ReactiveEffect::all().front();
    // The rest needs an effect of another family. With the same prefix it would load the look just
    // stored, and the checks for the board's values would fail for the wrong reason.
    ASSERT_NE(l->looks.fxKey(other.name), f);
    l->play(other);
    EXPECT_DOUBLE_EQ(l->player->state().speed(), 1.0);
    EXPECT_DOUBLE_EQ(l->player->look().brightness(), 1.0);
    // An effect without a stored saturation still gets an override, equal to the shared
    // saturation; under unified looks the override is empty instead.
    EXPECT_EQ(l->player->look().satOverride(), PlayerLook::saturation());

    // The sibling variant takes the family's look.
    l->play(b);
    EXPECT_DOUBLE_EQ(l->player->state().speed(), 2.0);
    EXPECT_DOUBLE_EQ(l->player->look().brightness(), 0.6);
    EXPECT_EQ(l->player->look().satOverride(), 0.3);
}

// Turning unified looks on carries over what the current player has: its speed 1.5 goes to the
// board's own key, its saturation 0.6 becomes the one shared by all players. Both players then
// drop their overrides, also board b, whose controls were not touched.
TEST_F(Commands, UnifiedLooksKeepSpeedAndShareSaturation) {
    auto l = make("a");
    auto m = make("b");
    const auto [x, y] = twoVariants();
    l->play(x);
    l->looks.speedChanged(1.5);
    l->looks.satChanged(0.6);
    l->looks.fxUnifiedChanged(true);
    EXPECT_TRUE(Looks::unifiedFx());
    EXPECT_DOUBLE_EQ(S().number("lights.a.speed", 0), 1.5);
    EXPECT_DOUBLE_EQ(PlayerLook::saturation(), 0.6);
    EXPECT_FALSE(l->player->look().satOverride().has_value());
    EXPECT_FALSE(m->player->look().satOverride().has_value());

    // Starting an effect now leaves speed and brightness alone.
    l->play(ReactiveEffect::all().front());
    // With per-effect looks this play() would have gone back to the board's values, as the test
    // before shows; unified, the 1.5 stays.
    EXPECT_DOUBLE_EQ(l->player->state().speed(), 1.5);
    l->looks.satChanged(0.8);
    EXPECT_DOUBLE_EQ(PlayerLook::saturation(), 0.8);
    EXPECT_DOUBLE_EQ(S().number("lights.saturation", 0), 0.8);
    // The shared saturation is static and not part of the settings that SetUp replaces, so it is
    // put back by hand for the tests that run next.
    PlayerLook::setSaturation(1.0);
}

TEST_F(Commands, BackgroundGoesToTheMusicEffectsLookOrTheBoard) {
    auto l = make();
    // Nothing music-like plays: the board set.
    auto look = l->looks.bgChanged(true, "#FF0000", 0.52, 0.98);
    // Level and saturation are snapped before use: 0.52 becomes 0.5 and 0.98 becomes 1.0.
    EXPECT_DOUBLE_EQ(look.level, 0.5);
    EXPECT_DOUBLE_EQ(look.sat, 1.0);
    EXPECT_TRUE(S().boolean("lights.kb.musBgOn", false));
    ASSERT_TRUE(l->player->look().baseBg().has_value());
    // Background channels run from 0 to 255, so full red at level 0.5 gives 255 * 0.5 = 127.5.
    EXPECT_DOUBLE_EQ(l->player->look().baseBg()->r, 127.5);

    const ReactiveEffect music = musicLook();
    l->play(music);
    // This name decides where the next bgChanged() writes: with a music effect as the base, the
    // values go under that effect's prefix and not under the board's.
    ASSERT_EQ(l->looks.baseMusicName(), music.name);
    look = l->looks.bgChanged(false, "#00FF00", 0.0, 0.5);
    EXPECT_DOUBLE_EQ(look.level, 0.05);  // never below 0.05
    const std::string f = l->looks.fxKey(music.name);
    EXPECT_FALSE(S().boolean(f + "bgOn", true));
    EXPECT_EQ(S().text(f + "bgColor"), "#00FF00");
    // The effect's own switch wins over the board's while it plays: the board set is still on, yet
    // the player has no base background.
    EXPECT_FALSE(l->player->look().baseBg().has_value());
    EXPECT_TRUE(S().boolean("lights.kb.musBgOn", false));  // the board set stays

    // Picking a colour also turns the automatic background on; no separate call to the switch is
    // needed. It is stored under the board's prefix even though a music effect plays.
    l->looks.abgPicked("#0000FF", 1.0);
    EXPECT_TRUE(S().boolean("lights.kb.autoBgOn", false));
    ASSERT_TRUE(l->player->look().autoBg().has_value());
    EXPECT_DOUBLE_EQ(l->player->look().autoBg()->b, 255.0);
}

TEST_F(Commands, OverlayAndMusicLayerHandlersReachThePlayer) {
    auto l = make();
    l->looks.ovSpeedChanged(2.5);
    EXPECT_DOUBLE_EQ(l->player->look().overlaySpeed(), 2.5);
    EXPECT_DOUBLE_EQ(S().number("lights.kb.ovSpeed", 0), 2.5);

    // The first switch to own values starts from the base look.
    const auto seeded = l->looks.ovFollowChanged(false, 2.0, 0.42);
    ASSERT_TRUE(seeded.has_value());
    EXPECT_DOUBLE_EQ(seeded->first, 1.5);
    EXPECT_DOUBLE_EQ(seeded->second, 0.4);
    EXPECT_FALSE(l->player->look().ovFollow());
    EXPECT_DOUBLE_EQ(l->player->look().overlayGain(), 1.5);
    EXPECT_DOUBLE_EQ(l->player->look().ovSat(), 0.4);
    l->looks.ovFollowChanged(true, 1, 1);
    // Own values exist by now, so switching following off again returns no pair and ignores the
    // 0.5 passed in; the gain stays at 1.5.
    EXPECT_FALSE(l->looks.ovFollowChanged(false, 0.5, 0.5).has_value());  // kept from before
    EXPECT_DOUBLE_EQ(l->player->look().overlayGain(), 1.5);

    const auto mus = l->looks.musFollowChanged(false, 2.0, 0.5);
    ASSERT_TRUE(mus.has_value());
    EXPECT_DOUBLE_EQ(mus->first, 2.0);  // the music brightness is not held to the overlay's range
    EXPECT_DOUBLE_EQ(l->looks.musBrightChanged(0.01), 0.05);
    EXPECT_DOUBLE_EQ(l->player->look().musBright(), 0.05);
    EXPECT_DOUBLE_EQ(l->looks.musBrightChanged(5.0), 2.0);
    EXPECT_DOUBLE_EQ(l->player->look().musBright(), 2.0);

    l->looks.ovExclusiveChanged(true);
    EXPECT_TRUE(l->player->look().ovExclusive());
    // Accepts the text without "#" and in lower case, and turns the colour switch on by itself.
    l->looks.ovColorPicked("00ff00");
    EXPECT_TRUE(S().boolean("lights.kb.ovColorOn", false));
    ASSERT_TRUE(l->player->look().overlayColor().has_value());
    // Overlay colour channels run from 0 to 1, unlike the background colours, which go up to 255.
    EXPECT_DOUBLE_EQ(l->player->look().overlayColor()->g, 1.0);
    l->looks.ovColorChanged(false, "#00FF00");
    EXPECT_FALSE(l->player->look().overlayColor().has_value());
}

TEST_F(Commands, KeyRampIsSnappedHeldAndStored) {
    auto l = make();
    l->looks.rampSwChanged(true);
    EXPECT_TRUE(l->player->look().keyRampOn());
    // Both times are handled by the same call: 0.33 snaps to 0.35, the nearest step of 0.05, and
    // 5.0 is held at the upper bound of 2.0.
    l->looks.rampChanged(0.33, 5.0);
    EXPECT_DOUBLE_EQ(l->player->look().keyRise(), 0.35);
    EXPECT_DOUBLE_EQ(l->player->look().keyFall(), 2.0);
    EXPECT_DOUBLE_EQ(S().number("lights.kb.keyFall", 0), 2.0);
    l->looks.rampSwChanged(false);
    EXPECT_FALSE(l->player->look().keyRampOn());
    EXPECT_DOUBLE_EQ(S().number("lights.kb.keyRise", 0), 0.35);  // kept
}

TEST_F(Commands, TransformIsStoredUnderEachBoardsOwnPrefix) {
    auto a = make("a");
    auto b = make("b");
    // The arguments are flipH, flipV and reverse in that order, matching the fields of Transform.
    a->looks.transformChanged(true, false, true);
    EXPECT_EQ(a->player->state().currentTransform(), (Transform{true, false, true}));
    EXPECT_TRUE(S().boolean("lights.a.flipH", false));
    EXPECT_TRUE(S().boolean("lights.a.reverse", false));
    EXPECT_FALSE(S().contains("lights.b.flipH"));
    EXPECT_EQ(b->player->state().currentTransform(), Transform{});
    // A new controller of the board finds it again.
    made.clear();
    // A controller made anew has nothing but the settings to take the transform from, so this
    // checks the stored keys and not a value left in memory.
    EXPECT_EQ(make("a")->transform, (Transform{true, false, true}));
}

TEST_F(Commands, ABoardsSettingsComeBackForItAlone) {
    auto a = make("a");
    auto b = make("b");
    const ReactiveEffect ov = LightsCatalog::allOverlays().front();
    a->looks.ovSpeedChanged(2.0);
    a->looks.rampSwChanged(true);
    a->looks.rampChanged(0.4, 1.2);
    a->looks.musFollowChanged(false, 1.5, 0.5);
    a->looks.ovExclusiveChanged(true);
    a->looks.abgChanged(true, "#112233", 0.5);
    a->looks.overlayPopupChanged(ov.name);
    // The controllers are held twice, by the fixture's list and by the locals. Both must let go,
    // or the old ones would live on beside the new pair.
    made.clear();
    a.reset();
    b.reset();

    // New controllers, as after a restart.
    auto a2 = make("a");
    auto b2 = make("b");
    const LightPlayer& p = *a2->player;
    EXPECT_DOUBLE_EQ(p.look().overlaySpeed(), 2.0);
    EXPECT_TRUE(p.look().keyRampOn());
    EXPECT_DOUBLE_EQ(p.look().keyRise(), 0.4);
    EXPECT_DOUBLE_EQ(p.look().keyFall(), 1.2);
    EXPECT_FALSE(p.look().musFollow());
    EXPECT_DOUBLE_EQ(p.look().musBright(), 1.5);
    EXPECT_DOUBLE_EQ(p.look().musSat(), 0.5);
    EXPECT_TRUE(p.look().ovExclusive());
    // Compared with the result of the same conversion, so the check holds whatever the exact
    // channel values are.
    EXPECT_EQ(p.look().autoBg(), Looks::bgRGB("#112233", 0.5));
    ASSERT_TRUE(p.state().currentOverlay().has_value());
    EXPECT_EQ(p.state().currentOverlay()->name, ov.name);

    // Board b was never changed, so it must come up with the defaults; a value of a seen here
    // would mean a key without the board's prefix.
    const LightPlayer& q = *b2->player;
    EXPECT_DOUBLE_EQ(q.look().overlaySpeed(), 1.0);
    EXPECT_FALSE(q.look().keyRampOn());
    EXPECT_TRUE(q.look().musFollow());
    EXPECT_FALSE(q.look().ovExclusive());
    EXPECT_FALSE(q.look().autoBg().has_value());
    EXPECT_FALSE(q.state().currentOverlay().has_value());
}

TEST_F(Commands, AFrozenPictureShowsInTheMenuAndEndsOnPlay) {
    auto l = make();
    l->play(plainAmbient());
    // toggleFreeze() returns the state after the call, so the first toggle gives true.
    EXPECT_EQ(l->player->toggleFreeze(), true);
    EXPECT_TRUE(l->player->state().frozen());
    EXPECT_EQ(l->status.menuStatus(), "已暂停 · " + plainAmbient().name);
    // Playing again ends the frozen picture.
    l->play(plainAmbient());
    EXPECT_FALSE(l->player->state().frozen());
}

TEST_F(Commands, OverlayControlsFollowWhatTheBaseAccepts) {
    auto l = make();
    EXPECT_FALSE(l->looks.overlayControls().baseAccepts);  // nothing plays
    l->play(ReactiveEffect::all().front());          // a key-press effect
    // An effect is playing here and the overlay is still refused, so the answer depends on the
    // kind of base and not merely on whether one runs.
    EXPECT_FALSE(l->looks.overlayControls().baseAccepts);
    EXPECT_DOUBLE_EQ(l->looks.overlayControls().tipAlpha, 1.0);
    l->play(plainAmbient());
    auto c = l->looks.overlayControls();
    EXPECT_TRUE(c.baseAccepts);
    EXPECT_FALSE(c.hasOverlay);
    // Sets the overlay on the controller directly and not through the pop-up handler; the controls
    // must notice it either way.
    l->setOverlay(LightsCatalog::allOverlays().front());
    l->looks.ovFollowChanged(false, 1, 1);
    c = l->looks.overlayControls();
    EXPECT_TRUE(c.hasOverlay);
    EXPECT_TRUE(c.ownLook);
    l->play(solidClip("clip", 10));
    // Clips accept an overlay as the plain ambient effects do.
    EXPECT_TRUE(l->looks.overlayControls().baseAccepts);
}

TEST_F(Commands, StopAndPlayButtonResumesTheLastEffect) {
    auto l = make();
    const ReactiveEffect e = plainAmbient();
    l->play(e);
    // The return value tells whether the board plays after the tap: false when the tap stopped it,
    // true when it started the last effect again.
    EXPECT_FALSE(l->stopTapped());
    EXPECT_TRUE(S().boolean("lights.kb.stopped", false));
    EXPECT_TRUE(l->stopTapped());
    EXPECT_EQ(l->player->state().currentName(), e.name);
    EXPECT_FALSE(S().boolean("lights.kb.stopped", true));
}

TEST_F(Commands, ResumeRewritesRenamedEffectsAndSkipsMissingOnes) {
    auto l = make();
    // A former name whose new name is in the catalogue.
    std::optional<std::pair<std::string, std::string>> rename;
    // Not every new name need be in the catalogue, and one that is missing could not be resumed.
    // So the loop keeps the first pair whose new name can be played.
    for (const auto& [from, to] : renamed()) {
        for (const ReactiveEffect& e : LightsCatalog::allReactives()) {
            if (e.name == to) rename = std::pair(from, to);
        }
        if (rename) break;
    }
    ASSERT_TRUE(rename.has_value());
    // Written by hand as an earlier run would have left it. The kind prefix stays in place, and
    // only the name behind it is replaced.
    S().set("lights.kb.last", "反应式:" + rename->first);
    l->resumeLast();
    EXPECT_EQ(S().text("lights.kb.last"), "反应式:" + rename->second);
    EXPECT_EQ(l->player->state().currentName(), rename->second);

    // A bar on a board without bar effects plays nothing but clears the
    // stop.
    l->stop();
    S().set("lights.kb.last", "柱状:" + BarEffect::all().front().name);
    // resume() goes ahead although stop() has just set the flag; resumeLast() holds back in that
    // case, as the next test shows.
    l->resume();
    EXPECT_FALSE(l->player->state().playing());
    EXPECT_FALSE(S().boolean("lights.kb.stopped", true));

    // Something playing: nothing at all is written.
    l->play(plainAmbient());
    // play() has written the flag itself, so it is removed first. Any write by resume() would then
    // bring the key back.
    S().remove("lights.kb.stopped");
    l->resume();
    EXPECT_FALSE(S().contains("lights.kb.stopped"));
}

TEST_F(Commands, AStoppedBoardIsNotResumedAutomatically) {
    auto l = make();
    S().set("lights.kb.last", "反应式:" + plainAmbient().name);
    S().set("lights.kb.stopped", true);
    l->resumeLast();
    EXPECT_FALSE(l->player->state().playing());
}

// A look is copied when three things hold: the source page is visible, "lights.autoSync" is on,
// and the target board is present. Board c fails the last one throughout.
TEST_F(Commands, TheVisiblePageCopiesItsLookToOtherPresentBoards) {
    auto a = make("a");
    auto b = make("b");
    auto gone = make("c", false);
    a->hooks.pageVisible = [] { return true; };
    S().set("lights.autoSync", true);
    // A look the player was given directly, beyond the slider bounds, is
    // held at them on the board it is copied to.
    a->player->setSpeed(12.0);
    // A change to one control copies more than that control: the speed 12.0 set above travels
    // along and arrives as 3.0, the slider's upper bound.
    a->looks.rampChanged(0.5, 1.0);
    EXPECT_DOUBLE_EQ(b->player->state().speed(), 3.0);
    EXPECT_DOUBLE_EQ(b->player->look().keyRise(), 0.5);
    // The copy is stored under the target's own prefix, so board b keeps it after a restart.
    EXPECT_DOUBLE_EQ(S().number("lights.b.keyFall", 0), 1.0);
    EXPECT_DOUBLE_EQ(gone->player->look().keyRise(), 0.1);  // not present

    a->looks.transformChanged(false, true, false);
    EXPECT_EQ(b->transform, (Transform{false, true, false}));
    EXPECT_TRUE(S().boolean("lights.b.flipV", false));

    // Playing copies the effect; the copy does not echo back.
    const ReactiveEffect e = plainAmbient();
    a->play(e);
    EXPECT_EQ(b->player->state().currentName(), e.name);
    EXPECT_EQ(S().text("lights.b.last"), "反应式:" + e.name);
    EXPECT_FALSE(gone->player->state().playing());

    // A hidden page copies nothing.
    a->hooks.pageVisible = [] { return false; };
    a->looks.rampChanged(0.2, 0.2);
    // Still 0.5 from the earlier copy, not the 0.2 that board a has now.
    EXPECT_DOUBLE_EQ(b->player->look().keyRise(), 0.5);
    S().set("lights.autoSync", false);
}

TEST_F(Commands, ColourTextsParseAndBackgroundsScale) {
    struct Case {
        const char* hex;
        Rgb want;
    };
    // The first three rows have no usable digits and fall back to FF3CAC. "#" is stripped from
    // both ends. A short text is read as one number and not as doubled digits: "FFF" is 0x000FFF,
    // so red 0, green 0x0F and blue 0xFF.
    const Case cases[] = {
        {"", {1.0, 0x3C / 255.0, 0xAC / 255.0}},
        {"###", {1.0, 0x3C / 255.0, 0xAC / 255.0}},
        {"#GG0000", {1.0, 0x3C / 255.0, 0xAC / 255.0}},
        {"##00FF00#", {0, 1, 0}},
        {"00ff00", {0, 1, 0}},
        {"FFF", {0, 0x0F / 255.0, 1}},
    };
    for (const Case& c : cases) {
        const Rgb got = Looks::rgbOf(c.hex);
        EXPECT_NEAR(got.r, c.want.r, 1e-9) << c.hex;
        EXPECT_NEAR(got.g, c.want.g, 1e-9) << c.hex;
        EXPECT_NEAR(got.b, c.want.b, 1e-9) << c.hex;
    }
    // Levels are held to 0 to 1, so 2 acts as 1 and -1 gives black. Saturation 0 takes red all the
    // way to white.
    EXPECT_EQ(Looks::bgRGB("#FF0000", 2, 1), (Rgb{255, 0, 0}));
    EXPECT_EQ(Looks::bgRGB("#FF0000", 2, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(Looks::bgRGB("#FF0000", -1, 1), (Rgb{0, 0, 0}));
}

TEST_F(Commands, ValueLabels) {
    EXPECT_EQ(Looks::percentText(0.125), "13%");
    EXPECT_EQ(Looks::percentText(1.0), "100%");
    // The value 1.25 lies exactly between two one-digit results and comes out as 1.2, whereas the
    // 12.5 percent above goes up to 13.
    EXPECT_EQ(Looks::speedText(1.25), "1.2×");
    // Very short times show a word instead of a number, and so does a very weak ease below.
    EXPECT_EQ(Looks::rampText(0.005), "立刻");
    EXPECT_EQ(Looks::rampText(0.6), "0.60 秒");
    EXPECT_EQ(Looks::easeText(0.04), "关");
}

}  // namespace
}  // namespace ovik::lightstest
