// The real program's "--k20-snapshot <png>": the speaker window with sample
// settings, drawn offscreen in the light look (and in the dark one with
// SNAP_DARK=1), written as a PNG, with status 0; without the file's path the
// start says what is missing. No device is touched.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>

#include "e2e/program_run.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// The lightness of the window's background, read at its top-left margin.
int background(const QImage& img) {
    return QColor(img.pixel(4, 4)).lightness();
}

TEST(K20Snapshot, TheWindowIsDrawnLightAndDark) {
    const fs::path root = e2e::makePrivateHome("ovik-e2e-k20snap");
    auto env = e2e::privateEnvironment(root);
    env.erase("OVIK_SIM");
    const fs::path light = root / "k20-light.png", dark = root / "k20-dark.png";
    const e2e::RunOutput out{root / "out.txt", {}, false};
    ASSERT_EQ(e2e::runProgram({"--k20-snapshot", light.string()}, env, {"SNAP_"}, out), 0)
        << e2e::readText(out.out);
    EXPECT_NE(e2e::readText(out.out).find("音箱窗口截图 → " + light.string()), std::string::npos);
    env["SNAP_DARK"] = "1";
    ASSERT_EQ(e2e::runProgram({"--k20-snapshot", dark.string()}, env, {"SNAP_"}, out), 0)
        << e2e::readText(out.out);
    const QImage l(QString::fromStdString(light.string()));
    const QImage d(QString::fromStdString(dark.string()));
    ASSERT_FALSE(l.isNull());
    ASSERT_FALSE(d.isNull());
    // 24 rows of controls: a window taller than wide, the same in both looks.
    EXPECT_GT(l.height(), 600);
    EXPECT_GT(l.width(), 500);
    EXPECT_EQ(l.size(), d.size());
    EXPECT_GT(background(l), 200);
    EXPECT_LT(background(d), 80);
    // Nothing was looked for: the snapshot touches no device.
    EXPECT_EQ(e2e::readText(out.out).find("K20 GT 音箱(USB"), std::string::npos);
    fs::remove_all(root);
}

TEST(K20Snapshot, WithoutAPathTheStartSaysWhatIsMissing) {
    const fs::path root = e2e::makePrivateHome("ovik-e2e-k20snap-missing");
    auto env = e2e::privateEnvironment(root);
    const e2e::RunOutput out{root / "out.txt", {}, false};
    EXPECT_EQ(e2e::runProgram({"--k20-snapshot"}, env, {"SNAP_"}, out), 2);
    EXPECT_NE(e2e::readText(out.out).find("--k20-snapshot"), std::string::npos)
        << e2e::readText(out.out);
    fs::remove_all(root);
}

}  // namespace
}  // namespace ovik
