/*
 * Pins the K20 byte formats to literal examples in both directions. Outgoing commands are built
 * into 64-byte frames and compared with expected bytes, while incoming blocks are parsed into a
 * K20State whose fields are then read back. A block too short for its fixed layout must leave the
 * state equal to a default K20State. The remaining tests cover the command whitelist, cutting text
 * to a byte limit, and the lookup of preset files on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "k20/k20.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;

// A refused frame becomes an empty vector, so a test comparing it with 64 expected bytes fails
// instead of reading an empty optional.
Bytes frameBytes(K20::Pair cmd, uint8_t param, const Bytes& payload, bool check) {
    const auto f = K20::frame(cmd, param, payload, check);
    if (!f) return {};
    return Bytes(f->begin(), f->end());
}

TEST(K20Frame, RequestWithoutPayloadIsHeaderAndZeros) {
    Bytes want(64, 0);
    // Byte 3 is the checksum flag, byte 4 the payload size plus one, bytes 5 and 6 the command
    // pair and byte 7 the parameter.
    const Bytes head{0xBC, 0xAA, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00};
    std::copy(head.begin(), head.end(), want.begin());
    EXPECT_EQ(frameBytes(K20::request, 0, {}, false), want);
}

TEST(K20Frame, ChecksumFollowsThePayload) {
    // Empty payload: byte 8 is 01 ^ 01 ^ 00 ^ 03 ^ 02.
    const Bytes empty = frameBytes(K20::upImg, 2, {}, true);
    // Stops the test here if the frame was refused, since the lines below index into it.
    ASSERT_EQ(empty.size(), 64u);
    EXPECT_EQ(empty[3], 1);
    EXPECT_EQ(empty[8], 0x01 ^ 0x01 ^ 0x00 ^ 0x03 ^ 0x02);
    EXPECT_EQ(empty[9], 0);

    // 55 payload bytes of 0x11: the check lands on the last byte.
    const Bytes full = frameBytes(K20::upImg, 2, Bytes(55, 0x11), true);
    // The payload starts at byte 8, so 55 bytes fill 8 to 62 and leave just byte 63 for the check.
    ASSERT_EQ(full.size(), 64u);
    EXPECT_EQ(full[4], 56);
    // 01 ^ 38 ^ 00 ^ 03 ^ 02, and an odd count of 0x11.
    EXPECT_EQ(full[63], 0x01 ^ 0x38 ^ 0x03 ^ 0x02 ^ 0x11);
}

TEST(K20Frame, PayloadLimitBothSides) {
    EXPECT_TRUE(K20::frame(K20::set, 0x28, Bytes(55, 1), false).has_value());
    // 56 bytes would fit behind the 8-byte header when no check is wanted, yet they are refused:
    // the limit is the same with and without a checksum.
    EXPECT_FALSE(K20::frame(K20::set, 0x28, Bytes(56, 1), false).has_value());
    EXPECT_FALSE(K20::frame(K20::set, 0x28, Bytes(200, 1), true).has_value());
}

TEST(K20Frame, LyricLineExample) {
    // The line "Hello" with lyric settings 0, 0, 1, 0, 2.
    const Bytes payload{0x01, 0x00, 0x00, 0x01, 0x00, 0x02, 0x01, 0x05,
                        0x01, 0x05, 0x48, 0x65, 0x6C, 0x6C, 0x6F};
    // Byte 4 is 0x10 because 15 payload bytes plus one make 16.
    Bytes want{0xBC, 0xAA, 0x01, 0x00, 0x10, 0x00, 0x02, 0x27, 0x01, 0x00, 0x00, 0x01,
               0x00, 0x02, 0x01, 0x05, 0x01, 0x05, 0x48, 0x65, 0x6C, 0x6C, 0x6F};
    want.resize(64, 0);
    EXPECT_EQ(frameBytes(K20::set, 0x27, payload, false), want);
}

TEST(K20Frame, WhitelistTakesOnlyTheProgramsCommands) {
    struct Row {
        K20::Pair cmd;
        uint8_t param;
        bool ok;
    };
    // The parameter is judged together with its pair: 0x02 is refused for 00 01 but taken for 00
    // 03. The last row shows that the pair's first byte counts too.
    const Row rows[] = {
        {{0x00, 0x01}, 0x00, true},  {{0x00, 0x01}, 0x01, true},  {{0x00, 0x01}, 0x10, true},
        {{0x00, 0x01}, 0x11, true},  {{0x00, 0x01}, 0x12, true},  {{0x00, 0x01}, 0x02, false},
        {{0x00, 0x02}, 0x01, true},  {{0x00, 0x02}, 0x03, true},  {{0x00, 0x02}, 0x08, true},
        {{0x00, 0x02}, 0x0F, true},  {{0x00, 0x02}, 0x1F, true},  {{0x00, 0x02}, 0x27, true},
        {{0x00, 0x02}, 0x28, true},  {{0x00, 0x02}, 0x04, false}, {{0x00, 0x02}, 0x05, false},
        {{0x00, 0x02}, 0xFF, false}, {{0x00, 0x03}, 0x01, true},  {{0x00, 0x03}, 0x02, true},
        {{0x00, 0x03}, 0x03, true},  {{0x00, 0x03}, 0x05, true},  {{0x00, 0x03}, 0x04, false},
        {{0x00, 0x04}, 0x20, false}, {{0x01, 0x01}, 0x00, false},
    };
    for (const Row& r : rows) {
        // The casts make a failure print numbers; a uint8_t would be streamed as a character.
        EXPECT_EQ(K20::allowed(r.cmd, r.param), r.ok)
            << int(r.cmd[0]) << " " << int(r.cmd[1]) << " " << int(r.param);
    }
}

TEST(K20Utf8, KeepsWholeCharacters) {
    std::string chinese;
    for (int i = 0; i < 20; ++i) chinese += "音";
    EXPECT_EQ(K20::utf8(chinese, 48).size(), 48u);
    // Each character takes 3 bytes, so a limit of 47 keeps 15 of them and leaves 2 bytes unused.
    EXPECT_EQ(K20::utf8(chinese, 47).size(), 45u);
    EXPECT_TRUE(K20::utf8(chinese, 2).empty());
    EXPECT_EQ(K20::utf8("abc", 54), (Bytes{'a', 'b', 'c'}));
    // "e" with a combining acute accent is one character of 3 bytes.
    const std::string accented = "e\xCC\x81x";
    // The bare "e" would fit into 2 bytes, but cutting off its accent would change the character,
    // so nothing is kept.
    EXPECT_EQ(K20::utf8(accented, 2), Bytes{});
    EXPECT_EQ(K20::utf8(accented, 3).size(), 3u);
}

// Builds a zeroed block of n bytes and sets the listed offsets, each of which must be below n.
Bytes block(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> at) {
    Bytes b(n, 0);
    for (auto [i, v] : at) b[i] = v;
    return b;
}

TEST(K20StateBlocks, BaseNeedsFourteenBytes) {
    K20State s;
    // One byte short, the block lacks the last colour byte; nothing may be taken from it, not even
    // the fields that did arrive.
    s.parseBase(block(13, {{0, 0xC5}, {1, 2}}));
    EXPECT_EQ(s, K20State{});
    s.parseBase(
        block(14, {{0, 0xC5}, {1, 2}, {2, 3}, {3, 80}, {4, 26}, {11, 1}, {12, 2}, {13, 3}}));
    // The single byte 0xC5 yields both flags and work mode 5.
    EXPECT_TRUE(s.smartLight);
    EXPECT_TRUE(s.voice);
    EXPECT_EQ(s.workMode, 5);
    EXPECT_EQ(s.eqMode, 2);
    EXPECT_EQ(s.lightMode, 3);
    EXPECT_EQ(s.brightness, 80);
    EXPECT_EQ(s.cycle, 26);
    EXPECT_EQ(s.color, (Rgb8{1, 2, 3}));
}

TEST(K20StateBlocks, ScreenColourTravelsGreenFirst) {
    K20State s;
    Bytes b = block(24, {{0, 0}, {1, 0x10}, {2, 0x20}, {3, 0x30}, {4, 1}, {5, 8}});
    // The first eight themes keep their switches at bytes 6 to 13 and their indexes at 14 to 21.
    // The ninth has its pair at the end, in bytes 22 and 23, so 23 bytes are not enough.
    for (size_t t = 0; t < 8; ++t) {
        b[6 + t] = t % 2;
        b[14 + t] = uint8_t(t + 10);
    }
    b[22] = 1;
    b[23] = 1;
    s.parseScreen(Bytes(b.begin(), b.begin() + 23));
    EXPECT_EQ(s, K20State{});
    s.parseScreen(b);
    EXPECT_FALSE(s.screenOn);
    EXPECT_EQ(s.screenColor, (Rgb8{0x20, 0x10, 0x30}));
    EXPECT_EQ(s.screenMode, 1);
    EXPECT_EQ(s.theme, 8);
    EXPECT_EQ(s.themeOn,
              (std::array<bool, 9>{false, true, false, true, false, true, false, true, true}));
    EXPECT_EQ(s.themeIndex, (std::array<int, 9>{10, 11, 12, 13, 14, 15, 16, 17, 1}));
}

TEST(K20StateBlocks, TextAndNameAreCutAtTheBlocksEnd) {
    K20State s;
    // Byte 6 announces 40 bytes of text but only 10 follow, so the parser must stop at the block's
    // end.
    Bytes t = block(7, {{0, 2}, {2, 1}, {3, 2}, {5, 1}, {6, 40}});
    for (char c : std::string("0123456789")) t.push_back(uint8_t(c));
    s.parseText(t);
    EXPECT_FALSE(s.textDynamic);
    EXPECT_TRUE(s.textLarge);
    EXPECT_EQ(s.textAlign, 2);
    EXPECT_EQ(s.textScroll, 1);
    EXPECT_EQ(s.text, "0123456789");
    t[0] = 1;
    s.parseText(t);
    EXPECT_TRUE(s.textDynamic);

    // The leading 3 is the name's length, which leaves out the "c". The byte 0xFF is not valid
    // UTF-8 and turns into U+FFFD.
    s.parseImageName(Bytes{3, 'a', 0xFF, 'b', 'c'});
    // The literal is split because a "b" right after \xBD would be read as another hex digit.
    EXPECT_EQ(s.imageName,
              "a\xEF\xBF\xBD"
              "b");
    // An empty block keeps the earlier name rather than clearing it.
    s.parseImageName(Bytes{});
    EXPECT_EQ(s.imageName,
              "a\xEF\xBF\xBD"
              "b");
}

TEST(K20StateBlocks, LyricSettings) {
    K20State s;
    // Settings sit in bytes 1 to 5, so six bytes are needed and five change nothing.
    s.parseLyricSettings(Bytes{9, 1, 1, 2, 3});
    EXPECT_EQ(s, K20State{});
    s.parseLyricSettings(Bytes{9, 1, 1, 2, 3, 7});
    EXPECT_EQ(s.lyricFont, 1);
    EXPECT_EQ(s.lyricSize, 1);
    EXPECT_EQ(s.lyricAlign, 2);
    EXPECT_EQ(s.lyricDir, 3);
    EXPECT_EQ(s.lyricAnim, 7);
}

TEST(K20StateBlocks, SpeedLevelTiesGoToTheSlowerLevel) {
    // A cycle of 106 is 50 away from both 156 (level 1) and 56 (level 2) and goes to level 1. The
    // extremes 0 and 255 land on the end levels 10 and 1.
    const std::pair<int, int> rows[] = {{106, 1}, {5, 8},  {0, 10},  {255, 1},
                                        {56, 2},  {2, 10}, {156, 1}, {41, 3}};
    for (auto [cycle, level] : rows) {
        K20State s;
        s.cycle = cycle;
        EXPECT_EQ(s.speedLevel(), level) << cycle;
    }
}

TEST(K20Presets, PngBeforeGif) {
    const auto root = std::filesystem::temp_directory_path() / "ovik-k20-presets-test";
    // Clears leftovers of an interrupted run, which could make the first lookup find a file.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "k20presets");
    EXPECT_FALSE(K20::presetFile(8, 1, "send", root));
    std::ofstream(root / "k20presets" / "theme8_1_send.gif") << "x";
    EXPECT_EQ(K20::presetFile(8, 1, "send", root), root / "k20presets" / "theme8_1_send.gif");
    // The GIF stays in place, so this lookup has both files to choose from.
    std::ofstream(root / "k20presets" / "theme8_1_send.png") << "x";
    EXPECT_EQ(K20::presetFile(8, 1, "send", root), root / "k20presets" / "theme8_1_send.png");
    EXPECT_FALSE(K20::presetFile(8, 1, "preview", root));
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ovik
