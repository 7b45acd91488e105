// The real program draws each sample of its on-screen HUD as a PNG, dark or
// light, ends by itself, and says when it could not.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// Runs the program as a child process in a private home that is made for each test and removed
// after it. Each run appends to the one output.txt there, so output() holds the text of all the
// test's runs so far and a single search can judge several of them.
class HudSnapshot : public testing::Test {
  protected:
    void SetUp() override { root_ = e2e::makePrivateHome("ovik-hud-snap"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    int run(const std::vector<std::string>& args, bool light) {
        auto set = e2e::privateEnvironment(root_);
        if (light) set["SNAP_LIGHT"] = "";
        return e2e::runProgram(args, set, {"SNAP_"},
                               {.out = root_ / "output.txt", .err = {}, .append = true});
    }
    std::string output() const { return e2e::readText(root_ / "output.txt"); }

    fs::path root_;
};

int grey(const QImage& img, int x, int y) {
    return qGray(img.pixel(x, y));
}

TEST_F(HudSnapshot, EverySampleIsDrawnDarkAndLightAndTheProgramEnds) {
    std::vector<QImage> seen;
    for (const char* kind : {"fav", "sat", "pause", "bright"}) {
        for (const bool light : {false, true}) {
            const fs::path png =
                root_ / (std::string("hud-") + kind + (light ? "-light" : "-dark") + ".png");
            ASSERT_EQ(run({"--hud-snapshot", kind, png.string()}, light), 0) << output();
            const QImage img(QString::fromStdString(png.string()));
            // A file that cannot be read loads as a null image of size 0 by 0, so stopping here
            // keeps the pixel reads below in range.
            ASSERT_EQ(img.size(), QSize(676, 240)) << kind;
            EXPECT_NEAR(grey(img, 0, 0), light ? 217 : 0, 1) << kind;
            // This is pixel (338, 184), halfway across; a dark picture needs about 28 here but 0
            // in the corner, so one flat grey cannot pass.
            EXPECT_NEAR(grey(img, 2 * (24 + 145), 2 * (24 + 68)), light ? 241 : 28, 2) << kind;
            // A run that ignored the sample name or the light setting would repeat an earlier
            // picture.
            for (const QImage& other : seen) EXPECT_NE(img, other) << kind << light;
            seen.push_back(img);
        }
    }
    EXPECT_EQ(output().find("截图写入失败"), std::string::npos) << output();
}

TEST_F(HudSnapshot, WithoutItsTwoWordsOrAPlaceToWriteTheSwitchSaysWhy) {
    EXPECT_EQ(run({"--hud-snapshot", "sat"}, false), 2);
    EXPECT_NE(output().find("--hud-snapshot 需要参数: 样例名和输出图片路径"), std::string::npos)
        << output();
    const fs::path nowhere = root_ / "no-such-folder" / "x.png";
    // A failed write ends with 1, a missing argument with 2.
    EXPECT_EQ(run({"--hud-snapshot", "fav", nowhere.string()}, false), 1);
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_NE(output().find("截图写入失败: " + nowhere.string()), std::string::npos) << output();
}

}  // namespace
}  // namespace ovik
