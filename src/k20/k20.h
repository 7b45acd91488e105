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

namespace ovik {

// The K20 GT desktop speaker's wire constants, report layout and the tables
// that name its modes, themes and colours. Its 64-byte HID interface takes
// every command as one output report:
//   BC AA 01 <check flag> <payload length + 1> <cmd0> <cmd1> <param> <payload> [<xor>]
// and answers with the same layout, the same command pair and parameter.
namespace K20 {

using Bytes = std::vector<uint8_t>;
using Pair = std::array<uint8_t, 2>;

inline constexpr uint32_t vid = 0x3837;
inline constexpr uint32_t pid = 0x60C6;
inline constexpr uint8_t rid = 0xBC;
inline constexpr size_t reportSize = 64;
// Header bytes 0..7, then the payload; a checksum byte may follow it.
inline constexpr size_t maxPayload = 55;

inline constexpr Pair request{0x00, 0x01};  // read one state block
inline constexpr Pair set{0x00, 0x02};      // write one setting
inline constexpr Pair upImg{0x00, 0x03};    // picture upload
inline constexpr Pair notify{0x00, 0x04};   // the speaker's own notifications

// The state blocks the program reads.
inline constexpr uint8_t blockBase = 0x00;
inline constexpr uint8_t blockScreen = 0x01;
inline constexpr uint8_t blockImageName = 0x10;
inline constexpr uint8_t blockLyric = 0x11;
inline constexpr uint8_t blockText = 0x12;

// The settings the program writes (parameters of the set pair).
namespace param {
inline constexpr uint8_t eq = 0x01;
inline constexpr uint8_t voice = 0x02;
inline constexpr uint8_t lightDetail = 0x03;
inline constexpr uint8_t smartLight = 0x06;
inline constexpr uint8_t lightMode = 0x07;
inline constexpr uint8_t power = 0x08;
inline constexpr uint8_t screen = 0x09;
inline constexpr uint8_t themeRotation = 0x0A;
inline constexpr uint8_t lightColor = 0x0E;
inline constexpr uint8_t clock = 0x0F;
inline constexpr uint8_t lightColor2 = 0x1F;
inline constexpr uint8_t lyric = 0x27;
inline constexpr uint8_t text = 0x28;
}  // namespace param

// The picture upload's messages (parameters of the upImg pair).
namespace upload {
inline constexpr uint8_t start = 0x01;
inline constexpr uint8_t data = 0x02;
inline constexpr uint8_t verify = 0x03;
inline constexpr uint8_t name = 0x05;
}  // namespace upload

// Whether the program ever sends this command and parameter: the link
// writes nothing else to the speaker.
bool allowed(Pair cmd, uint8_t param);

// One 64-byte output report. A payload longer than maxPayload (or one that
// leaves no room for its checksum) cannot be framed: none.
std::optional<std::array<uint8_t, reportSize>> frame(Pair cmd, uint8_t param,
                                                     std::span<const uint8_t> payload,
                                                     bool check = false);

// The UTF-8 bytes of the longest run of whole characters from the start of
// `text` that fits in `max` bytes. A character here is a base with the
// combining marks, joiners and variation selectors that follow it, so an
// accented letter or a joined emoji is never split.
Bytes utf8(std::string_view text, size_t max);

// UTF-8 text from speaker bytes, malformed sequences replaced by U+FFFD.
std::string decodeText(std::span<const uint8_t> bytes);

// A speaker (either of its interfaces) is attached.
bool isPresent();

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
// "k20presets" folder beside the bundled resources; none when neither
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
