#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/k20/k20_proto.h"

namespace ovik {

// The K20 GT desktop speaker's texts and the tables that name its modes,
// themes and colours; its wire constants are in the link's family folder.
namespace K20 {

// The UTF-8 bytes of the longest run of whole characters from the start of
// `text` that fits in `max` bytes. A character here is a base with the
// combining marks, joiners and variation selectors that follow it, so an
// accented letter or a joined emoji is never split.
Bytes utf8(std::string_view text, size_t max);

// UTF-8 text from speaker bytes, malformed sequences replaced by U+FFFD.
std::string decodeText(std::span<const uint8_t> bytes);

// --- Tables.

inline constexpr std::array<std::string_view, 7> lightModes{
    "单色凝光", "幻彩逐浪", "氛围呼吸", "音乐律动", "炫彩漾波", "纯色旋影", "华光漫延"};
inline constexpr std::array<std::string_view, 3> eqModes{"音乐模式", "游戏模式", "电影模式"};
inline constexpr std::array<std::string_view, 9> themes{"数字时钟", "音乐频谱", "校园日常",
                                                        "职场生活", "可爱萌宠", "电玩游戏",
                                                        "赛博科技", "网络热梗", "自定义图片"};
inline constexpr std::array<int, 9> presetCounts{10, 4, 10, 10, 10, 10, 10, 10, 2};
inline constexpr int customTheme = 8;
inline constexpr int customIndex = 1;

struct LyricAnim {
    int id;
    std::string_view name;
};
inline constexpr std::array<LyricAnim, 11> lyricAnims{{{1, "下进上出"},
                                                       {7, "上进下出"},
                                                       {2, "中心开合"},
                                                       {3, "左侧进出"},
                                                       {4, "底部升降"},
                                                       {5, "卷轴收起"},
                                                       {8, "百叶窗"},
                                                       {9, "交错显现"},
                                                       {10, "打字机"},
                                                       {11, "矩形展开"},
                                                       {0, "随机"}}};

// The cycle value of speed levels 1 (slowest) to 10.
inline constexpr std::array<uint8_t, 10> cycles{156, 56, 41, 26, 16, 11, 9, 6, 4, 2};

struct NamedColor {
    std::string_view name;
    uint8_t r, g, b;
};
inline constexpr std::array<NamedColor, 9> colors{{{"红", 255, 0, 0},
                                                   {"橙", 255, 120, 0},
                                                   {"黄", 255, 220, 0},
                                                   {"绿", 0, 255, 0},
                                                   {"青", 0, 255, 255},
                                                   {"蓝", 0, 80, 255},
                                                   {"紫", 170, 0, 255},
                                                   {"粉", 255, 64, 219},
                                                   {"白", 255, 255, 255}}};

// A built-in screen picture: "theme<t>_<i>_<kind>.png" (or .gif) in the
// "k20presets" folder beside the program's resources; none when neither
// exists. `root` is that resource folder (the installed one when empty).
std::optional<std::filesystem::path> presetFile(int theme, int index, std::string_view kind,
                                                const std::filesystem::path& root = {});

}  // namespace K20

struct Rgb8 {
    uint8_t r = 255, g = 255, b = 255;
    bool operator==(const Rgb8&) const = default;
};

// The program's copy of the speaker's settings, filled from its state blocks.
struct K20State {
    bool smartLight = false;
    bool voice = false;
    int workMode = 0;
    int eqMode = 0;
    int lightMode = 0;
    int brightness = 100;
    int cycle = 56;
    Rgb8 color{};
    bool screenOn = true;
    Rgb8 screenColor{};
    int screenMode = 0;
    int theme = 0;
    std::array<bool, 9> themeOn{true, true, true, true, true, true, true, true, true};
    std::array<int, 9> themeIndex{};
    int lyricFont = 0;
    int lyricSize = 0;
    int lyricAlign = 1;
    int lyricDir = 0;
    int lyricAnim = 2;
    bool textDynamic = false;
    int textAlign = 1;
    int textScroll = 1;
    bool textLarge = false;
    std::string text;
    std::string imageName;

    bool operator==(const K20State&) const = default;

    // Each decoder changes only its block's fields, and only when the block
    // is long enough (14, 24, 6, 7 and 1 bytes).
    void parseBase(std::span<const uint8_t> block);
    void parseScreen(std::span<const uint8_t> block);
    void parseLyricSettings(std::span<const uint8_t> block);
    void parseText(std::span<const uint8_t> block);
    void parseImageName(std::span<const uint8_t> block);

    // The speed level (1..10) whose cycle value is nearest; ties go to the
    // slower level.
    int speedLevel() const;
};

}  // namespace ovik
