// Lighting commands fired by remapped keys: the page that acts, the one log
// line, and what a command changes there with the message it shows.
#include <gtest/gtest.h>

#include <QApplication>

#include "strips/hive_strip.h"
#include "strips/hive_zone.h"
#include "lights/hud/km_hud.h"
#include "lights/page.h"
#include "lights_fixture.h"
#include "support/gui_app.h"
#include "support/log_capture.h"

namespace ovik::lightstest {
namespace {

// Every controller here shares the fixture's clock, activity and sleep objects, so a test drives
// them by hand. Commands run either through OvikActions::ovikAction, which chooses the keyboard,
// logs and shows the message, or straight through a controller's actions.ovikPerform, which
// returns the message for comparison.
class OvikActionTest : public LightsFixture {
  protected:
    // The application object comes first because the HUD panel and the page windows are widgets,
    // and Qt needs a QApplication before any widget is made.
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
    }
    // A controller on a board with its own ids, its presence looked at.
    std::shared_ptr<Lights> board(const std::string& id, int64_t vid, int64_t pid,
                                  bool present = true,
                                  std::vector<std::shared_ptr<const HiveZone>> strips = {}) {
        // The base controller only lends its key layout. The id given here decides the settings
        // prefix: "dark" gives "lights.dark.", which is where the tests below look for stored
        // values.
        auto base = make(id + "-base", false);
        auto link = std::make_shared<RecordingLink>();
        links.push_back(link);
        // The link factory hands out the same recording link on each call, and presence is a copy
        // of the flag, so a board made absent stays absent for its whole life.
        auto b = std::make_shared<Board>(
            id, id, base->board->keys, vid, pid, -1, "lights." + id + ".", [link] { return link; },
            [present] { return present; });
        b->strips = std::move(strips);
        Lights::Env env;
        env.player = LightPlayer::Env{&clock, &activity, false};
        env.sleep = &sleep;
        // Delayed work is only collected with its delay in seconds. Nothing scheduled this way
        // runs unless a test calls it.
        env.later = [this](double s, std::function<void()> fn) { later.emplace_back(s, fn); };
        auto l = Lights::make(b, env);
        // This second owner keeps a controller alive after a test lets go of its own pointer, so a
        // test that wants it destroyed must also erase it from this list.
        made.push_back(l);
        settlePresence();
        return l;
    }
    // The HUD is one shared object, so a message stays readable here until another replaces it. A
    // test that expects no message must therefore put a known one up first.
    static const KMHUDInfo& shown() { return KMHUD::shared().info(); }
    // With a bar on show the marker text comes back, so a comparison fails with readable words
    // instead of the exception std::get would throw.
    static KMHUDInfo::Text shownText() {
        const auto* t = std::get_if<KMHUDInfo::Text>(&shown().body);
        return t != nullptr ? *t : KMHUDInfo::Text{"(a bar)", "", std::nullopt, {}};
    }
};

TEST_F(OvikActionTest, WithoutAPresentKeyboardOnlyTheNoticeShowsAndNothingIsLogged) {
    // The command below names exactly this board (ABCD:0001 is its two ids in hex), so a matching
    // profile is shown not to make up for a keyboard that is absent.
    board("gone", 0xABCD, 0x0001, false);
    testing_support::LogCapture log;
    OvikActions::ovikAction("brightUp", std::string("ABCD:0001"));
    EXPECT_EQ(shown(), KMHUDInfo::text("Ovik", "keyboard", "没有连着的灯效键盘"));
    EXPECT_TRUE(KMHUD::shared().panel()->isVisible());
    EXPECT_EQ(log.count("[改键]"), 0u) << log.text();
}

TEST_F(OvikActionTest, TheProfilesKeyboardThenTheActiveWindowThenAShownOneThenOneThatPlays) {
    auto absent = board("absent", 0x0AAA, 0x0001, false);
    auto first = board("first", 0x0AAA, 0x0002);
    auto second = board("second", 0x0AAA, 0x0003);
    auto third = board("third", 0x0AAA, 0x0004);
    const std::vector<std::shared_ptr<Lights>> present = LookSync::presentBoards();
    // The absent board is left out and the others keep the order they were made in, which is what
    // "the first present" relies on below.
    ASSERT_EQ(present, (std::vector<std::shared_ptr<Lights>>{first, second, third}));
    const auto openWindow = [](Lights& l) {
        l.opener.showPageInBackground(true);
        l.page->window()->show();
        return l.page->window();
    };
    // Kept outside the table because a later case checks that the third window is not the active
    // one, and the end of the test hides both.
    QWidget* firstWindow = nullptr;
    QWidget* thirdWindow = nullptr;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // The id of the keyboard in the key's profile: parts split at "@", the first non-empty one
        // being the two hex ids. So "@0AAA:0003@1" means 0AAA:0003, while "*" and the lower-case
        // "0aaa:0004" match no board and the choice falls through to the next rule.
        std::optional<std::string> profile;
        std::shared_ptr<Lights> want;
        std::string label;
    };
    // The cases build on each other and must stay in this order: second goes on playing from the
    // second case, third's window stays shown from the third, and first's window stays active from
    // the fourth. That is why the last two fallbacks end at first.
    const std::vector<Case> cases{
        {"nothing shown or playing: the first present", [] {}, std::nullopt, first,
         "当前在用的键盘"},
        {"one that plays", [&] { second->play(plainAmbient()); }, std::nullopt, second,
         "当前在用的键盘"},
        {"a shown window before one that plays", [&] { thirdWindow = openWindow(*third); },
         std::string("*"), third, "当前在用的键盘"},
        {"the active window before a shown one",
         [&] {
             firstWindow = openWindow(*first);
             QApplication::setActiveWindow(firstWindow);
             // An ASSERT inside a lambda leaves only the lambda. The test is marked as failed, but
             // the loop goes on to the check of the target.
             ASSERT_TRUE(firstWindow->isActiveWindow());
             ASSERT_FALSE(thirdWindow->isActiveWindow());
         },
         std::nullopt, first, "当前在用的键盘"},
        {"the profile's keyboard before the active window", [] {}, std::string("0AAA:0004@7"),
         third, "按键所在的键盘"},
        {"empty parts of the id are dropped", [] {}, std::string("@0AAA:0003@1"), second,
         "按键所在的键盘"},
        {"ids are upper case", [] {}, std::string("0aaa:0004"), first, "当前在用的键盘"},
        {"an absent profile keyboard falls back", [] {}, std::string("0AAA:0001"), first,
         "当前在用的键盘"},
    };
    for (const Case& c : cases) {
        c.arrange();
        const auto t = OvikActions::ovikTarget(c.profile, present);
        ASSERT_TRUE(t.has_value()) << c.name;
        EXPECT_EQ(t->page, c.want) << c.name;
        EXPECT_EQ(t->label, c.label) << c.name;
    }
    // With no board present there is no target at all, whatever the profile says.
    EXPECT_FALSE(OvikActions::ovikTarget(std::nullopt, {}).has_value());
    firstWindow->hide();
    thirdWindow->hide();
}

TEST_F(OvikActionTest, OneLogLineNamesTheCommandTheKeyboardAndWhyItWasChosen) {
    auto kb = board("cmdkb", 0x0BBB, 0x0001);
    testing_support::LogCapture log;
    OvikActions::ovikAction("toggleFlipH", std::string("0BBB:0001@3"));
    EXPECT_TRUE(kb->transform.flipH);
    // The whole line is matched with its line break, so nothing may follow the reason in brackets.
    // The next count looks for the tag alone and so catches a second line with other words.
    EXPECT_EQ(log.count("[改键] Ovik 功能 toggleFlipH → cmdkb(按键所在的键盘)\n"), 1u)
        << log.text();
    EXPECT_EQ(log.count("[改键]"), 1u) << log.text();
    EXPECT_EQ(shown(), KMHUDInfo::text(
                           "cmdkb", "arrow.left.and.right.righttriangle.left.righttriangle.right",
                           "水平翻转 · 开"));
}

TEST_F(OvikActionTest, BeforeTheFirstLookAtTheDevicesTheCommandWaitsForItWithoutBlocking) {
    auto kb = board("waitkb", 0x0CCC, 0x0001);
    // board() has already looked at the devices, so that knowledge is dropped again here. The
    // scanner set next only queues its work, which leaves the moment of the look to the test.
    LookSync::resetPresenceForTesting();
    std::vector<std::function<void()>> scans;
    LookSync::setPresenceScanner([&scans](std::function<void()> scan) { scans.push_back(scan); });
    ASSERT_FALSE(LookSync::presenceKnown());
    // A known message makes it visible that the waiting command has shown nothing yet.
    KMHUD::shared().show(KMHUDInfo::text("-", "keyboard", "before"));
    OvikActions::ovikAction("toggleReverse", std::nullopt);
    EXPECT_FALSE(kb->transform.reverse) << "nothing ran before the devices were looked at";
    EXPECT_EQ(shownText().big, "before");
    ASSERT_EQ(scans.size(), 1u);
    scans.front()();
    // Running the scan is not enough: its result and the waiting command arrive through the main
    // queue, which has to be drained before anything can be checked.
    platform::drainMainQueue();
    EXPECT_TRUE(kb->transform.reverse);
    EXPECT_EQ(shownText().big, "倒放 · 开");
}

// Commands act in the order their keys were typed, also when the first
// waits for a look at the devices that ends (with a second look to follow,
// since it was asked while the first was on its way) before the second
// command comes.
TEST_F(OvikActionTest, ACommandTypedWhileAnEarlierOneWaitsForTheDevicesActsAfterIt) {
    auto kb = board("orderkb", 0x0DDD, 0x0001);
    LookSync::resetPresenceForTesting();
    std::vector<std::function<void()>> scans;
    LookSync::setPresenceScanner([&scans](std::function<void()> scan) { scans.push_back(scan); });
    (void)LookSync::presentBoards(0);  // a look already on its way
    ASSERT_EQ(scans.size(), 1u);
    testing_support::LogCapture log;
    OvikActions::ovikAction("toggleFlipH", std::nullopt);
    // This look began before the command was typed, so its answer does not release the command. A
    // second scan is queued instead, and the command waits for that one.
    scans[0]();
    platform::drainMainQueue();
    ASSERT_EQ(scans.size(), 2u) << "the look asked for after the first";
    // One look has ended by now. A command that only asked whether the devices had been looked at
    // would run at once and overtake the first.
    OvikActions::ovikAction("toggleReverse", std::nullopt);
    EXPECT_FALSE(kb->transform.reverse) << "ran ahead of the command typed before it";
    // Each look answers; one asked for meanwhile follows.
    for (size_t i = 1; i < scans.size() && i < 8; ++i) {
        // The size is read again on each pass because a scan may queue another. The limit of 8
        // ends the loop if looks keep asking for more.
        scans[i]();
        platform::drainMainQueue();
    }
    EXPECT_TRUE(kb->transform.flipH);
    EXPECT_TRUE(kb->transform.reverse);
    const std::string text = log.text();
    const size_t first = text.find("[改键] Ovik 功能 toggleFlipH → orderkb");
    const size_t second = text.find("[改键] Ovik 功能 toggleReverse → orderkb");
    // Both positions are checked before they are compared: npos is the largest size_t, so a
    // missing second line would otherwise pass as coming later.
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second) << text;
    EXPECT_EQ(shownText().big, "倒放 · 开") << "the last command's message stays";
}

TEST_F(OvikActionTest, NextTransformWalksTheCycleAndAnOffCycleTransformGoesToOff) {
    auto kb = board("cyc", 0x0DDD, 0x0001);
    // The values are horizontal flip, vertical flip and reverse. Each entry is the state after one
    // more press, starting from no transform, so the fifth press is back at the start.
    const std::vector<std::pair<Transform, std::string>> walk{
        {{true, false, false}, "变换:水平翻转"},
        {{false, true, false}, "变换:垂直翻转"},
        {{true, true, false}, "变换:水平翻转 + 垂直翻转"},
        {{false, false, true}, "变换:倒放"},
        {{false, false, false}, "变换已关闭"},
    };
    for (const auto& [want, big] : walk) {
        const KMHUDInfo i = kb->actions.ovikPerform("nextTransform");
        EXPECT_EQ(kb->transform, want) << big;
        // The transform is also read back from the settings under the board's prefix, so each step
        // must be stored and not just applied.
        EXPECT_EQ(Transform::saved(kb->board->prefix), want) << big;
        EXPECT_EQ(i, KMHUDInfo::text("cyc", "arrow.triangle.2.circlepath", big));
    }
    // Vertical flip with reverse is not one of the cycle's states, so the next step has no place
    // to go on from and switches everything off.
    kb->setTransform({false, true, true});
    kb->actions.ovikPerform("nextTransform");
    EXPECT_EQ(kb->transform, Transform{});
    kb->setTransform({true, true, true});
    EXPECT_EQ(std::get<KMHUDInfo::Text>(kb->actions.ovikPerform("clearTransform").body).big,
              "变换已关闭");
    EXPECT_EQ(kb->transform, Transform{});
}

TEST_F(OvikActionTest, LightsOffTwiceBringsBackTheBrightnessAndLeavesTheStoredLookAlone) {
    auto kb = board("dark", 0x0EEE, 0x0001);
    kb->play(plainAmbient());
    (void)kb->looks.brightChanged(0.7);
    // The look's brightness is stored per effect, under a key made from the effect's name. The
    // fallback of -1 cannot be mistaken for a real brightness.
    const std::string lookKey = kb->looks.fxKey(plainAmbient().name) + "bright";
    ASSERT_DOUBLE_EQ(S().number(lookKey, -1), 0.7);
    EXPECT_EQ(kb->actions.ovikPerform("toggleLightsOff"),
              KMHUDInfo::text("dark", "lightbulb.slash", "已灭灯", "再按一次亮回来"));
    EXPECT_DOUBLE_EQ(kb->player->look().brightness(), 0.0);
    // The brightness to return to has its own key for the board. Lights off takes the player from
    // 0.7 to 0 and the second press reads 0.7 back, while the effect's stored look is never set to
    // 0.
    EXPECT_DOUBLE_EQ(S().number("lights.dark.kmLitBright", -1), 0.7);
    EXPECT_DOUBLE_EQ(S().number(lookKey, -1), 0.7) << "the stored look stays";
    EXPECT_EQ(kb->actions.ovikPerform("toggleLightsOff"),
              KMHUDInfo::text("dark", "lightbulb.fill", "已亮灯", "亮度 70%"));
    EXPECT_DOUBLE_EQ(kb->player->look().brightness(), 0.7);
}

TEST_F(OvikActionTest, RelightingWithNothingStoredTakesTheSliderAndAStrayStoredValueIsHeldInRange) {
    auto kb = board("relit", 0x0EEF, 0x0001);
    // Dark without a stored brightness: the slider's look, at least 5 %.
    S().set("lights.relit.bright", 0.02);
    // Fading to 0 directly darkens the board without the command, so no brightness to return to is
    // stored. The toggle sees a dark board and relights it, raising the slider's 0.02 to 0.05.
    kb->player->look().fadeBrightness(0);
    kb->actions.ovikPerform("toggleLightsOff");
    EXPECT_DOUBLE_EQ(kb->player->look().brightness(), 0.05);
    // A stored value from a hand-edited file goes no higher than the slider.
    kb->player->look().fadeBrightness(0);
    // 40.0 would be 4000 %. It is held at the slider's top of 2.0, and the message shows the held
    // value, 200 %.
    S().set("lights.relit.kmLitBright", 40.0);
    const KMHUDInfo i = kb->actions.ovikPerform("toggleLightsOff");
    EXPECT_DOUBLE_EQ(kb->player->look().brightness(), 2.0);
    EXPECT_EQ(std::get<KMHUDInfo::Text>(i.body).small, "亮度 200%");
}

TEST_F(OvikActionTest, AfterLightsOffTheBrightnessKeysStartFromTheSliderNotFromDark) {
    for (const char* id : {"brightDown", "brightUp"}) {
        // Each key gets a board with its own id, and so its own settings, which keeps the first
        // pass from changing where the second one starts.
        auto kb = board(std::string("dim") + id, 0x0EF0, 0x0001);
        kb->play(plainAmbient());
        ASSERT_EQ(kb->actions.ovikPerform("toggleLightsOff"),
                  KMHUDInfo::text(kb->board->id, "lightbulb.slash", "已灭灯", "再按一次亮回来"));
        // Nothing stored: the slider stands at its 100 %.
        const KMHUDInfo i = kb->actions.ovikPerform(id);
        const auto* bar = std::get_if<KMHUDInfo::Bar>(&i.body);
        ASSERT_NE(bar, nullptr) << id;
        const bool down = std::string(id) == "brightDown";
        // One press is a step of 0.05 from the slider's 1.0, giving 0.95 or 1.05. Counting from
        // the dark 0 would give 0.05 at most.
        EXPECT_EQ(bar->valueText, down ? "95%" : "105%") << id;
        EXPECT_DOUBLE_EQ(kb->player->look().brightness(), down ? 0.95 : 1.05) << id;
    }
}

TEST_F(OvikActionTest, ToggleOverlayTwiceRestoresTheSameOverlayAlsoAfterARestart) {
    auto kb = board("ov", 0x0F0F, 0x0001);
    ASSERT_GE(kb->overlays.size(), 3u);
    // The third overlay is used because the fallback is the first. Restoring the first would not
    // show whether the stored name was read.
    const std::string third = kb->overlays[2].name;
    kb->looks.overlayPopupChanged(third);
    EXPECT_EQ(kb->actions.ovikPerform("toggleOverlay"),
              KMHUDInfo::text("ov", "square.stack.3d.up.slash", "已关闭叠加"));
    EXPECT_FALSE(kb->player->state().currentOverlay().has_value());
    EXPECT_EQ(S().text("lights.ov.kmLastOverlay"), third);
    // A controller made afresh reads it from the settings.
    made.erase(std::ranges::find(made, kb));
    kb.reset();
    auto again = board("ov", 0x0F0F, 0x0001);
    EXPECT_EQ(again->actions.ovikPerform("toggleOverlay"),
              KMHUDInfo::text("ov", "square.stack.3d.up.fill", "已打开叠加", third));
    ASSERT_TRUE(again->player->state().currentOverlay().has_value());
    EXPECT_EQ(again->player->state().currentOverlay()->name, third);
    EXPECT_EQ(S().text("lights.ov.overlay"), third);
    // An unknown stored name turns the first overlay on.
    again->actions.ovikPerform("toggleOverlay");
    // Set after the overlay was switched off, because switching off writes the current overlay's
    // name to this same key.
    S().set("lights.ov.kmLastOverlay", std::string("no such overlay"));
    EXPECT_EQ(std::get<KMHUDInfo::Text>(again->actions.ovikPerform("toggleOverlay").body).small,
              again->overlays.front().name);
}

TEST_F(OvikActionTest, PauseWithNothingToGoOnWithSaysSoInsteadOfClaimingItPlays) {
    auto kb = board("fresh", 0x0B0B, 0x0001);
    // The board must have no last effect stored, otherwise the toggle would have something to
    // resume and the notice would not appear.
    ASSERT_FALSE(S().contains("lights.fresh.last"));
    EXPECT_EQ(kb->actions.ovikPerform("togglePause"),
              KMHUDInfo::text("fresh", "stop.fill", "没有可以继续的灯效", "先在灯效窗口里选一个"));
    EXPECT_FALSE(kb->player->state().playing());
    // With an effect to go on with it plays again.
    kb->play(plainAmbient());
    EXPECT_EQ(kb->actions.ovikPerform("togglePause"),
              KMHUDInfo::text("fresh", "stop.fill", "已停止灯效", "键盘回到自带灯效"));
    EXPECT_EQ(kb->actions.ovikPerform("togglePause"),
              KMHUDInfo::text("fresh", "play.fill", "已继续灯效", plainAmbient().name));
    EXPECT_TRUE(kb->player->state().playing());
}

TEST_F(OvikActionTest, StripCommandsSwitchTheBoardsZonesOrSayWhatIsMissing) {
    auto zone = [](const std::string& id) {
        auto z = std::make_shared<HiveZone>();
        z->id = id;
        z->name = id;
        return std::shared_ptr<const HiveZone>(z);
    };
    auto plain = board("plain", 0x0A0A, 0x0001);
    auto strip = board("strip", 0x0A0A, 0x0002, true, {zone("side")});
    const auto big = [](const KMHUDInfo& i) { return std::get<KMHUDInfo::Text>(i.body).big; };
    EXPECT_EQ(big(plain->actions.ovikPerform("toggleKeyLeds")), "这块键盘没有分区灯光");
    EXPECT_EQ(big(plain->actions.ovikPerform("toggleRearLeds")), "这块键盘没有灯箱");
    EXPECT_EQ(big(strip->actions.ovikPerform("toggleRearLeds")), "这块键盘没有灯箱");

    // The starting state is read and not assumed, and the expected message is chosen from it, so
    // the check holds for either default.
    const bool keysBefore = HiveStrip::keysOn(strip->board->prefix);
    const KMHUDInfo keys = strip->actions.ovikPerform("toggleKeyLeds");
    EXPECT_NE(HiveStrip::keysOn(strip->board->prefix), keysBefore);
    EXPECT_EQ(keys, keysBefore ? KMHUDInfo::text("strip", "lightbulb.slash", "轴灯 已关",
                                                 "灯箱 / 灯带照常,再按一次亮回来")
                               : KMHUDInfo::text("strip", "lightbulb.fill", "轴灯 已开"));

    // Only the mode of the stored configuration is changed. Setting a definite mode lets the test
    // tell a remembered mode from one picked afresh when the strip comes back on.
    HiveStrip::Cfg c = HiveStrip::cfg(strip->board->prefix, "side");
    c.mode = HiveStrip::Mode::breathe;
    HiveStrip::set(strip->board->prefix, "side", c);
    EXPECT_EQ(strip->actions.ovikPerform("toggleSideLeds"),
              KMHUDInfo::text("strip", "lightbulb.slash", "灯带 已关", "再按一次亮回来"));
    EXPECT_EQ(HiveStrip::cfg(strip->board->prefix, "side").mode, HiveStrip::Mode::off);
    EXPECT_EQ(strip->actions.ovikPerform("toggleSideLeds"),
              KMHUDInfo::text("strip", "lightbulb.fill", "灯带 已开",
                              HiveStrip::modeTitle(HiveStrip::Mode::breathe)));
    EXPECT_EQ(HiveStrip::cfg(strip->board->prefix, "side").mode, HiveStrip::Mode::breathe);
}

}  // namespace
}  // namespace ovik::lightstest
