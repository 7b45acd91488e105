/*
 * Builds the user-facing strings and small display records for the page from values passed in,
 * with no state kept here between calls. Most functions are a ladder of conditions where the first
 * match wins, so the order of the tests decides which condition the user is told about. Two pieces
 * reach beyond a single call: musicHint carries a timer in its caller's quietSince, and fileDamage
 * prepares the record that damageLine words.
 */
#include "lights/page_tick.h"

#include <algorithm>
#include <cmath>

namespace ovik::page {

IdleChip idleChip(double minutes) {
    IdleChip c;
    // NaN and infinity count as never, which also keeps them from the integer conversion below.
    if (!std::isfinite(minutes) || minutes <= 0) {
        c.text = "从不";
        c.tip = "闲置休眠:一直亮着，不会自动暂停";
        c.muted = true;
    } else {
        // The fraction is cut, not rounded: 7.9 reads as 7.
        const std::string n = std::to_string(static_cast<long long>(minutes));
        c.text = n + " 分钟";
        c.tip = "闲置休眠:键盘闲着 " + n + " 分钟就停发，让它休眠省电";
        c.live = true;
        c.moreValue = "休眠 " + n + "分";
    }
    // Has to follow both branches, since it copies the tip they set.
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

PaletteChip paletteChip(const PaletteChipState& s) {
    PaletteChip c;
    const bool idle = !s.playing;
    // Independent of mono: a playing single-colour board with a swatch label says 白光 and still
    // gets dots.
    const bool hasPalette = !idle && s.swatchLabel.has_value();
    if (s.mono) {
        c.text = "白光";
    } else if (idle) {
        c.text = "—";
    } else if (s.kind == PaletteChipState::Kind::reactive) {
        // The swatch's own label 选颜色 is an invitation to pick, so the chip names the result
        // instead; the comparison depends on that exact text.
        c.text = !s.swatchLabel               ? "固定配色"
                 : *s.swatchLabel == "选颜色" ? "自定义颜色"
                                              : *s.swatchLabel;
    } else if (s.kind == PaletteChipState::Kind::bar) {
        c.text = "固定配色";
    } else {
        c.text = "GIF 原色";
    }
    if (hasPalette) {
        // A label without colours falls back to six fixed dots, so hexes is never an empty list
        // when set.
        c.hexes = s.swatchHexes.empty() ? std::vector<std::string>{"#FF0033", "#FFCC00", "#33FF66",
                                                                   "#00CCFF", "#6633FF", "#FF00CC"}
                                        : s.swatchHexes;
    } else {
        c.symbol = "paintpalette";
    }
    return c;
}

std::optional<MusicHint> musicHint(const MusicHintState& s, std::optional<double>& quietSince) {
    if (s.screen) {
        if (s.screenProblem) return MusicHint{"⚠︎ " + *s.screenProblem, true};
        return MusicHint{s.idlePaused ? "▣ 键盘闲置，已暂停" : "▣ 正在跟随屏幕画面"};
    }
    if (!s.music) return std::nullopt;
    if (s.audioProblem) return MusicHint{"⚠︎ " + *s.audioProblem, true};
    if (s.idlePaused) return MusicHint{"♪ 键盘闲置，已暂停"};
    if (!s.autoActive) {
        if (s.hearing) {
            quietSince.reset();
            return MusicHint{"♪ 正在跟随电脑播放的声音"};
        }
        // Set only on the first silent call, so later calls measure from the same start. With
        // quietSince at 100, a now of 102.9 still says listening and 103 gives the warning.
        if (!quietSince) quietSince = s.now;
        if (s.now - *quietSince < 3) return MusicHint{"♪ 正在聆听电脑播放的声音…"};
        return MusicHint{"♪ 没有检测到声音，放首歌试试", true};
    }
    quietSince.reset();
    // Gaps under a second count as still playing, so short pauses don't flip the text to the
    // countdown.
    if (s.hearing || s.quietFor < 1) {
        return MusicHint{"♪ 放歌自动切换中 · 停歌 " + s.backText + "切回「" + s.dailyTitle + "」"};
    }
    // Rounded up and held at 1 or more: back 5 with quietFor 2.3 shows 3, and a quiet longer than
    // back shows 1 rather than zero or a negative number.
    const double left = std::max(std::ceil(s.back - s.quietFor), 1.0);
    return MusicHint{"♪ 声音停了 · " + std::to_string(static_cast<long long>(left)) +
                     " 秒后切回「" + s.dailyTitle + "」"};
}

// keptInPlace stays false here; a caller that leaves the file in place sets it before damageLine.
FileDamage fileDamage(const std::string& what, const StoreFile::Damage& d) {
    FileDamage f{what, d.file.string(), d.why,
                 d.copy ? std::optional(d.copy->string()) : std::nullopt};
    f.partial = d.partial;
    return f;
}

std::string damageLine(const FileDamage& d) {
    // Tested first because a partly read file is still in use, so the wording for an unreadable
    // file would mislead.
    if (d.partial) {
        std::string line = "⚠︎ " + d.what + "文件 " + d.file + " 里有读不出来的内容：" + d.why;
        if (d.copy) return line + "；改动前的原文件另存为 " + *d.copy;
        return line + "；第一次改动前会把原文件另存一份";
    }
    std::string line = "⚠︎ " + d.what + "文件 " + d.file + " 读不出来（" + d.why + "）";
    if (d.copy) return line + "，原文件已另存为 " + *d.copy;
    if (d.keptInPlace) return line + "，现在按默认的来；重新做一次会把它另存一份";
    return line + "，也没能另存；为了不覆盖它，现在什么都存不进去";
}

std::string unwrittenLine(const std::string& what, const std::string& file,
                          const std::string& why) {
    return "⚠︎ " + what + "文件 " + file + " 写不进去（" + why +
           "），刚才的改动只在这次运行里有效；等它能写了，下一次改动会一起存上";
}

std::string statusText(const StatusState& s) {
    std::vector<std::string> parts;
    // Overlay-only mode has its own part next, so it isn't also reported as stopped.
    if (!s.playing && !s.overlayOnly) parts.emplace_back("已停止，键盘显示自带灯效");
    if (s.overlayOnly) parts.push_back("只看叠加：" + s.overlayName.value_or("无"));
    if (s.idlePaused) {
        // Idle pause hides the frozen text, so only one reason for a pause is shown.
        parts.emplace_back("键盘闲置，已暂停");
    } else if (s.frozen && s.playing) {
        parts.emplace_back("已暂停（画面定格），再按一次「暂停」快捷键接着播");
    }
    if (s.receiverMissing) parts.emplace_back("⚠︎ 接收器未连接");
    if (s.playing && s.boardIssue) parts.push_back("⚠︎ " + *s.boardIssue);
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += " · ";
        out += p;
    }
    return out;
}

std::string stateFileLine(const StatusState& s, double idleMinutes) {
    // From here on name holds a value, which the dereferences below rely on.
    if (!s.name || !s.playing) return "已停止(板载灯效)";
    if (s.idlePaused) {
        const auto minutes = static_cast<long long>(idleMinutes);
        return "键盘 " + std::to_string(minutes) + " 分钟没按键,暂停让它休眠: " + *s.name;
    }
    if (s.frozen) return "已暂停(画面定格): " + *s.name;
    return std::string(s.loading ? "加载中" : "播放中") + ": " + *s.name;
}

std::string optsTip(bool changed) {
    std::string tip = "这个灯效自己的参数（颜色、样式等）";
    if (changed) tip += "· 有改过默认值";
    return tip;
}

GameRail gameRail(const GameRailState& s) {
    GameRail r;
    r.value = s.status;
    r.live = s.connected || s.simulating;
    // A demo match takes precedence over the link's state, even with the link switched off.
    if (s.simulating) {
        r.tip = "游戏联动 · 模拟中";
    } else if (s.linkOn) {
        r.tip = s.connected ? "游戏联动 · 英雄联盟 · 已连接" : "游戏联动 · 等待游戏";
    } else {
        r.tip = "游戏联动:关";
    }
    return r;
}

std::string transformValue(bool flipH, bool flipV, bool reverse) {
    std::string out;
    // The separator goes in only once something is there: flipH with reverse gives 水平·倒放.
    auto add = [&out](const char* word) {
        if (!out.empty()) out += "·";
        out += word;
    };
    if (flipH) add("水平");
    if (flipV) add("垂直");
    if (reverse) add("倒放");
    return out.empty() ? "无" : out;
}

}  // namespace ovik::page
