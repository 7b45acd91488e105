// `--fx-dump`: which moments and keys it renders, the lines it prints and its
// failure for a name the ambient catalogue does not hold.
#include "devtools/fx_dump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "boards/calibration.h"
#include "boards/key_map.h"
#include "devtools/dev_switches.h"
#include "drivers/common/hid_helpers.h"
#include "effects/ambient_list.h"
#include "platform/files/data_dir.h"

namespace ovik {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// An ambient look whose red is the time's fraction, green a hundredth of the
// key's slot.
const std::vector<ReactiveEffect>& looks() {
    static const std::vector<ReactiveEffect> list = {
        amb("时钟", [](double t, const KeySlot& key, double, double) {
            return Rgb{std::fmod(t, 1.0), 0.01 * static_cast<double>(key.slot), 0};
        })};
    return list;
}

TEST(FxDump, MomentsFromTheEnvironment) {
    struct Case {
        FxDumpEnv env;
        std::vector<double> moments;
    };
    const std::vector<double> defaults = {1000, 1003.7, 1011.25, 1019.9, 1033.3};
    const std::vector<Case> cases = {
        {{}, defaults},
        {{.n = "3"}, {1000, 1000.1, 1000.2}},
        {{.n = "0"}, {}},
        {{.n = "-2"}, {}},
        {{.n = "+2", .t0 = "5", .step = "2"}, {5, 7}},
        {{.n = "2", .t0 = "x", .step = "?"}, {1000, 1000.1}},
        {{.n = "2.5"}, defaults},
        {{.n = "two"}, defaults},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(fxDumpMoments(cases[i].env), cases[i].moments) << "case " << i;
    }
}

TEST(FxDump, KeysFromTheEnvironment) {
    EXPECT_EQ(fxDumpKeys({}), KeyMap::k99());
    // The MAD60Q renders on its own shipped map (calibrated when the user
    // calibrated it).
    const KeySlots mad = HidHelpers::map("mad60q_map").keys;
    ASSERT_FALSE(mad.empty());
    EXPECT_EQ(fxDumpKeys({.snapBoard = "mad60q"}), Calibration::apply("mad60q", mad));
    const KeySlots dk = fxDumpKeys({.snapMap = "eweadn_dk108_map", .snapBoard = "mad60q"});
    ASSERT_FALSE(dk.empty());
    EXPECT_EQ(dk.front().name, "Esc");
    EXPECT_EQ(dk.front().code, 41);
    // A map name is never a path.
    EXPECT_TRUE(fxDumpKeys({.snapMap = "../res/k99_map"}).empty());
    EXPECT_TRUE(fxDumpKeys({.snapMap = "no_such_map"}).empty());
}

// "SNAP_BOARD=mad60q" renders on the MAD60Q's calibrated keys: its map from
// the resource folder, rewritten by the user's calibration of that board.
TEST(FxDump, Mad60qBoardKeysAreItsCalibratedMap) {
    const std::filesystem::path dir = platform::dataDir() / "fx-dump-maps";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "mad60q_map.json")
        << R"({"keys": [{"slot": 0, "name": "Esc", "code": 41, "x": 0, "y": 0},
                        {"slot": 1, "name": "Q", "code": 20, "x": 1, "y": 0},
                        {"slot": 2, "name": "W", "code": 26, "x": 2, "y": 0}]})";
    const KeyMap::Finder finder =
        [dir](const std::string& name) -> std::optional<std::filesystem::path> {
        return dir / (name + ".json");
    };
    // The user measured Q's light at slot 5.
    const auto calibration = Calibration::url("mad60q");
    std::ofstream(calibration) << R"({"board": "mad60q", "slots": {"5": 20}})";

    const KeySlots keys = fxDumpKeys({.snapBoard = "mad60q"}, finder);
    ASSERT_EQ(keys.size(), 3u);
    std::map<std::string, int64_t> slotOf;
    for (const KeySlot& k : keys) slotOf[k.name] = k.slot;
    EXPECT_EQ(slotOf["Esc"], 0);
    EXPECT_EQ(slotOf["Q"], 5);
    EXPECT_EQ(slotOf["W"], 2);
    // Another board, or a map that names the keys, is not the MAD60Q's.
    EXPECT_EQ(fxDumpKeys({.snapBoard = "k99"}, finder), KeyMap::k99());
    EXPECT_NE(fxDumpKeys({.snapMap = "eweadn_dk108_map", .snapBoard = "mad60q"}, finder), keys);

    std::filesystem::remove(calibration);
    std::filesystem::remove_all(dir);
}

TEST(FxDump, PrintsOneLinePerMomentAndOptionalCentres) {
    const KeySlots keys = {KeySlot{2, "a", 0, Rect{0, 0, 25, 20}},
                           KeySlot{300, "far", 0, Rect{100, 0, 1, 3}}};
    std::ostringstream out;
    EXPECT_EQ(fxDump("时钟", looks(), keys, {1000.5, 7.25}, true, out), 0);
    const auto l = lines(out.str());
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "12.5 10.0 100.5 1.5");
    EXPECT_EQ(l[1], "127 5 0 0 0 0");  // 0.5 and 0.02 of 255; the far slot is black
    EXPECT_EQ(l[2], "63 5 0 0 0 0");
}

TEST(FxDump, EveryKeyOfTheK99ByDefault) {
    std::ostringstream out;
    EXPECT_EQ(fxDump("时钟", looks(), KeyMap::k99(), fxDumpMoments({}), false, out), 0);
    const auto l = lines(out.str());
    ASSERT_EQ(l.size(), 5u);
    for (const std::string& line : l) EXPECT_EQ(words(line).size(), 3 * KeyMap::k99().size());
}

TEST(FxDump, KeyPressEffectsCannotBeDumped) {
    std::ostringstream out;
    EXPECT_EQ(fxDump("涟漪", looks(), KeyMap::k99(), {1000}, false, out), 1);
    EXPECT_EQ(out.str(), "没有这个效果: 涟漪\n");

    // Through the program's own switch: "涟漪" is a key-press effect only.
    std::ostringstream captured;
    std::streambuf* was = std::cout.rdbuf(captured.rdbuf());
    const auto status = runDevSwitch({"ovik", "--fx-dump", "涟漪"}, builtInSwitchBodies());
    std::cout.rdbuf(was);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(captured.str(), "没有这个效果: 涟漪\n");
}

// The music group's "Marzel同款" row is a look that renders: through the
// program's own switch it prints its moments instead of a refusal.
TEST(FxDump, TheMarzelLookOfTheMusicGroupRenders) {
    std::ostringstream captured;
    std::streambuf* was = std::cout.rdbuf(captured.rdbuf());
    const auto status = runDevSwitch({"ovik", "--fx-dump", "Marzel同款"}, builtInSwitchBodies());
    std::cout.rdbuf(was);
    EXPECT_EQ(status, 0) << captured.str();
    EXPECT_EQ(captured.str().find("没有这个效果"), std::string::npos);
    const auto l = lines(captured.str());
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(words(l.front()).size(), 3 * KeyMap::k99().size());
}

TEST(FxDump, ShortestDecimals) {
    EXPECT_EQ(shortestDecimal(12.5), "12.5");
    EXPECT_EQ(shortestDecimal(300), "300.0");
    EXPECT_EQ(shortestDecimal(0.1), "0.1");
    EXPECT_EQ(shortestDecimal(-4), "-4.0");
}

}  // namespace
}  // namespace ovik
