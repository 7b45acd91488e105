// Every lighting command a remapped key can fire, on a simulated K99, along
// the program's own road: the key's action as the remapping's performer
// runs it, the hook the application sets at launch, the keyboard's lights
// page and player, and the message the on-screen HUD shows.
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "app/app.h"
#include "app/board_list.h"
#include "devtools/sim_mode.h"
#include "app_test_support.h"
#include "log/lights_log.h"
#include "effects/custom_colors.h"
#include "keymap/km_ovik.h"
#include "keymap/km_performer.h"
#include "lights/hud/km_hud.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_list.h"
#include "media/game_link.h"
#include "platform/hid/hid_service.h"
#include "platform/threads/main_queue.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

using testing_support::ShellRig;

// Lookup is by the exact name in the effect catalogue. A missing name is recorded as a failure
// without ending the test, because the fatal ASSERT macros cannot be used in a function that
// returns a value; the caller then goes on with a default-built effect, so further failures after
// "no effect" are likely just its echo.
ReactiveEffect named(const std::string& name) {
    for (const ReactiveEffect& e : LightsCatalog::allReactives()) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << "no effect " << name;
    return {};
}

// Drives one simulated keyboard through the real performer, hook and player, so that a test can
// press a key and then look at the HUD, the settings, the player or the log. The constructor
// prepares what the application reads at launch, SetUp launches it, and TearDown drops the
// keyboard and then the application while the rig and the simulated HID service still exist. The
// performer, the HUD and the settings are shared by the whole process, so tests reach them
// directly and not through a member.
class OvikCommands : public testing::Test {
  protected:
    // The member initializers have already run here, so rig.dir can be used, while app is still
    // null. The memory settings and the log path must be in place before SetUp launches the
    // application, or it would work with the settings and log that were set before.
    OvikCommands() {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        LightsLog::setPathForTesting(rig.dir / "lights.log");
    }
    // Runs after TearDown, when the application is already gone, and before the members are
    // destroyed: the log path stops pointing into rig.dir while rig still exists.
    ~OvikCommands() override {
        ShellRig::endOneBoard();
        LightsLog::setPathForTesting({});
    }
    void SetUp() override {
        // The call fills app and hands back the keyboard it started with. A failed ASSERT here
        // ends SetUp and keeps the test body from running, but TearDown still runs, which is why
        // that one checks kb for null.
        kb = rig.startWithOneBoard(app, "k99");
        ASSERT_NE(kb, nullptr);
        // The shared list of present keyboards must hold this one and no other, so that no
        // keyboard left by another test can receive a command.
        ASSERT_EQ(LookSync::presentBoards(), std::vector<std::shared_ptr<Lights>>{kb});
        B = kb->board->title;
        char id[16];
        // Builds the profile key from vendor and product id as four upper-case hex digits each:
        // ids 0x12AB and 0x00CD would give "12AB:00CD", and with the suffix "12AB:00CD@1". Those
        // nine characters and the closing null fit the 16 bytes.
        std::snprintf(id, sizeof id, "%04X:%04X", unsigned(kb->board->vid),
                      unsigned(kb->board->pid));
        profile = std::string(id) + "@1";
    }
    void TearDown() override {
        // A test may have opened the lights window, so it is hidden while its page is still
        // reachable through kb. The fixture then gives up its own share of the keyboard before the
        // application is destroyed, so that it does not keep the keyboard alive past its owner.
        if (kb && kb->page && kb->page->window()) kb->page->window()->hide();
        kb.reset();
        app.reset();
    }

    // A key whose action is the command goes down, as the remapping's tap
    // hands it to the performer; its work reaches the main thread.
    void press(const std::string& id) {
        // Only the type and the command id are filled in. The profile passed along with the action
        // is what ties the key to this keyboard; the log shows it again as the configuration.
        KMAction a;
        a.type = "ovik";
        a.action = id;
        KMPerformer::shared().perform(a, true, 0, profile);
        // A key-up does nothing.
        KMPerformer::shared().perform(a, false, 0, profile);
        // The performer leaves the command's work on the main queue, so without this the caller
        // would still see the state from before the press. Draining after the key-up also runs
        // whatever that one might have queued, so nothing leaks into the next press.
        platform::drainMainQueue();
    }
    std::string log() {
        // Flushed first, since lines not yet written to disk would be missing from the file. If
        // the file cannot be opened the result is an empty string, which a search for an absent
        // text would pass; a test should also look for a line that must be there.
        LightsLog::flush();
        std::ifstream in(rig.dir / "lights.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static platform::Settings& S() { return platform::settings(); }
    std::optional<std::string> playing() const {
        // A stopped player gives no value even if it still remembers a name, so comparing the
        // result with an effect name checks both that something plays and that it is the right
        // one.
        if (!kb->player->state().playing()) return std::nullopt;
        return kb->player->state().currentName();
    }

    // Has to stay above sim, whose initializer uses rig.dir. Members are destroyed in reverse
    // order, so the directory's owner also goes last.
    ShellRig rig;
    platform::ScopedHidService sim{SimMode({"k99"}, rig.dir / "sim.json").hid()};
    std::unique_ptr<App> app;
    std::shared_ptr<Lights> kb;
    std::string B;
    std::string profile;
};

// What the HUD shows now is `want`; a bar's level within rounding.
void expectShown(const KMHUDInfo& want) {
    const KMHUDInfo& got = KMHUD::shared().info();
    EXPECT_EQ(got.title, want.title);
    const auto* gb = std::get_if<KMHUDInfo::Bar>(&got.body);
    const auto* wb = std::get_if<KMHUDInfo::Bar>(&want.body);
    // Two texts, or a bar against a text, are compared whole; a mismatch of kinds therefore fails
    // here and the bar fields below are never read through a null pointer.
    if (gb == nullptr || wb == nullptr) {
        EXPECT_EQ(got, want);
        return;
    }
    // Levels are computed in floating point and the table's are rounded decimals. The speed bar,
    // for example, fits a scale from 0.25 to 3: 0.9× gives (0.9 − 0.25) / 2.75 = 0.23636…, which
    // the table writes with fifteen digits.
    EXPECT_NEAR(gb->value, wb->value, 1e-9);
    EXPECT_EQ(gb->left, wb->left);
    EXPECT_EQ(gb->right, wb->right);
    EXPECT_EQ(gb->ticks, wb->ticks);
    EXPECT_EQ(gb->valueText, wb->valueText);
}

// The key-press overlay effects the page offers, in menu order.
std::vector<std::string> overlayNames(const Lights& l) {
    // The order matters: the tests take the position shown in the HUD, such as "2 / n", from the
    // index in this list.
    std::vector<std::string> out;
    for (const auto& e : l.overlays) out.push_back(e.name);
    return out;
}

// The cases form one continuous story on one keyboard: a case with an empty arrange step starts
// from what the one before it left, as "unfreeze" does after "freeze". Moving, removing or
// inserting a case can therefore break those after it.
TEST_F(OvikCommands, EachOfTheThirtyTwoCommandsChangesTheBoardAndSaysSoInTheHud) {
    const std::string plainA = "星空", plainB = "海浪", plainC = "极光";
    const std::vector<std::string> ov = overlayNames(*kb);
    // The cases index ov[0], ov[1] and ov.back(). With at least three overlays these are three
    // different ones, so stepping forward to the second cannot be mistaken for wrapping back to
    // the last. The check is fatal because a shorter list would be read out of bounds.
    ASSERT_GE(ov.size(), 3u);
    // One press of a key: arrange runs before it, check after it, and want is the message expected
    // in between. A default-built want means that the message cannot be written down beforehand,
    // and check looks at the parts that are known.
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string id;
        KMHUDInfo want;
        std::function<void()> check;
    };
    // For messages titled with the keyboard's name alone. Those with a position or a level in the
    // title, such as "收藏 1 / 3 · …", are built in full in the table.
    const auto T = [this](std::string symbol, std::string big,
                          std::optional<std::string> small = std::nullopt) {
        return KMHUDInfo::text(B, std::move(symbol), std::move(big), std::move(small));
    };
    // Does nothing if the player is already stopped, so a case can begin with it whatever the one
    // before left playing.
    const auto stopAll = [this] {
        if (kb->player->state().playing()) kb->stop();
    };
    // Writes the stored list directly, without going through the page, so the commands have to
    // read the setting at the time of the press to see it.
    const auto favs = [](std::vector<std::string> keys) {
        page::writeStrings("lights.favorites", keys);
    };
    // The expected messages are built here, all at once before the first press, while the arrange
    // and check functions run later and see the state of their turn. They capture the locals above
    // by reference, so the table must not outlive this test.
    const std::vector<Case> cases{
        // --- favourites and recents
        {"with the playing effect not a favourite, next plays the first favourite",
         [&] {
             // The effect played next is not in this list, so there is no position to step from
             // and the command enters at the first entry, shown as 1 / 3.
             favs({plainA, plainB, plainC});
             kb->play(named("环绕·光谱"));
         },
         "nextFavorite", KMHUDInfo::text("收藏 1 / 3 · " + B, "star.fill", plainA),
         [&] {
             EXPECT_EQ(playing(), plainA);
             // A command that plays an effect also puts it at the front of the recents. Later
             // cases that depend on the recents therefore write that list anew.
             EXPECT_EQ(page::readStrings("lights.recent").front(), plainA);
         }},
        {"next from the first favourite", [] {}, "nextFavorite",
         KMHUDInfo::text("收藏 2 / 3 · " + B, "star.fill", plainB),
         [&] { EXPECT_EQ(playing(), plainB); }},
        {"prev from the first favourite wraps to the last", [&] { kb->play(named(plainA)); },
         "prevFavorite", KMHUDInfo::text("收藏 3 / 3 · " + B, "star.fill", plainC),
         [&] { EXPECT_EQ(playing(), plainC); }},
        {"without favourites the recents, each once",
         [&] {
             // The favourites must be empty for the recents to be used. The stored list B, A, B
             // counts as B, A, hence 1 / 2, and with nothing playing the step starts at its first
             // entry.
             favs({});
             page::writeStrings("lights.recent", {plainB, plainA, plainB});
             stopAll();
         },
         "nextFavorite", KMHUDInfo::text("最近 1 / 2 · " + B, "clock", plainB),
         [&] { EXPECT_EQ(playing(), plainB); }},
        {"without favourites or recents nothing plays",
         [&] {
             // The favourites are still empty from the case before, but playing from the recents
             // has filled that list, so it is cleared again to leave nothing to choose from.
             page::writeStrings("lights.recent", {});
             stopAll();
         },
         "prevFavorite", T("star", "还没有收藏的灯效", "点灯效右边的 ☆ 收藏"),
         [&] { EXPECT_FALSE(kb->player->state().playing()); }},
        // --- the effect list
        {"next effect", [&] { kb->play(named(plainA)); }, "nextEffect", KMHUDInfo{},
         [&] {
             // Which effect follows depends on the catalogue, so no name is fixed here. If the HUD
             // showed a bar, std::get would throw and the test would fail.
             const auto& t = std::get<KMHUDInfo::Text>(KMHUD::shared().info().body);
             EXPECT_EQ(t.symbol, "sparkles");
             EXPECT_NE(playing(), plainA);
             EXPECT_EQ(playing(), t.big) << "the HUD names what plays now";
         }},
        {"prev effect goes back", [] {}, "prevEffect", KMHUDInfo{},
         [&] { EXPECT_EQ(playing(), plainA); }},
        {"a random effect", [] {}, "randomEffect", KMHUDInfo{},
         [&] {
             // Only the symbol and both ends of the title are known beforehand; the position
             // between them changes with the draw. The draw is not required to differ from what
             // played before.
             const KMHUDInfo& i = KMHUD::shared().info();
             const auto& t = std::get<KMHUDInfo::Text>(i.body);
             EXPECT_EQ(t.symbol, "shuffle");
             EXPECT_TRUE(i.title.starts_with("随机 ")) << i.title;
             EXPECT_TRUE(i.title.ends_with(" · " + B)) << i.title;
             EXPECT_TRUE(kb->player->state().playing());
         }},
        // --- playback
        {"pause stops what plays", [&] { kb->play(named(plainA)); }, "togglePause",
         T("stop.fill", "已停止灯效", "键盘回到自带灯效"),
         [&] {
             EXPECT_FALSE(kb->player->state().playing());
             // Read with false as the fallback, so a setting that was never written fails the
             // check too. The next case relies on the stop being one that can be resumed.
             EXPECT_TRUE(S().boolean("lights.stopped", false));
         }},
        {"pause again goes on with the last effect", [] {}, "togglePause",
         T("play.fill", "已继续灯效", plainA), [&] { EXPECT_EQ(playing(), plainA); }},
        {"freeze", [] {}, "toggleFreeze", T("pause.fill", "已暂停", "画面定格,再按一次接着播"),
         [&] { EXPECT_TRUE(kb->player->state().frozen()); }},
        {"unfreeze", [] {}, "toggleFreeze", T("play.fill", "继续", plainA),
         [&] { EXPECT_FALSE(kb->player->state().frozen()); }},
        {"freeze while stopped", stopAll, "toggleFreeze", T("pause.fill", "灯效没在播放"),
         [&] { EXPECT_FALSE(kb->player->state().frozen()); }},
        {"favour the playing effect",
         [&] {
             // Emptied so that the press adds the effect; on one already in the list the same
             // command removes it, as the next case shows.
             favs({});
             kb->play(named(plainB));
         },
         "toggleFavorite", T("star.fill", "已收藏", plainB),
         [&] {
             EXPECT_EQ(page::readStrings("lights.favorites"), std::vector<std::string>{plainB});
         }},
        {"and again", [] {}, "toggleFavorite", T("star", "已取消收藏", plainB),
         [&] { EXPECT_TRUE(page::readStrings("lights.favorites").empty()); }},
        {"favour while stopped", stopAll, "toggleFavorite", T("star", "灯效没在播放"),
         [&] { EXPECT_TRUE(page::readStrings("lights.favorites").empty()); }},
        // --- levels
        {"brighter",
         [&] {
             // The bar spans 0 to 2.0: one step up from 1.0 gives 1.05, shown as 1.05 / 2 = 0.525
             // with the text 105%.
             kb->play(named(plainA));
             (void)kb->looks.brightChanged(1.0);
         },
         "brightUp", KMHUDInfo::bar("亮度 · " + B, 0.525, "sun.min", "sun.max", 20, "105%"),
         [&] { EXPECT_DOUBLE_EQ(kb->player->look().brightness(), 1.05); }},
        {"brighter at the top stays there", [&] { (void)kb->looks.brightChanged(2.0); }, "brightUp",
         KMHUDInfo::bar("亮度 · " + B, 1.0, "sun.min", "sun.max", 20, "200%"),
         [&] { EXPECT_DOUBLE_EQ(kb->player->look().brightness(), 2.0); }},
        {"darker at the bottom stays there", [&] { (void)kb->looks.brightChanged(0.05); },
         "brightDown", KMHUDInfo::bar("亮度 · " + B, 0.025, "sun.min", "sun.max", 20, "5%"),
         [&] { EXPECT_DOUBLE_EQ(kb->player->look().brightness(), 0.05); }},
        {"more saturation", [&] { (void)kb->looks.satChanged(0.5); }, "satUp",
         KMHUDInfo::bar("饱和度 · " + B, 0.55, "drop", "drop.fill", 20, "55%"),
         [&] { EXPECT_DOUBLE_EQ(*kb->player->look().satOverride(), 0.55); }},
        {"less saturation at none", [&] { (void)kb->looks.satChanged(0.0); }, "satDown",
         KMHUDInfo::bar("饱和度 · " + B, 0.0, "drop", "drop.fill", 20, "0%"),
         [&] { EXPECT_DOUBLE_EQ(*kb->player->look().satOverride(), 0.0); }},
        {"slower", [&] { (void)kb->looks.speedChanged(1.0); }, "speedDown",
         KMHUDInfo::bar("速度 · " + B, 0.236363636363636, "tortoise", "hare", 20, "0.9×"),
         [&] { EXPECT_DOUBLE_EQ(kb->player->state().speed(), 0.9); }},
        {"faster at the top stays there", [&] { (void)kb->looks.speedChanged(3.0); }, "speedUp",
         KMHUDInfo::bar("速度 · " + B, 1.0, "tortoise", "hare", 20, "3×"),
         [&] { EXPECT_DOUBLE_EQ(kb->player->state().speed(), 3.0); }},
        {"speed of a music effect", [&] { kb->play(named("频谱柱·光谱")); }, "speedUp",
         T("tortoise", "这个灯效没有速度"), [] {}},
        {"speed while stopped", stopAll, "speedDown", T("tortoise", "灯效没在播放"), [] {}},
        {"lights off",
         [&] {
             // Brightness is set to 0.8 and not left at 1.0, so that the next case can tell a
             // restored level from a plain return to full.
             kb->play(named(plainA));
             (void)kb->looks.brightChanged(0.8);
         },
         "toggleLightsOff", T("lightbulb.slash", "已灭灯", "再按一次亮回来"),
         [&] {
             // Off means brightness zero, with the level to return to kept in its own setting. The
             // fallback of -1 can never match 0.8, so a missing setting is noticed.
             EXPECT_DOUBLE_EQ(kb->player->look().brightness(), 0.0);
             EXPECT_DOUBLE_EQ(S().number("lights.kmLitBright", -1), 0.8);
         }},
        {"lights on again", [] {}, "toggleLightsOff", T("lightbulb.fill", "已亮灯", "亮度 80%"),
         [&] { EXPECT_DOUBLE_EQ(kb->player->look().brightness(), 0.8); }},
        // --- palettes
        {"a custom colour off the presets goes to the first",
         [&] {
             // The colour #123456 is not one of the ten presets, so stepping forward enters at 1 /
             // 10. The case after it steps back from there and wraps to 10 / 10.
             setCustomColor("纯色", Rgb{0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0});
             kb->play(named("纯色"));
         },
         "nextPalette", KMHUDInfo::text("配色 1 / 10 · " + B, "paintpalette.fill", "红", "纯色"),
         [] { EXPECT_EQ(customHex("纯色"), "#FF1030"); }},
        {"and back from it to the last", [] {}, "prevPalette",
         KMHUDInfo::text("配色 10 / 10 · " + B, "paintpalette.fill", "白", "纯色"),
         [] { EXPECT_EQ(customHex("纯色"), "#FFFFFF"); }},
        {"a family steps to its next variant", [&] { kb->play(named("环绕·光谱")); }, "nextPalette",
         KMHUDInfo{},
         [&] {
             // For an effect with named variants the command switches to another effect instead of
             // changing a colour. The total after "2 / " is left open, so new variants behind the
             // second do not break the case.
             EXPECT_EQ(playing(), "环绕·彩虹");
             const KMHUDInfo& i = KMHUD::shared().info();
             EXPECT_TRUE(i.title.starts_with("配色 2 / ")) << i.title;
             EXPECT_EQ(std::get<KMHUDInfo::Text>(i.body).big, "彩虹");
             EXPECT_EQ(std::get<KMHUDInfo::Text>(i.body).small, "环绕流光");
         }},
        {"an effect without colours to step", [&] { kb->play(named(plainA)); }, "prevPalette",
         T("paintpalette", "这个灯效没有配色可换"), [&] { EXPECT_EQ(playing(), plainA); }},
        // --- light-strip zones: the K99 has none
        {"key lights", [] {}, "toggleKeyLeds", T("questionmark", "这块键盘没有分区灯光"), [] {}},
        {"the rear zone", [] {}, "toggleRearLeds", T("questionmark", "这块键盘没有灯箱"), [] {}},
        {"the side zone", [] {}, "toggleSideLeds", T("questionmark", "这块键盘没有灯带"), [] {}},
        // --- transforms
        {"mirror left and right", [&] { kb->setTransform({}); }, "toggleFlipH",
         T("arrow.left.and.right.righttriangle.left.righttriangle.right", "水平翻转 · 开"),
         [&] { EXPECT_TRUE(S().boolean("lights.flipH", false)); }},
        {"mirror up and down", [] {}, "toggleFlipV",
         T("arrow.up.and.down.righttriangle.up.righttriangle.down", "垂直翻转 · 开"),
         [&] { EXPECT_TRUE(S().boolean("lights.flipV", false)); }},
        {"backwards", [] {}, "toggleReverse", T("backward.fill", "倒放 · 开"),
         [&] { EXPECT_TRUE(S().boolean("lights.reverse", false)); }},
        {"all three off", [] {}, "clearTransform", T("arrow.triangle.2.circlepath", "变换已关闭"),
         [&] { EXPECT_EQ(Transform::saved("lights."), Transform{}); }},
        {"the next transform of the cycle", [] {}, "nextTransform",
         T("arrow.triangle.2.circlepath", "变换:水平翻转"),
         [&] {
             // The cycle starts from no transform, which the case before set up, and its first
             // stop is the horizontal flip alone, the first of the three flags.
             EXPECT_EQ(kb->transform, (Transform{true, false, false}));
         }},
        // --- the key-press overlay
        {"overlay on: the first one", [&] { kb->looks.overlayPopupChanged(std::nullopt); },
         "toggleOverlay", T("square.stack.3d.up.fill", "已打开叠加", ov[0]),
         [&] { EXPECT_EQ(S().text("lights.overlay"), ov[0]); }},
        {"the next overlay", [] {}, "nextOverlay",
         KMHUDInfo::text("叠加 2 / " + std::to_string(ov.size()) + " · " + B,
                         "square.stack.3d.up.fill", ov[1]),
         [&] { EXPECT_EQ(kb->player->state().currentOverlay()->name, ov[1]); }},
        {"the previous overlay from none is the last",
         [&] { kb->looks.overlayPopupChanged(std::nullopt); }, "prevOverlay",
         KMHUDInfo::text(
             "叠加 " + std::to_string(ov.size()) + " / " + std::to_string(ov.size()) + " · " + B,
             "square.stack.3d.up.fill", ov.back()),
         [&] { EXPECT_EQ(kb->player->state().currentOverlay()->name, ov.back()); }},
        {"overlay off", [] {}, "toggleOverlay", T("square.stack.3d.up.slash", "已关闭叠加"),
         [&] {
             // Switching off clears the overlay in the player but keeps its name in a setting of
             // its own; here that is the last overlay, chosen by the case before.
             EXPECT_FALSE(kb->player->state().currentOverlay().has_value());
             EXPECT_EQ(S().text("lights.kmLastOverlay"), ov.back());
         }},
        {"overlay only", [&] { kb->looks.overlayPopupChanged(ov[1]); }, "toggleOverlayOnly",
         T("square.stack.3d.up", "只看叠加 · 开", ov[1]),
         [&] { EXPECT_TRUE(kb->player->state().overlayOnly()); }},
        {"overlay only off", [] {}, "toggleOverlayOnly", T("square.stack.3d.up", "只看叠加 · 关"),
         [&] { EXPECT_FALSE(kb->player->state().overlayOnly()); }},
        // --- music, game, the window
        {"the music switch on", [&] { S().set("lights.autoMusic", false); }, "toggleMusic",
         T("music.note", "放音乐自动切换 · 开", "放音乐时自动切到律动灯效"),
         [&] { EXPECT_TRUE(kb->autoMusic.autoMusicOn()); }},
        {"and off", [] {}, "toggleMusic",
         T("music.note", "放音乐自动切换 · 关", "放音乐时自动切到律动灯效"),
         [&] { EXPECT_FALSE(S().boolean("lights.autoMusic", true)); }},
        {"the game layer on", [] { GameLink::setOn(false); }, "toggleGame",
         T("gamecontroller.fill", "游戏联动 · 开"), [] { EXPECT_TRUE(GameLink::on()); }},
        {"the game layer off", [] {}, "toggleGame", T("gamecontroller.fill", "游戏联动 · 关"),
         [] { EXPECT_FALSE(GameLink::on()); }},
        {"the lights window", [] {}, "openLights", T("macwindow", "打开灯效窗口"),
         [&] {
             // A failed ASSERT leaves only this small function, not the test, but that is enough
             // to keep the next line from using a null page or window.
             ASSERT_TRUE(kb->page && kb->page->window());
             EXPECT_TRUE(kb->page->window()->isVisible());
         }},
        {"a command this program does not know", [] {}, "noSuchCommand",
         T("questionmark", "noSuchCommand"), [] {}},
    };
    // Collects the ids fired, to be held against the catalogue after the loop: a command added
    // there without a case here makes the test fail.
    std::set<std::string> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The marker goes up after arrange, so it also covers any message the preparation caused.
        // It contains the case's name, and if it is still there after the press, the command
        // showed nothing.
        KMHUD::shared().show(KMHUDInfo::text("-", "keyboard", "before " + c.name));
        press(c.id);
        if (!(c.want == KMHUDInfo{})) expectShown(c.want);
        // The pointer is null when the HUD shows a bar, which already proves that the marker was
        // replaced.
        const auto* t = std::get_if<KMHUDInfo::Text>(&KMHUD::shared().info().body);
        EXPECT_FALSE(t && t->big == "before " + c.name) << "the command showed nothing";
        EXPECT_TRUE(KMHUD::shared().panel()->isVisible());
        // Has to run before the next round puts up its marker, since several checks read the
        // message still in the HUD.
        c.check();
        ids.insert(c.id);
    }
    // Every command of the catalogue was fired, and none answered that it
    // is not built.
    for (const auto& row : KMOvik::list()) EXPECT_TRUE(ids.count(row.id)) << row.id;
    // Read once after all presses, so the search for the "not built" text covers each command
    // fired above. The two lines looked for next show the same press twice: with the profile it
    // came from, and with the keyboard it was sent to.
    const std::string text = log();
    EXPECT_EQ(text.find("还没做好"), std::string::npos);
    EXPECT_NE(text.find("[改键] Ovik 功能 toggleFlipH(配置 " + profile + ")"), std::string::npos);
    EXPECT_NE(text.find("[改键] Ovik 功能 toggleFlipH → " + B + "(按键所在的键盘)"),
              std::string::npos);
}

// Every command the key map offers, fired by a key as a remapped key fires
// it, is carried out by the page: none falls through to the line for an id
// this program does not know, and each says something in the HUD.
TEST_F(OvikCommands, EveryCommandTheKeyMapOffersIsCarriedOut) {
    // The list can depend on the keyboard model, so one is asked for that gets the full list; the
    // equal sizes make sure that the loop leaves nothing out. The keys are still pressed on the
    // simulated K99.
    const std::vector<KMOvik::Row> offered = KMOvik::list(std::string("made68v2"));
    ASSERT_EQ(offered.size(), KMOvik::list().size()) << "a board offered every command";
    // Nothing is arranged between presses, so each command meets whatever the earlier ones left.
    // The loop therefore checks only what holds in any state, not the exact message.
    for (const KMOvik::Row& row : offered) {
        SCOPED_TRACE(row.id);
        KMHUD::shared().show(KMHUDInfo::text("-", "keyboard", "before " + row.id));
        press(row.id);
        const KMHUDInfo& got = KMHUD::shared().info();
        // Only the end is compared, because level and position messages put their own words before
        // the name, as in "亮度 · …".
        EXPECT_TRUE(got.title.ends_with(B)) << "the HUD names the keyboard: " << got.title;
        const auto* t = std::get_if<KMHUDInfo::Text>(&got.body);
        if (t != nullptr) {
            // An unknown command is answered with its own id as the large text, as the
            // noSuchCommand case shows, so an offered id appearing there means that the page has
            // no branch for it.
            EXPECT_NE(t->big, row.id) << "answered as an unknown id";
        }
        EXPECT_FALSE(t && t->big == "before " + row.id) << "the command showed nothing";
    }
}

// A toggle macro's start and end show in the same HUD, through the note
// hook the application sets at launch.
TEST_F(OvikCommands, AToggleMacroSaysWhenItLoopsAndWhenItStopped) {
    KMStep step;
    step.usage = 0x04;
    KMAction a;
    a.type = "macro";
    a.macroId = "m-hud";
    a.steps = std::vector<KMStep>{step};
    a.interval = 10;
    // In this mode a press starts a loop that the release does not end; it runs until the next
    // press. No count is given.
    a.repeat = KMRepeat{"toggle", std::nullopt};
    KMPerformer& performer = KMPerformer::shared();
    performer.perform(a, true, 0, profile);
    performer.perform(a, false, 0, profile);
    // The start note reaches the HUD through the main queue. It is checked after the release,
    // which shows that letting go of the key did not stop the loop.
    platform::drainMainQueue();
    expectShown(KMHUDInfo::text("宏", "repeat", "宏 循环中 · 再按一次停止"));
    EXPECT_TRUE(KMHUD::shared().panel()->isVisible());
    performer.perform(a, true, 0, profile);  // the second press stops it
    performer.perform(a, false, 0, profile);
    // Waits for the performer first and the main queue second: the note about the end comes from
    // the performer's side, so in the other order it could still be on its way when the HUD is
    // read.
    performer.drain();
    platform::drainMainQueue();
    expectShown(KMHUDInfo::text("宏", "stop.fill", "宏 已停止"));
    // The performer is shared by the whole process, so a macro still looping here would run on
    // into the tests that follow.
    EXPECT_FALSE(performer.player().macroBusy());
}

}  // namespace
}  // namespace ovik
