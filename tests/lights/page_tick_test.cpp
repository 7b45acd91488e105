// The texts the page's refresh puts into its chips and buttons.
#include "lights/page_tick.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ovik::page {
namespace {

TEST(PageTick, TheIdleChipNamesWholeMinutesOrNever) {
    struct Case {
        double minutes;
        const char* text;
        const char* more;
        bool live;
    };
    // Zero, negative and NaN minutes all have to read as never. NaN compares false with every
    // number, so a check written only as "minutes <= 0" would let it through to the text that
    // counts minutes.
    const Case cases[] = {
        {0, "从不", "", false},
        {-3, "从不", "", false},
        {std::numeric_limits<double>::quiet_NaN(), "从不", "", false},
        {2, "2 分钟", "休眠 2分", true},
        {7.9, "7 分钟", "休眠 7分", true},  // the fraction is dropped
    };
    for (const Case& c : cases) {
        const IdleChip chip = idleChip(c.minutes);
        EXPECT_EQ(chip.text, c.text) << c.minutes;
        EXPECT_EQ(chip.moreValue, c.more) << c.minutes;
        EXPECT_EQ(chip.live, c.live) << c.minutes;
        EXPECT_EQ(chip.muted, !c.live) << c.minutes;
        // The longer tip is the chip's own tip behind a fixed prefix, so the two have to change
        // together.
        EXPECT_EQ(chip.moreTip, "更多 · " + chip.tip);
    }
    EXPECT_EQ(idleChip(0).tip, "闲置休眠:一直亮着，不会自动暂停");
    // The tip drops the fraction as the chip's text does: 7.9 reads 7 in both.
    EXPECT_EQ(idleChip(7.9).tip, "闲置休眠:键盘闲着 7 分钟就停发，让它休眠省电");
}

TEST(PageTick, ChipTipsTellTheAutomaticSwitchAndTheOverlay) {
    EXPECT_EQ(musicChipTip(true, std::string("频谱柱"), "2 秒"),
              "放音乐自动切换:放歌时切到频谱柱 · 停 2 秒切回");
    // With no effect name the tip falls back to the general words 音乐律动 and still gives the delay.
    EXPECT_EQ(musicChipTip(true, std::nullopt, "1 分钟"),
              "放音乐自动切换:放歌时切到音乐律动 · 停 1 分钟切回");
    // While the switch is off, the name and the delay passed in are left out of the tip.
    EXPECT_EQ(musicChipTip(false, std::string("频谱柱"), "2 秒"),
              "放音乐自动切换:关着,放歌时可以自动切到音乐灯效");
    EXPECT_EQ(overlayChipTip(std::string("涟漪")), "按键叠加:涟漪");
    EXPECT_EQ(overlayChipTip(std::nullopt), "按键叠加:关着,敲键时可以在灯效上叠一层反应");
    // The first argument picks the wording: true gives the stop text and ignores the name, false
    // names what would resume, and with nothing to resume the tip is empty.
    EXPECT_EQ(stopTip(true, std::string("极光")), "停止发送，键盘回到自带灯效");
    EXPECT_EQ(stopTip(false, std::string("极光")), "恢复播放：极光");
    EXPECT_EQ(stopTip(false, std::nullopt), "");
}

TEST(PageTick, ThePaletteChipSaysWhatTheSwatchShows) {
    using K = PaletteChipState::Kind;
    const std::vector<std::string> none;
    const std::vector<std::string> two = {"#FF0000", "#0000FF"};
    // Expected when the state is named 彩虹 but brings no colours of its own: the chip then fills in
    // these six.
    const std::vector<std::string> rainbow = {"#FF0033", "#FFCC00", "#33FF66",
                                              "#00CCFF", "#6633FF", "#FF00CC"};
    struct Case {
        PaletteChipState in;
        std::string text;
        std::optional<std::vector<std::string>> hexes;  // none: the symbol
    };
    // The first two rows differ from the third only in their flags. The first flag replaces the
    // name with 白光 but keeps the colours; with both flags false the name and the colours give way
    // to a dash and the symbol.
    const Case cases[] = {
        {{true, true, K::reactive, std::string("彩虹"), two}, "白光", two},
        {{false, false, K::reactive, std::string("彩虹"), two}, "—", std::nullopt},
        {{false, true, K::reactive, std::string("彩虹"), two}, "彩虹", two},
        {{false, true, K::reactive, std::string("彩虹"), none}, "彩虹", rainbow},
        {{false, true, K::reactive, std::string("选颜色"), {"#FF1030"}},
         "自定义颜色",
         std::vector<std::string>{"#FF1030"}},
        {{false, true, K::reactive, std::nullopt, none}, "固定配色", std::nullopt},
        {{false, true, K::bar, std::nullopt, none}, "固定配色", std::nullopt},
        {{false, true, K::gif, std::nullopt, none}, "GIF 原色", std::nullopt},
    };
    for (const Case& c : cases) {
        const PaletteChip chip = paletteChip(c.in);
        EXPECT_EQ(chip.text, c.text) << c.text;
        EXPECT_EQ(chip.hexes, c.hexes) << c.text;
        // A chip carries either colours or the symbol, never both and never neither.
        EXPECT_EQ(chip.symbol.has_value(), !c.hexes.has_value()) << c.text;
        if (chip.symbol) {
            EXPECT_EQ(*chip.symbol, "paintpalette");
        }
    }
}

TEST(PageTick, TheMusicHintTellsWhatIsFollowedOrWhyNot) {
    MusicHintState screen;
    screen.screen = true;
    std::optional<double> quiet;
    EXPECT_EQ(musicHint(screen, quiet)->text, "▣ 正在跟随屏幕画面");
    // The fields set earlier stay set, so each step also checks precedence: the pause hides the
    // following text, and a problem hides the pause.
    screen.idlePaused = true;
    EXPECT_EQ(musicHint(screen, quiet)->text, "▣ 键盘闲置，已暂停");
    screen.screenProblem = "这个桌面没有屏幕共享门户";
    const auto warned = musicHint(screen, quiet);
    EXPECT_EQ(warned->text, "⚠︎ 这个桌面没有屏幕共享门户");
    EXPECT_TRUE(warned->warn);
    // Neither music nor screen: no hint.
    EXPECT_EQ(musicHint(MusicHintState{}, quiet), std::nullopt);
}

TEST(PageTick, ThreeSecondsOfSilenceAskForASongAndTheCountdownNeverShowsLessThanOne) {
    MusicHintState s;
    s.music = true;
    // Carried from call to call: musicHint keeps here when the silence began, so the calls must
    // run in order of time and share this variable.
    std::optional<double> quiet;
    s.now = 100;
    EXPECT_EQ(musicHint(s, quiet)->text, "♪ 正在聆听电脑播放的声音…");
    s.now = 102.9;
    EXPECT_EQ(musicHint(s, quiet)->text, "♪ 正在聆听电脑播放的声音…");
    // The silence began with the call at 100, so 102.9 is still under three seconds and 103 is the
    // first moment that asks for a song.
    s.now = 103;
    const auto ask = musicHint(s, quiet);
    EXPECT_EQ(ask->text, "♪ 没有检测到声音，放首歌试试");
    EXPECT_TRUE(ask->warn);
    s.hearing = true;
    EXPECT_EQ(musicHint(s, quiet)->text, "♪ 正在跟随电脑播放的声音");
    EXPECT_EQ(quiet, std::nullopt) << "sound ends the silence";
    // Sound is still being heard here, yet the problem is what gets shown.
    s.audioProblem = "音乐律动需要系统的声音服务";
    EXPECT_EQ(musicHint(s, quiet)->text, "⚠︎ 音乐律动需要系统的声音服务");

    // With the automatic switch active the hint follows quietFor instead of the three-second rule.
    // A pause of 0.5 seconds is too short to start the countdown.
    MusicHintState a;
    a.music = true;
    a.autoActive = true;
    a.dailyTitle = "彩虹波浪";
    a.back = 5;
    a.backText = "5 秒";
    a.quietFor = 0.5;
    EXPECT_EQ(musicHint(a, quiet)->text, "♪ 放歌自动切换中 · 停歌 5 秒切回「彩虹波浪」");
    // 5 - 1.2 leaves 3.8 seconds, shown as 4.
    a.quietFor = 1.2;
    EXPECT_EQ(musicHint(a, quiet)->text, "♪ 声音停了 · 4 秒后切回「彩虹波浪」");
    a.quietFor = 4.5;
    EXPECT_EQ(musicHint(a, quiet)->text, "♪ 声音停了 · 1 秒后切回「彩虹波浪」");
    // Past the end the remainder is negative, 5 - 9 = -4, and the text holds at 1.
    a.quietFor = 9;
    EXPECT_EQ(musicHint(a, quiet)->text, "♪ 声音停了 · 1 秒后切回「彩虹波浪」");
}

TEST(PageTick, ADamagedFileIsNamedWithWhereItWent) {
    EXPECT_EQ(damageLine({"灯效组合", "/d/presets.json", "不是 JSON 对象",
                          std::string("/d/presets.json.damaged-20240101-120000")}),
              "⚠︎ 灯效组合文件 /d/presets.json 读不出来（不是 JSON "
              "对象），原文件已另存为 "
              "/d/presets.json.damaged-20240101-120000");
    // No saved path means the copy failed, so the line must also warn that nothing can be stored
    // for now.
    EXPECT_EQ(damageLine({"分区灯效", "/d/customfx.json", "读不了", std::nullopt}),
              "⚠︎ 分区灯效文件 /d/customfx.json "
              "读不出来（读不了），也没能另存；为了不覆盖它，"
              "现在什么都存不进去");
    // The last flag changes the meaning of a missing path: no copy has been made yet, defaults
    // apply, and doing the calibration again sets the old file aside.
    EXPECT_EQ(
        damageLine({"灯位校准", "/d/kb-calibration.json", "不是 JSON 对象", std::nullopt, true}),
        "⚠︎ 灯位校准文件 /d/kb-calibration.json 读不出来（不是 JSON "
        "对象），现在按默认的来；"
        "重新做一次会把它另存一份");
}

}  // namespace
}  // namespace ovik::page
