// The real program, run against a simulated K99, writes the zoned-effect
// editor as a PNG beside the page: its canned definitions, in the light and
// the dark look, with the grids and the zone box, and says so when the
// picture cannot be written.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "build_paths.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

class CfxSnapshot : public testing::Test {
  protected:
    void SetUp() override { root_ = e2e::makePrivateHome("ovik-cfx-snap"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    int run(const std::map<std::string, std::string>& extra) {
        auto set = e2e::privateEnvironment(root_);
        for (const auto& [k, v] : extra) set[k] = v;
        return e2e::runProgram({"--lights-snapshot", (root_ / "page.png").string()}, set, {"SNAP_"},
                               {.out = root_ / "output.txt", .err = {}, .append = true});
    }
    std::string output() const { return e2e::readText(root_ / "output.txt"); }

    fs::path root_;
};

// The mean lightness of a strip of the picture.
double lightness(const QImage& img, QRect r) {
    double sum = 0;
    int n = 0;
    for (int y = r.top(); y < r.bottom(); y += 3) {
        for (int x = r.left(); x < r.right(); x += 3) {
            sum += QColor(img.pixel(x, y)).lightnessF();
            ++n;
        }
    }
    return n > 0 ? sum / n : 0;
}

TEST_F(CfxSnapshot, TheEditorIsDrawnLightAndDarkForEachCannedState) {
    // Kept for a person to look at, beside the build.
    const fs::path keep = fs::path(OVIK_BUILD_DIR) / "cfx-snapshots";
    fs::create_directories(keep);
    struct Case {
        const char* file;
        const char* state;
        const char* look;
        std::map<std::string, std::string> more;
    };
    const std::vector<Case> cases{
        {"cfx-multi-light.png", "multi", "SNAP_LIGHT", {}},
        {"cfx-multi-dark.png", "multi", "SNAP_DARK", {}},
        {"cfx-show-light.png",
         "show",
         "SNAP_LIGHT",
         {{"SNAP_CFX_CUR", "1"}, {"SNAP_CFX_CAT", "音乐灯光秀"}}},
    };
    std::map<std::string, QImage> shots;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path out = root_ / c.file;
        std::map<std::string, std::string> env = c.more;
        env["SNAP_CFX"] = out.string();
        env["SNAP_CFX_STATE"] = c.state;
        env[c.look] = "1";
        ASSERT_EQ(run(env), 0) << output();
        const QImage img(QString::fromStdString(out.string()));
        ASSERT_FALSE(img.isNull()) << output();
        // The window's size: the layout's width and at least 748 points high.
        EXPECT_GE(img.height(), 748);
        EXPECT_GT(img.width(), 1100);
        fs::copy_file(out, keep / c.file, fs::copy_options::overwrite_existing);
        shots[c.file] = img;
    }
    // The light look has a light window, the dark look a dark one, and the
    // keyboard picture is dark in both (its top left, inside the margins).
    const QRect background(QPoint(6, 200), QSize(14, 300));
    const QRect keyboard(QPoint(40, 110), QSize(600, 200));
    EXPECT_GT(lightness(shots["cfx-multi-light.png"], background), 0.8);
    EXPECT_LT(lightness(shots["cfx-multi-dark.png"], background), 0.25);
    for (const auto& [name, img] : shots) {
        EXPECT_LT(lightness(img, keyboard), 0.45) << name;
    }
    EXPECT_NE(shots["cfx-multi-light.png"], shots["cfx-show-light.png"]);
    // The page's own picture is written as well.
    EXPECT_TRUE(fs::exists(root_ / "page.png"));
}

// The picture is of one fixed moment: a breathing zone drawn bright in one
// run and dark in the next would make the pictures useless to compare.
TEST_F(CfxSnapshot, TwoRunsDrawTheSameEditor) {
    std::vector<QImage> shots;
    for (const char* file : {"one.png", "two.png"}) {
        const fs::path out = root_ / file;
        ASSERT_EQ(run({{"SNAP_CFX", out.string()},
                       {"SNAP_CFX_STATE", "show"},
                       {"SNAP_CFX_CUR", "1"},
                       {"SNAP_LIGHT", "1"}}),
                  0)
            << output();
        shots.emplace_back(QString::fromStdString(out.string()));
        ASSERT_FALSE(shots.back().isNull()) << output();
    }
    EXPECT_EQ(shots[0], shots[1]);
}

TEST_F(CfxSnapshot, APictureThatCannotBeWrittenFailsTheRun) {
    const fs::path blocked = root_ / "blocked";
    { std::ofstream(blocked) << "a file where the folder should be"; }
    EXPECT_NE(run({{"SNAP_CFX", (blocked / "x.png").string()}, {"SNAP_LIGHT", "1"}}), 0);
    EXPECT_NE(output().find("分区灯效截图写入失败"), std::string::npos) << output();
}

}  // namespace
}  // namespace ovik
