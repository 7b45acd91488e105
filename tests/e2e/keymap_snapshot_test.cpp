// The real program's "--keymap-snapshot <mode> <png>": it draws the keymap
// window, its editor, a picker, the cheat sheet, the notice of missing
// access and the on-board mode against the simulated K99 V3 over its demo
// configuration, which never reaches keymap.json, and ends with status 0 once
// the picture is written; a picture it cannot draw ends with 1 and a line.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// Each test gets a home of its own, and every run of the program inside that test shares it.
// Pictures land there by name, and output.txt gathers the text of all runs, so a search in
// output() can also match an earlier run's line.
class KeymapSnapshot : public testing::Test {
  protected:
    void SetUp() override { root_ = e2e::makePrivateHome("ovik-keymap-snap"); }
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    int run(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra) {
        auto set = e2e::privateEnvironment(root_);
        // Erased before the extras go in, so a board is set only when the test's own `extra` names
        // one.
        set.erase("SNAP_BOARD");
        for (const auto& [k, v] : extra) set[k] = v;
        return e2e::runProgram(args, set, {"SNAP_", "OVIK_"},
                               {.out = root_ / "output.txt", .err = {}, .append = true});
    }
    std::string output() const { return e2e::readText(root_ / "output.txt"); }
    QImage picture(const std::string& name) const {
        return QImage(QString::fromStdString((root_ / name).string()));
    }

    fs::path root_;
};

TEST_F(KeymapSnapshot, TheWindowIsDrawnAtItsWidthAndTheDemoIsNeverSaved) {
    struct Case {
        std::string mode;
        std::map<std::string, std::string> env;
        int width;
    };
    // The "noperm" case gives a width that is no number and still expects 1000, the same as "fn"
    // with no width at all; "base" asks for 1200 and gets it. SNAP_LIGHT is set to an empty text:
    // its presence alone selects the light look.
    for (const Case& c :
         {Case{"fn", {}, 1000}, Case{"noperm", {{"SNAP_LIGHT", ""}, {"SNAP_W", "wide"}}, 1000},
          Case{"base", {{"SNAP_W", "1200"}, {"SNAP_BOARD", "k99"}}, 1200}}) {
        // Mode and width form the name, so "noperm" at 1000 becomes noperm1000.png, which is read
        // again after the loop.
        const std::string png = c.mode + std::to_string(c.width) + ".png";
        ASSERT_EQ(run({"--keymap-snapshot", c.mode, (root_ / png).string()}, c.env), 0)
            << c.mode << "\n"
            << output();
        const QImage img = picture(png);
        ASSERT_FALSE(img.isNull()) << c.mode;
        EXPECT_EQ(img.width(), c.width) << c.mode;
        EXPECT_EQ(img.height(), 680) << c.mode;
    }
    EXPECT_FALSE(fs::exists(root_ / "data" / "Ovik" / "keymap.json"));
    // The light picture is light: its background is the light panel's.
    const QImage light = picture("noperm1000.png");
    // Lightness runs from 0 to 1. The wide gap between 0.8 and 0.3 tells the two looks apart
    // without tying the test to exact shades.
    EXPECT_GT(light.pixelColor(2, 2).lightnessF(), 0.8);
    EXPECT_LT(picture("fn1000.png").pixelColor(2, 2).lightnessF(), 0.3);
}

TEST_F(KeymapSnapshot, PanelsAndTheOnBoardModeOfTheSimulatedKeyboard) {
    ASSERT_EQ(run({"--keymap-snapshot", "picker", (root_ / "picker.png").string()}, {}), 0)
        << output();
    EXPECT_EQ(picture("picker.png").size(), QSize(470, 380));
    // The on-board mode reads the simulated K99 V3 on its cable.
    ASSERT_EQ(run({"--keymap-snapshot", "hard", (root_ / "hard.png").string()},
                  {{"OVIK_SIM", "k99wired"}, {"SNAP_BOARD", "k99wired"}}),
              0)
        << output();
    // This line shows that the board was really opened through the simulation; the next test
    // expects the same text to be absent.
    EXPECT_NE(output().find("[改键] 打开 K99 V3 · 有线"), std::string::npos) << output();
    EXPECT_FALSE(picture("hard.png").isNull());
}

// The program is run directly here, because run() can add or replace variables but cannot take
// OVIK_SIM out.
TEST_F(KeymapSnapshot, WithoutSimulatedKeyboardsTheOnBoardModeOpensNoKeyboard) {
    auto set = e2e::privateEnvironment(root_);
    set.erase("OVIK_SIM");
    set["SNAP_BOARD"] = "k99wired";
    const int status =
        e2e::runProgram({"--keymap-snapshot", "hard", (root_ / "hard.png").string()}, set,
                        {"SNAP_", "OVIK_"}, {.out = root_ / "output.txt", .err = {}, .append = true});
    EXPECT_EQ(status, 0) << output();
    // The positive line comes first: the absence checked below would also hold for an empty
    // output.
    EXPECT_NE(output().find("截图模式:不碰任何设备"), std::string::npos) << output();
    EXPECT_EQ(output().find("[改键] 打开 K99 V3"), std::string::npos) << output();
}

TEST_F(KeymapSnapshot, WithBothSwitchesTheHudPictureIsDrawn) {
    const fs::path hud = root_ / "hud.png";
    const fs::path keymap = root_ / "keymap.png";
    ASSERT_EQ(run({"--keymap-snapshot", "fn", keymap.string(), "--hud-snapshot", "sat", hud.string()},
                  {}),
              0)
        << output();
    EXPECT_EQ(picture("hud.png").size(), QSize(676, 240));
    // With both switches given, the HUD picture takes precedence and the keymap one is not written
    // at all.
    EXPECT_FALSE(fs::exists(keymap));
}

TEST_F(KeymapSnapshot, TheMacroLibraryWindowIsDrawnLightAndDark) {
    ASSERT_EQ(
        run({"--keymap-snapshot", "macropage", (root_ / "m.png").string()}, {{"SNAP_HOVER", ""}}),
        0)
        << output();
    EXPECT_EQ(picture("m.png").size(), QSize(860, 540));
    // No SNAP_LIGHT in this run, so the dark look is the default one; the second run differs by
    // that variable.
    EXPECT_LT(picture("m.png").pixelColor(2, 2).lightnessF(), 0.3);
    ASSERT_EQ(
        run({"--keymap-snapshot", "macropage", (root_ / "ml.png").string()}, {{"SNAP_LIGHT", ""}}),
        0)
        << output();
    EXPECT_GT(picture("ml.png").pixelColor(2, 2).lightnessF(), 0.8);
    EXPECT_FALSE(fs::exists(root_ / "data" / "Ovik" / "keymap.json"));
}

TEST_F(KeymapSnapshot, WhatCannotBeDrawnEndsWithAReason) {
    // The on-board mode is the K99 V3's only.
    EXPECT_EQ(run({"--keymap-snapshot", "hard", (root_ / "h.png").string()}, {}), 1);
    EXPECT_NE(output().find("板载模式只有 K99 V3 有"), std::string::npos);
    // A mode without its picture path is a usage error with status 2, apart from the 1 for a
    // picture that cannot be drawn.
    EXPECT_EQ(run({"--keymap-snapshot", "fn"}, {}), 2);
    EXPECT_NE(output().find("--keymap-snapshot 需要参数"), std::string::npos);
}

}  // namespace
}  // namespace ovik
