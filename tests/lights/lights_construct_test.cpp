// What a controller loads from the settings when it is made: the player's
// look (held inside the sliders' bounds), the browser state and the renamed
// effect names.
#include <QStringList>
#include <QVariant>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "effects/music_ease.h"
#include "lights/lights_fixture.h"

namespace ovik::lightstest {
namespace {

using Construct = LightsFixture;

// make() stores just the clip folder under the board's prefix, so every value read here is a
// built-in default. Other tests lean on these, for example the key rise of 0.1 on a board that was
// not synced.
TEST_F(Construct, NoSettingsGiveTheDefaultLook) {
    auto l = make();
    const LightPlayer& p = *l->player;
    EXPECT_DOUBLE_EQ(p.state().speed(), 1.0);
    EXPECT_DOUBLE_EQ(p.look().brightness(), 1.0);
    EXPECT_DOUBLE_EQ(p.look().keyRise(), 0.1);
    EXPECT_DOUBLE_EQ(p.look().keyFall(), 0.6);
    EXPECT_FALSE(p.look().keyRampOn());
    EXPECT_DOUBLE_EQ(p.look().overlaySpeed(), 1.0);
    EXPECT_DOUBLE_EQ(p.look().overlayGain(), 1.0);
    EXPECT_TRUE(p.look().ovFollow());
    EXPECT_TRUE(p.look().musFollow());
    EXPECT_DOUBLE_EQ(p.look().ovSat(), 1.0);
    EXPECT_DOUBLE_EQ(p.look().musSat(), 1.0);
    EXPECT_FALSE(p.look().ovExclusive());
    EXPECT_FALSE(p.state().currentOverlay().has_value());
    EXPECT_FALSE(p.look().overlayColor().has_value());
    EXPECT_FALSE(p.look().baseBg().has_value());
    EXPECT_FALSE(p.look().autoBg().has_value());
    EXPECT_EQ(l->browse.view, "全部");
    EXPECT_FALSE(l->browse.cat.has_value());
    EXPECT_FALSE(l->browse.newOnly);
    EXPECT_FALSE(p.state().playing());
}

// Stored values that would drive the player outside what its sliders allow
// are held at the bounds; values of the wrong kind fall back to the default.
struct ClampCase {
    // The end of the key; the test puts "lights.", the board's id and a dot before it.
    const char* key;
    // A QVariant, so that a row can store a text where a number is expected.
    QVariant stored;
    double want;
    // A plain function pointer, which lets getters of two different classes stand in one table.
    double (*read)(const LightPlayer&);
};

// Turns a member getter of the player's state into a free function with the signature ClampCase
// wants. The getter is a template argument, so nothing has to be captured and the result converts
// to a pointer.
template <auto M>
double fromState(const LightPlayer& p) {
    return (p.state().*M)();
}
// The same for getters that belong to the look.
template <auto M>
double fromLook(const LightPlayer& p) {
    return (p.look().*M)();
}

TEST_F(Construct, StoredLookValuesAreHeldInsideTheirBounds) {
    // The bounds for stored values are not quite those of the sliders: a stored brightness may go
    // down to 0.0, while the slider stops at 0.05. A text that reads as a number counts as one, so
    // "1.5" gives 1.5, and "fast" gives the default 1.0. Music brightness may reach 2.0, but both
    // saturations end at 1.0, so 1.7 stays in one row and is cut in the others.
    const ClampCase cases[] = {
        {"speed", 9.0, 3.0, fromState<&PlayerState::speed>},
        {"speed", -2.0, 0.25, fromState<&PlayerState::speed>},
        {"speed", QString("fast"), 1.0, fromState<&PlayerState::speed>},
        {"speed", 0.5, 0.5, fromState<&PlayerState::speed>},
        {"bright", 40.0, 2.0, fromLook<&PlayerLook::brightness>},
        {"bright", -1.0, 0.0, fromLook<&PlayerLook::brightness>},
        {"bright", QString("1.5"), 1.5, fromLook<&PlayerLook::brightness>},
        {"keyRise", 12.0, 1.0, fromLook<&PlayerLook::keyRise>},
        {"keyRise", -0.5, 0.0, fromLook<&PlayerLook::keyRise>},
        {"keyFall", 99.0, 2.0, fromLook<&PlayerLook::keyFall>},
        {"keyFall", -3.0, 0.0, fromLook<&PlayerLook::keyFall>},
        {"musBright", 7.0, 2.0, fromLook<&PlayerLook::musBright>},
        {"musBright", 1.7, 1.7, fromLook<&PlayerLook::musBright>},
        {"musBright", -1.0, 0.0, fromLook<&PlayerLook::musBright>},
        {"ovSat", 1.7, 1.0, fromLook<&PlayerLook::ovSat>},
        {"ovSat", -0.2, 0.0, fromLook<&PlayerLook::ovSat>},
        {"musSat", 1.7, 1.0, fromLook<&PlayerLook::musSat>},
    };
    int n = 0;
    for (const ClampCase& c : cases) {
        // Each row starts from empty settings, and its value has to be stored before make(),
        // because the controller loads its look while it is made.
        platform::installSettings(platform::makeMemorySettings());
        const std::string id = "clamp" + std::to_string(n++);
        S().setValue("lights." + id + "." + c.key, c.stored);
        auto l = make(id);
        // The row's key and stored text are added to the message, since the line number would be
        // the same for all rows.
        EXPECT_DOUBLE_EQ(c.read(*l->player), c.want)
            << c.key << " = " << c.stored.toString().toStdString();
    }
}

TEST_F(Construct, AnEffectsStoredLookIsHeldInsideTheBoundsWhenItPlays) {
    auto l = make();
    const ReactiveEffect e = plainAmbient();
    const std::string f = l->looks.fxKey(e.name);
    // Stored after the controller was made, so it is play() that must read these and hold them:
    // 50.0 becomes 3.0 and 9.0 becomes 2.0. The plain load at construction never sees them.
    S().set(f + "speed", 50.0);
    S().set(f + "bright", 9.0);
    l->play(e);
    EXPECT_DOUBLE_EQ(l->player->state().speed(), 3.0);
    EXPECT_DOUBLE_EQ(l->player->look().brightness(), 2.0);
}

TEST_F(Construct, FollowSwitchesCountOnlyWhenStoredAsBooleans) {
    S().set("lights.kb.ovFollow", false);
    // A text is not a boolean, so it is ignored and following stays at its default, which is on.
    // The real false above is honoured.
    S().set("lights.kb.musFollow", "maybe");
    auto l = make();
    EXPECT_FALSE(l->player->look().ovFollow());
    EXPECT_TRUE(l->player->look().musFollow());
}

// Switches turned on without a stored colour use the built-in ones: FF3CAC for the overlay and
// 3D5AFE at level 0.3 for the music background. The automatic background has its own colour and
// level stored.
TEST_F(Construct, OverlayColourAndBackgroundsComeFromTheBoardKeys) {
    S().set("lights.kb.ovColorOn", true);
    S().set("lights.kb.musBgOn", true);
    S().set("lights.kb.autoBgOn", true);
    S().set("lights.kb.autoBgColor", "#FF0000");
    S().set("lights.kb.autoBgLevel", 1.0);
    auto l = make();
    const auto ov = l->player->look().overlayColor();
    ASSERT_TRUE(ov.has_value());
    EXPECT_NEAR(ov->r, 1.0, 1e-9);
    EXPECT_NEAR(ov->g, 0x3C / 255.0, 1e-9);
    EXPECT_NEAR(ov->b, 0xAC / 255.0, 1e-9);
    const auto bg = l->player->look().baseBg();
    ASSERT_TRUE(bg.has_value());  // "#3D5AFE" at 0.3
    // The channels are the colour's bytes times the level: 0x3D is 61, and 61 * 0.3 = 18.3;
    // likewise 90 gives 27.0 and 254 gives 76.2.
    EXPECT_NEAR(bg->r, 18.3, 0.05);
    EXPECT_NEAR(bg->g, 27.0, 0.05);
    EXPECT_NEAR(bg->b, 76.2, 0.05);
    const auto abg = l->player->look().autoBg();
    ASSERT_TRUE(abg.has_value());
    EXPECT_DOUBLE_EQ(abg->r, 255.0);
    EXPECT_DOUBLE_EQ(abg->g, 0.0);
}

TEST_F(Construct, StoredOverlayIsLookedUpByName) {
    const std::string name = LightsCatalog::allOverlays().front().name;
    S().set("lights.kb.overlay", name);
    auto l = make("kb");
    ASSERT_TRUE(l->player->state().currentOverlay().has_value());
    EXPECT_EQ(l->player->state().currentOverlay()->name, name);

    // A stored name that is not in the catalogue loads as no overlay, and the controller is made
    // all the same.
    S().set("lights.other.overlay", "没有这个灯效");
    EXPECT_FALSE(make("other")->player->state().currentOverlay().has_value());
}

TEST_F(Construct, ListViewAndCategoryFallBackThroughTheOlderKey) {
    struct Case {
        // An empty optional means the key is not stored at all, which differs from an empty text.
        std::optional<std::string> view, tab, cat;
        std::string wantView;
        std::optional<std::string> wantCat;
    };
    // "NEW" is no known view, so the older tab key decides. A known view wins and the tab is
    // ignored. Without a view, a tab that is itself a view is taken as one; any other tab becomes
    // the category under "全部", even over the stored category, so "音乐" replaces "GIF".
    const Case cases[] = {
        {"NEW", "收藏", std::nullopt, "收藏", std::nullopt},
        {"最近", "音乐", "GIF", "最近", "GIF"},
        {std::nullopt, "音乐", "GIF", "全部", "音乐"},
        {std::nullopt, "收藏", std::nullopt, "收藏", std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        platform::installSettings(platform::makeMemorySettings());
        if (c.view) S().set("lights.view", *c.view);
        if (c.tab) S().set("lights.tab", *c.tab);
        if (c.cat) S().set("lights.cat", *c.cat);
        auto l = make("v" + std::to_string(n++));
        EXPECT_EQ(l->browse.view, c.wantView);
        EXPECT_EQ(l->browse.cat, c.wantCat);
    }
}

TEST_F(Construct, CollapsedGroupsAndNewFilterAreLoaded) {
    // Stored as a list but loaded into a set, so order plays no part in the comparison.
    S().setValue("lights.collapsed", QStringList{"音乐律动", "爱心"});
    S().set("lights.newOnly", true);
    auto l = make();
    EXPECT_EQ(l->browse.collapsed, (std::set<std::string>{"音乐律动", "爱心"}));
    EXPECT_TRUE(l->browse.newOnly);
}

// Values a build kept under "lights.browse.*" are the newer ones: they move
// to the keys above once, and their own keys go. A view kept there without a
// category meant none.
TEST_F(Construct, BrowseStateKeptUnderTheRenamedKeysMovesOnce) {
    struct Case {
        const char* what;
        // Written in this order into empty settings before the controller is made; QVariant lets
        // texts, booleans and lists share one table.
        std::vector<std::pair<std::string, QVariant>> stored;
        std::string wantView;
        std::optional<std::string> wantCat;
        bool wantNewOnly;
        std::set<std::string> wantCollapsed;
    };
    const Case cases[] = {
        {"only the renamed keys",
         {{"lights.browse.view", "收藏"},
          {"lights.browse.cat", "GIF"},
          {"lights.browse.newOnly", true},
          {"lights.browse.collapsed", QStringList{"音乐律动", "爱心"}}},
         "收藏", "GIF", true, {"音乐律动", "爱心"}},
        {"both: the renamed ones win",
         {{"lights.view", "最近"},
          {"lights.cat", "音乐"},
          {"lights.newOnly", false},
          {"lights.collapsed", QStringList{"经典灯效"}},
          {"lights.browse.view", "收藏"},
          {"lights.browse.cat", "GIF"},
          {"lights.browse.newOnly", true},
          {"lights.browse.collapsed", QStringList{"爱心"}}},
         "收藏", "GIF", true, {"爱心"}},
        {"a renamed view without a category clears the category",
         {{"lights.view", "最近"}, {"lights.cat", "音乐"}, {"lights.browse.view", "全部"}},
         "全部", std::nullopt, false, {}},
        {"only the current keys",
         {{"lights.view", "最近"}, {"lights.cat", "音乐"}, {"lights.newOnly", true}},
         "最近", "音乐", true, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Without fresh settings the keys moved by one row would be found by the next, and the
        // rows would no longer be independent.
        platform::installSettings(platform::makeMemorySettings());
        for (const auto& [k, v] : c.stored) S().setValue(k, v);
        auto l = make("m" + std::to_string(n++));
        EXPECT_EQ(l->browse.view, c.wantView) << c.what;
        EXPECT_EQ(l->browse.cat, c.wantCat) << c.what;
        EXPECT_EQ(l->browse.newOnly, c.wantNewOnly) << c.what;
        EXPECT_EQ(l->browse.collapsed, c.wantCollapsed) << c.what;
        for (const char* old : {"lights.browse.view", "lights.browse.cat", "lights.browse.newOnly",
                                "lights.browse.collapsed"}) {
            // Checked for every row, also those that never stored these keys: loading must not
            // create them.
            EXPECT_FALSE(S().contains(old)) << c.what << ": " << old;
        }
        EXPECT_EQ(S().text("lights.view"), std::optional<std::string>(c.wantView)) << c.what;
        // Without a category the key itself must be gone, since text() is compared with an empty
        // optional. Otherwise the old "音乐" of the third row would return at the next start.
        EXPECT_EQ(S().text("lights.cat"), c.wantCat) << c.what;
        // A second controller reads what the first left.
        auto second = make("m" + std::to_string(n++));
        EXPECT_EQ(second->browse.view, c.wantView) << c.what;
        EXPECT_EQ(second->browse.cat, c.wantCat) << c.what;
        EXPECT_EQ(second->browse.collapsed, c.wantCollapsed) << c.what;
    }
}

TEST_F(Construct, OldEffectNamesAreRewrittenOnce) {
    S().set("lights.a.last", "反应式:扩散(渐隐)");
    // Only the fade part of the bracket goes and the size stays, so this becomes "扩散(小)", while
    // the name above loses its whole bracket.
    S().set("lights.a.overlay", "扩散(小·渐隐)");
    S().set("lights.b.last", "反应式:镜像频谱(缓动)");
    S().set("lights.c.last", "反应式:镜像频谱(缓动)");
    // Making a controller rewrites the names under its own board's prefix. Neither name of board a
    // carried the ease, so no strength is stored yet.
    make("a");
    EXPECT_EQ(S().text("lights.a.last"), "反应式:扩散");
    EXPECT_EQ(S().text("lights.a.overlay"), "扩散(小)");
    EXPECT_FALSE(S().contains("lights.musicEase"));

    make("b");
    EXPECT_EQ(S().text("lights.b.last"), "反应式:镜像频谱");
    // The "(缓动)" dropped from the name lives on as a setting: the ease common to all boards is
    // stored at full strength, 1.0.
    EXPECT_DOUBLE_EQ(S().number("lights.musicEase", 0), 1.0);

    // The second board finds the ease already stored and leaves it.
    MusicEase::setStrength(0.4);
    make("c");
    EXPECT_EQ(S().text("lights.c.last"), "反应式:镜像频谱");
    EXPECT_DOUBLE_EQ(S().number("lights.musicEase", 0), 0.4);
    // Set back to 0 so that the strength chosen here does not reach the tests that run afterwards.
    MusicEase::setStrength(0);
}

}  // namespace
}  // namespace ovik::lightstest
