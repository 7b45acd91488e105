// The MAD60Q family's pure parts: model rows, packets and the whitelist,
// blend-table loading, neighbour blending, the low-level curve, near-black
// cleaning and the blend setting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "drivers/mad60q/mad60q_link.h"
#include "drivers/mad60q/mad60q_proto.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Mad60QModel, Rows) {
    EXPECT_EQ(Fgg2Model::quattro().tag, "mad60q");
    EXPECT_EQ(Fgg2Model::quattro().layoutN, 283);
    EXPECT_TRUE(Fgg2Model::quattro().tuned);
    EXPECT_FALSE(Fgg2Model::quattro().fullFrames);
    EXPECT_EQ(Fgg2Model::quattro().keepAlive, 0.3);
    EXPECT_EQ(Fgg2Model::titan68().pid, 0x31D1);
    EXPECT_TRUE(Fgg2Model::titan68().fullFrames);
    // The v2 rows are picked by product id, and the tag carries that id in lower-case hex, so
    // 0x32BD ends in 32bd.
    EXPECT_EQ(Fgg2Model::mad60v2(0x32BD).tag, "mad60v2-32bd");
    EXPECT_EQ(Fgg2Model::mad60v2(0x32BD).layoutN, 65);
    // 0x3265 is among the dual ids checked below, and its 144 is twice the 72 of 0x3261.
    EXPECT_EQ(Fgg2Model::mad68v2(0x3265).layoutN, 144);
    EXPECT_EQ(Fgg2Model::mad68v2(0x3261).layoutN, 72);
    EXPECT_EQ(Fgg2Model::mad68v2(0x3261).tag, "mad68v2-3261");
    EXPECT_EQ(Fgg2Model::mad75dual().layoutN, 176);
    EXPECT_EQ(Fgg2Model::mad60v2Pids().size(), 8u);
    EXPECT_EQ(Fgg2Model::mad68v2Pids().size(), 4u);
    EXPECT_EQ(Fgg2Model::mad68v2DualPids(), (std::vector<int>{0x3265, 0x32ED}));
}

TEST(Mad60QModel, Packets) {
    const Bytes data = {1, 2, 3};
    const auto p = Mad60Q::pkt(0x1D, 56, 3, data);
    ASSERT_TRUE(p);
    Bytes want(64, 0);
    // Offset 56 is 0x38, low byte first. The checksum at bytes 5 and 6 covers command, offset,
    // length and data: 1D + 38 + 03 + 01 + 02 + 03 = 5E. Data starts at byte 8.
    const uint8_t head[] = {0x06, 0x1D, 0x38, 0x00, 0x03, 0x5E, 0x00, 0x00, 1, 2, 3};
    std::copy(std::begin(head), std::end(head), want.begin());
    EXPECT_EQ(*p, want);
    // A checksum past one byte keeps its high byte.
    const auto big = Mad60Q::pkt(0x1D, 0, 56, Bytes(56, 0xFF));
    ASSERT_TRUE(big);
    // 29 + 56 + 14280 = 14365, or 0x381D: byte 5 holds 1D and byte 6 holds 38.
    const unsigned sum = 0x1D + 56 + 56 * 0xFF;
    EXPECT_EQ((*big)[5], sum & 0xFF);
    EXPECT_EQ((*big)[6], sum >> 8);
    // Tries all 256 command bytes, so a command newly let through fails here until it is added to
    // this list.
    for (int c = 0; c < 256; ++c) {
        const bool ok = c == 0x12 || c == 0x21 || c == 0x1D || c == 0x1E;
        EXPECT_EQ(Mad60Q::pkt(uint8_t(c), 0, 0, {}).has_value(), ok) << c;
    }
    // A packet has room for 56 data bytes after its 8-byte head. Too much data is refused even
    // when the stated length is small, and a bad length is refused even without data.
    EXPECT_FALSE(Mad60Q::pkt(0x1D, 0, 3, Bytes(57, 0)));
    EXPECT_FALSE(Mad60Q::pkt(0x12, 0, 57, {}));
    EXPECT_FALSE(Mad60Q::pkt(0x12, 0, -1, {}));
}

TEST(Mad60QModel, LoadBlend) {
    // The process id in the name keeps test runs going on side by side out of each other's files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("ovik-mad-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto finder = [dir](const std::string& name) -> std::optional<std::filesystem::path> {
        const auto p = dir / (name + ".json");
        if (std::filesystem::exists(p)) return p;
        return std::nullopt;
    };
    // [7] lacks a weight and is dropped, while the empty second list stays, so the third keeps its
    // position.
    std::ofstream(dir / "a.json") << R"({"blend": [[[5, 1], [6, 0.5], [7]], [], [[9, 0.25]]]})";
    // The short form gives one key per LED at weight 1; 4.9 is cut to 4, not rounded to 5.
    std::ofstream(dir / "b.json") << R"({"entries": [3, 4.9]})";
    // The weight here is not a number, so the result comes from "entries" instead.
    std::ofstream(dir / "c.json") << R"({"blend": [[[5, "x"]]], "entries": [1]})";
    std::ofstream(dir / "d.json") << R"([1, 2])";
    EXPECT_EQ(Mad60Q::loadBlend("a", finder), (BlendTable{{{5, 1}, {6, 0.5}}, {}, {{9, 0.25}}}));
    EXPECT_EQ(Mad60Q::loadBlend("b", finder), (BlendTable{{{3, 1}}, {{4, 1}}}));
    EXPECT_EQ(Mad60Q::loadBlend("c", finder), (BlendTable{{{1, 1}}}));
    EXPECT_TRUE(Mad60Q::loadBlend("d", finder).empty());
    EXPECT_TRUE(Mad60Q::loadBlend("missing", finder).empty());
    std::filesystem::remove_all(dir);
}

TEST(Mad60QModel, MakeLed) {
    // The first pair is the LED's own key. Its weight is raised to a floor of 0.0001, and an empty
    // list makes no record.
    const auto l = Mad60QBlend::make(7, {{5, 0.00001}});
    ASSERT_TRUE(l);
    EXPECT_EQ(l->own, 5);
    EXPECT_EQ(l->ownW, 0.0001);
    EXPECT_FALSE(Mad60QBlend::make(7, {}));
}

// Lays the keys' colours side by side as a frame and blends them into LED 0, the first key being
// its own. The list must not be empty, since the record is dereferenced unchecked. The 0xEE fill
// makes an unwritten byte show.
Bytes blendOne(std::vector<std::pair<std::array<uint8_t, 3>, double>> keys, bool on, bool low) {
    Bytes frame;
    std::vector<BlendPair> entry;
    for (size_t i = 0; i < keys.size(); ++i) {
        frame.insert(frame.end(), keys[i].first.begin(), keys[i].first.end());
        entry.push_back({int64_t(i), keys[i].second});
    }
    Bytes out(3, 0xEE);
    Mad60QBlend::apply(frame, {*Mad60QBlend::make(0, entry)}, on, low, out);
    return out;
}

TEST(Mad60QModel, Blending) {
    // What the neighbours add, the own colour gives up: 174 + 26 and 150 + 23 + 27 both come to
    // 200.
    EXPECT_EQ(blendOne({{{200, 0, 0}, 1}, {{0, 200, 0}, 0.5}}, true, false), (Bytes{174, 26, 0}));
    EXPECT_EQ(blendOne({{{200, 0, 0}, 1}, {{0, 200, 0}, 1}, {{0, 0, 200}, 1}}, true, false),
              (Bytes{150, 23, 27}));
    // A dim own colour takes nothing from a bright neighbour.
    EXPECT_EQ(blendOne({{{30, 0, 0}, 1}, {{0, 200, 0}, 1}}, true, false), (Bytes{30, 0, 0}));
    EXPECT_EQ(blendOne({{{255, 255, 255}, 1}, {{255, 0, 0}, 1}}, true, false),
              (Bytes{255, 210, 210}));
    EXPECT_EQ(blendOne({{{200, 0, 0}, 1}, {{0, 200, 0}, 1}}, false, false), (Bytes{200, 0, 0}));
    // Near-black is cleaned even with blending off.
    EXPECT_EQ(blendOne({{{4, 4, 3}, 1}}, false, false), (Bytes{0, 0, 0}));
    // The curve runs before the cleaning: 20 becomes 4, and 4, 4, 4 is then cleared. In the other
    // order 20 would pass the cleaning and leave a faint 4.
    EXPECT_EQ(blendOne({{{20, 20, 20}, 1}}, false, true), (Bytes{0, 0, 0}));
    // An LED outside the output and LEDs without a record are left alone.
    Bytes out(6, 0xEE);
    // LED 5 would need bytes 15 to 17 of a six-byte output.
    Mad60QBlend::apply(Bytes{9, 9, 9}, {*Mad60QBlend::make(5, {{0, 1}})}, true, false, out);
    EXPECT_EQ(out, Bytes(6, 0xEE));
}

TEST(Mad60QModel, LowCurveAndNearBlack) {
    const auto& t = Mad60QLow::table();
    // The curve meets the unchanged values at 80 without a visible step: 79 gives 78, 80 gives 80.
    const std::pair<int, int> cases[] = {{0, 0},   {7, 0},   {8, 1},   {14, 2},  {20, 4},
                                         {40, 17}, {60, 42}, {79, 78}, {80, 80}, {255, 255}};
    for (const auto& [i, v] : cases) EXPECT_EQ(t[size_t(i)], v) << i;
    // Cleaning goes by whole triples: 4, 4, 4 turns black, 5, 0, 0 stays for its one channel above
    // 4, and the leftover 1 is no full triple.
    Bytes f = {4, 4, 4, 5, 0, 0, 1};
    NearBlack::clean(f);
    EXPECT_EQ(f, (Bytes{0, 0, 0, 5, 0, 0, 1}));
    Bytes tiny = {1, 1};
    NearBlack::clean(tiny);
    EXPECT_EQ(tiny, (Bytes{1, 1}));
}

TEST(Mad60QModel, BlendSetting) {
    auto& s = platform::settings();
    // A missing setting counts as on, and so does text that is not a bool, such as "no" below.
    s.remove(Mad60Q::blendKey);
    EXPECT_TRUE(Mad60Q::blendOn());
    Mad60Q::setBlendOn(false);
    EXPECT_FALSE(Mad60Q::blendOn());
    s.set(Mad60Q::blendKey, std::string("no"));
    EXPECT_TRUE(Mad60Q::blendOn());
    // A bool as the settings file gives it back after a restart.
    s.set(Mad60Q::blendKey, std::string("false"));
    EXPECT_FALSE(Mad60Q::blendOn());
    s.set(Mad60Q::blendKey, std::string("true"));
    EXPECT_TRUE(Mad60Q::blendOn());
    // The settings are shared by the whole process, so the key is removed for tests that run
    // later.
    s.remove(Mad60Q::blendKey);
    EXPECT_FALSE(Mad60Q::linear());
    EXPECT_FALSE(Mad60Q::fullFrames());
}

}  // namespace
}  // namespace ovik
