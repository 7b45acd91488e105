// The texts the page's refresh puts into its chips and buttons.
#include "lights/page_tick.h"

#include <gtest/gtest.h>

#include <limits>

namespace ovik::page {
namespace {

TEST(PageTick, TheIdleChipNamesWholeMinutesOrNever) {
    struct Case {
        double minutes;
        const char* text;
        const char* more;
        bool live;
    };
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
        EXPECT_EQ(chip.moreTip, "更多 · " + chip.tip);
    }
    EXPECT_EQ(idleChip(0).tip, "闲置休眠:一直亮着，不会自动暂停");
    EXPECT_EQ(idleChip(7.9).tip, "闲置休眠:键盘闲着 7 分钟就停发，让它休眠省电");
}

TEST(PageTick, ChipTipsTellTheAutomaticSwitchAndTheOverlay) {
    EXPECT_EQ(musicChipTip(true, std::string("频谱柱"), "2 秒"),
              "放音乐自动切换:放歌时切到频谱柱 · 停 2 秒切回");
    EXPECT_EQ(musicChipTip(true, std::nullopt, "1 分钟"),
              "放音乐自动切换:放歌时切到音乐律动 · 停 1 分钟切回");
    EXPECT_EQ(musicChipTip(false, std::string("频谱柱"), "2 秒"),
              "放音乐自动切换:关着,放歌时可以自动切到音乐灯效");
    EXPECT_EQ(overlayChipTip(std::string("涟漪")), "按键叠加:涟漪");
    EXPECT_EQ(overlayChipTip(std::nullopt), "按键叠加:关着,敲键时可以在灯效上叠一层反应");
    EXPECT_EQ(stopTip(true, std::string("极光")), "停止发送，键盘回到自带灯效");
    EXPECT_EQ(stopTip(false, std::string("极光")), "恢复播放：极光");
    EXPECT_EQ(stopTip(false, std::nullopt), "");
}

}  // namespace
}  // namespace ovik::page
