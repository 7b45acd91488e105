#include "lights/page_tick.h"

#include <cmath>

namespace ovik::page {

IdleChip idleChip(double minutes) {
    IdleChip c;
    if (!std::isfinite(minutes) || minutes <= 0) {
        c.text = "从不";
        c.tip = "闲置休眠:一直亮着，不会自动暂停";
        c.muted = true;
    } else {
        const std::string n = std::to_string(static_cast<long long>(minutes));
        c.text = n + " 分钟";
        c.tip = "闲置休眠:键盘闲着 " + n + " 分钟就停发，让它休眠省电";
        c.live = true;
        c.moreValue = "休眠 " + n + "分";
    }
    c.moreTip = "更多 · " + c.tip;
    return c;
}

std::string musicChipTip(bool autoOn, const std::optional<std::string>& musicName,
                         const std::string& backText) {
    const std::string name = musicName.value_or("音乐律动");
    return std::string("放音乐自动切换") + ":" +
           (autoOn ? "放歌时切到" + name + " · 停 " + backText + "切回"
                   : "关着,放歌时可以自动切到音乐灯效");
}

std::string overlayChipTip(const std::optional<std::string>& overlay) {
    return std::string("按键叠加") + ":" +
           (overlay ? *overlay : "关着,敲键时可以在灯效上叠一层反应");
}

std::string stopTip(bool playing, const std::optional<std::string>& lastName) {
    if (playing) return "停止发送，键盘回到自带灯效";
    if (lastName) return "恢复播放：" + *lastName;
    return {};
}

std::string optsTip(bool changed) {
    std::string tip = "这个灯效自己的参数（颜色、样式等）";
    if (changed) tip += "· 有改过默认值";
    return tip;
}

}  // namespace ovik::page
