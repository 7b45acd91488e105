// A board's look captured as a preset and put back onto a board.
#include "zones/custom_fx_store.h"
#include "effects/custom_colors.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "lights/lights_fixture.h"
#include "presets/preset_store.h"

namespace ovik::lightstest {
namespace {

using Presets = LightsFixture;

// Serves most tests below because it has a colour option of its own, oAuroraColors(), with which
// they can follow options into a preset and out again.
ReactiveEffect auroraLook() {
    return effectNamed("极光");
}

TEST_F(Presets, NothingRememberedOrAVanishedEffectGivesNoPreset) {
    auto l = make("pn");
    // This controller has played nothing, so there is no remembered effect to capture.
    EXPECT_FALSE(l->presets.capturePreset("x"));
    // A bare name is a GIF clip; a reactive effect of that name does not
    // count.
    S().set("lights.pn.last", auroraLook().name);
    EXPECT_FALSE(l->presets.capturePreset("x"));
    // The prefix marks the remembered name as a reactive effect. The kind is now right but no such
    // effect exists, so there is still no preset.
    S().set("lights.pn.last", "反应式:no such effect");
    EXPECT_FALSE(l->presets.capturePreset("x"));
}

TEST_F(Presets, NamesResolveByKindAndTheEmptyKindTriesReactiveBarGif) {
    // The board needs bars, or the bar effect's name would not resolve on it.
    auto f = make("f98", true, false, [](Board& b) { b.bars = true; });
    const std::string bar = BarEffect::all().front().name;
    const std::string fx = auroraLook().name;
    auto clip = solidClip("dawn", 10);
    // Put straight into the controller's list, so the name resolves without a file or a scan.
    f->clips.effects.push_back(clip);
    struct Case {
        std::string kind, name;
        std::optional<std::string> want;
    };
    // An empty kind searches all three lists, while a given kind searches its own alone: the bar
    // effect's name under "reactive" gives nothing. An unknown kind such as "other" gives nothing
    // even for a name that exists.
    const Case cases[] = {
        {"", fx, "reactive"},   {"", bar, "bar"},          {"", "dawn", "gif"},
        {"reactive", bar, {}},  {"bar", fx, {}},           {"gif", fx, {}},
        {"gif", "dawn", "gif"}, {"custom", "nothing", {}}, {"other", fx, {}},
        {"", "nowhere", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f->presets.presetResolve(c.kind, c.name), c.want) << c.kind << "/" << c.name;
    }
    EXPECT_TRUE(f->presets.overlayKnown(f->overlays.front().name));
    EXPECT_FALSE(f->presets.overlayKnown(fx));
}

TEST_F(Presets, CaptureTakesTheLiveLookOfTheRememberedEffect) {
    auto l = make("pc");
    const ReactiveEffect e = auroraLook();
    // Playing through the controller both remembers the effect and makes it the live one, so the
    // values set below on the player are those the preset must hold.
    l->play(e);
    l->player->setSpeed(1.5);
    l->player->look().setBrightness(0.7);
    l->player->look().setSatOverride(0.4);
    l->setTransform(Transform{true, false, true});
    l->player->look().setOverlaySpeed(2.0);
    l->player->look().setKeyRise(0.3);
    // Written in lower case on purpose: the preset holds the colour as "#00FF00", so capturing
    // brings it to one form.
    S().set("lights.pc.ovColor", "#00ff00");
    setOpt(oAuroraColors().key, "#FF0000,#0000FF", "lights.pc.");

    const auto p = l->presets.capturePreset("mine");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "mine");
    EXPECT_EQ(p->base.kind, "reactive");
    EXPECT_EQ(p->base.effect, e.name);
    EXPECT_DOUBLE_EQ(p->base.speed, 1.5);
    EXPECT_DOUBLE_EQ(p->base.brightness, 0.7);
    EXPECT_DOUBLE_EQ(p->base.saturation, 0.4);
    EXPECT_TRUE(p->base.flipH);
    EXPECT_TRUE(p->base.reverse);
    // The option is stored under the board's prefix but kept in the preset under its bare key,
    // which lets another board take it over.
    EXPECT_EQ(p->base.opts.at("aurora.colors"), "#FF0000,#0000FF");
    EXPECT_DOUBLE_EQ(p->overlay.speed, 2.0);
    EXPECT_DOUBLE_EQ(p->overlay.rise, 0.3);
    EXPECT_EQ(p->overlay.color, "#00FF00");
    // No overlay plays, yet its speed, rise and colour were captured above: they do not depend on
    // an overlay effect being there.
    EXPECT_FALSE(p->overlay.effect);
}

TEST_F(Presets, CaptureReadsTheStoredLookWhileAnotherEffectPlays) {
    auto l = make("ps");
    const ReactiveEffect e = auroraLook();
    l->play(e);
    const std::string fk = l->looks.fxKey(e.name);
    // The stored speed of 2.5 differs from the live 1.1 set below, so the result shows which of
    // the two was read.
    S().set(fk + "speed", 2.5);
    S().set(fk + "bright", 0.5);
    S().set(fk + "sat", 0.25);
    l->player->setSpeed(1.1);
    // The remembered effect does not play now: a clip plays straight
    // through the player.
    l->player->play(solidClip("other", 1), l->transform);
    // The remembered name is still the first effect's, because the clip went past the controller.
    // Live values now belong to the clip, so the preset has to come from the stored keys.
    auto p = l->presets.capturePreset("stored");
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->base.speed, 2.5);
    EXPECT_DOUBLE_EQ(p->base.brightness, 0.5);
    EXPECT_DOUBLE_EQ(p->base.saturation, 0.25);

    // With one look for all effects, the per-effect values are not read.
    S().set("lights.fxUnified", true);
    // The shared look lives under the board's own prefix. Only speed is written there, so
    // brightness falls back to 1.0 instead of the 0.5 stored for the effect.
    S().set("lights.ps.speed", 0.75);
    p = l->presets.capturePreset("unified");
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->base.speed, 0.75);
    EXPECT_DOUBLE_EQ(p->base.brightness, 1.0);
}

TEST_F(Presets, ACapturedLookAppliedToAnotherBoardPlaysTheSameWay) {
    auto a = make("aa");
    auto b = make("ab");
    const ReactiveEffect e = auroraLook();
    a->play(e);
    a->player->setSpeed(2.0);
    a->player->look().setBrightness(0.6);
    a->setOverlay(a->overlays.front());
    a->player->look().setOverlayGain(0.5);
    a->setTransform(Transform{false, true, false});
    setOpt(oAuroraColors().key, "#112233,#445566", "lights.aa.");
    const auto p = a->presets.capturePreset("copy");
    ASSERT_TRUE(p);

    // nullopt means that the preset was applied; a failure returns the text to show.
    EXPECT_EQ(b->presets.applyPreset(*p), std::nullopt);
    EXPECT_EQ(b->player->state().currentName(), e.name);
    EXPECT_EQ(S().text("lights.ab.last"), "反应式:" + e.name);
    EXPECT_DOUBLE_EQ(b->player->state().speed(), 2.0);
    EXPECT_DOUBLE_EQ(b->player->look().brightness(), 0.6);
    EXPECT_EQ(b->transform, (Transform{false, true, false}));
    ASSERT_TRUE(b->player->state().currentOverlay());
    EXPECT_EQ(b->player->state().currentOverlay()->name, a->overlays.front().name);
    EXPECT_DOUBLE_EQ(b->player->look().overlayGain(), 0.5);
    // Read with the second board's prefix: the option was set under lights.aa. and has moved to
    // lights.ab. with the preset.
    EXPECT_EQ(optValue(oAuroraColors(), "lights.ab."), "#112233,#445566");
    // Per-effect looks: the board's general keys stay unwritten.
    EXPECT_FALSE(S().contains("lights.ab.speed"));
    // The speed is saved under the effect's own key. The fallback of 0 would show a missing key as
    // a failure.
    EXPECT_DOUBLE_EQ(S().number(b->looks.fxKey(e.name) + "speed", 0), 2.0);
}

TEST_F(Presets, ApplyKeepsWhatEqualsAndClearsWhatThePresetLacks) {
    auto l = make("ak");
    const ReactiveEffect e = auroraLook();
    l->play(e);
    l->setOverlay(l->overlays.front());
    l->player->look().setOverlayColor(Rgb{1, 0, 0});

    // Built by hand with no overlay effect, so applying it has to take away the overlay and the
    // colour set above.
    OvikPreset p;
    p.base.kind = "reactive";
    p.base.effect = e.name;
    p.overlay.colorOn = false;
    p.overlay.color = "#123456";
    // With the key gone beforehand, its absence after applyPreset() proves that an unchanged
    // mirroring is not written.
    S().remove("lights.ak.flipH");
    ASSERT_EQ(l->presets.applyPreset(p), std::nullopt);
    // The same mirroring as now: nothing saved.
    EXPECT_FALSE(S().contains("lights.ak.flipH"));
    // The colour is stored though it is off, and the player's is cleared.
    EXPECT_EQ(S().text("lights.ak.ovColor"), "#123456");
    // colorOn decides what the player shows, while the stored text keeps the colour for when it is
    // turned on again.
    EXPECT_FALSE(l->player->look().overlayColor());
    // No overlay effect in the preset removes the playing one.
    EXPECT_FALSE(l->player->state().currentOverlay());
    EXPECT_FALSE(S().contains("lights.ak.overlay"));
}

TEST_F(Presets, AnEffectMissingHereIsReportedAndChangesNothing) {
    auto l = make("am");
    const ReactiveEffect e = auroraLook();
    l->play(e);
    l->player->setSpeed(1.5);
    OvikPreset p;
    p.base.kind = "bar";
    p.base.effect = BarEffect::all().front().name;  // bars exist only on the F98
    // Different from the 1.5 in use, so a preset applied in part before the name check would show
    // in the speed at the end.
    p.base.speed = 3;
    EXPECT_EQ(l->presets.applyPreset(p), "这块键盘没有灯效「" + p.base.effect + "」");
    p.base.kind = "custom";
    p.base.effect = "nowhere-zone";
    EXPECT_EQ(l->presets.applyPreset(p), "没有分区灯效「nowhere-zone」");
    // Both refusals came before any change: effect and speed are as they were.
    EXPECT_EQ(l->player->state().currentName(), e.name);
    EXPECT_DOUBLE_EQ(l->player->state().speed(), 1.5);
}

TEST_F(Presets, AZonedEffectIsCapturedWithItsDefinitionAndInstalledWhereMissing) {
    auto a = make("za");
    CustomDef d;
    d.name = "preset-zone-1";
    d.zones.push_back({"z", {CustomDef::KeyId::hid(4)}, "纯色", 1, std::string("#FF0000")});
    // The store is shared by the whole process, so the definition is removed again at the end.
    // cfxChanged() follows changes to the store, here before the new effect is looked up by name.
    CustomFxStore::shared().put(d, std::nullopt);
    ShowBinding::cfxChanged();
    const auto e = a->reactiveNamed(std::string(CustomFxStore::prefix) + d.name);
    ASSERT_TRUE(e);
    a->play(*e);
    const auto p = a->presets.capturePreset("zoned");
    ASSERT_TRUE(p);
    // The kind tells that the effect is zoned, so the name is kept without the store's prefix. The
    // definition travels inside the preset.
    EXPECT_EQ(p->base.kind, "custom");
    EXPECT_EQ(p->base.effect, d.name);
    ASSERT_TRUE(p->custom);
    EXPECT_EQ(p->custom->zones.size(), 1u);

    // Gone from the store: applying installs the carried definition.
    CustomFxStore::shared().remove(d.name);
    ShowBinding::cfxChanged();
    // Applying first puts the definition back into the store and then plays the effect under its
    // prefixed name; without the carried copy this would fail as for "nowhere-zone" above.
    EXPECT_EQ(a->presets.applyPreset(*p), std::nullopt);
    EXPECT_TRUE(CustomFxStore::shared().def(d.name));
    EXPECT_EQ(a->player->state().currentName(), std::string(CustomFxStore::prefix) + d.name);

    // Saved from the editor while the board plays it: its live look.
    const auto saved = a->presets.saveCustomAsPreset(d.name);
    ASSERT_TRUE(saved);
    // Loads the presets again before looking; the one just saved is expected at the front.
    PresetStore::shared().load();
    ASSERT_FALSE(PresetStore::shared().items().empty());
    EXPECT_EQ(PresetStore::shared().items().front().name, *saved);
    EXPECT_EQ(PresetStore::shared().items().front().base.kind, "custom");
    CustomFxStore::shared().remove(d.name);
    EXPECT_FALSE(a->presets.saveCustomAsPreset(d.name)) << "a definition that is gone";
}

}  // namespace
}  // namespace ovik::lightstest
