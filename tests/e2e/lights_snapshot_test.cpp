// The real program writes the lights page of a simulated K99 as a PNG, in
// the light and in the dark look, and ends by itself.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

class LightsSnapshot : public testing::Test {
  protected:
    void SetUp() override { root_ = e2e::makePrivateHome("ovik-snap"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Runs the program to its end with the look variable set; its exit
    // status, or -1 when it did not end normally.
    int snapshot(const fs::path& out, const std::map<std::string, std::string>& extra) {
        auto set = e2e::privateEnvironment(root_);
        for (const auto& [k, v] : extra) set[k] = v;
        return e2e::runProgram({"--lights-snapshot", out.string()}, set, {"SNAP_"},
                               {.out = root_ / "output.txt", .err = {}, .append = true});
    }

    std::string output() const { return e2e::readText(root_ / "output.txt"); }

    fs::path root_;
};

// The share of pixels whose colour differs between two images of one size.
double differing(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); y += 2) {
        for (int x = 0; x < a.width(); x += 2) n += a.pixel(x, y) != b.pixel(x, y);
    }
    return double(n) / ((a.width() / 2) * (a.height() / 2));
}

TEST_F(LightsSnapshot, TheProgramWritesThePageInTheLightAndTheDarkLook) {
    const fs::path light = root_ / "light.png", dark = root_ / "dark.png";
    // A demo frame of an ambient look fills the keyboard preview.
    ASSERT_EQ(snapshot(light, {{"SNAP_LIGHT", "1"}, {"SNAP_DEMO", "波浪·彩虹"}}), 0) << output();
    ASSERT_EQ(snapshot(dark, {{"SNAP_DARK", "1"}, {"SNAP_DEMO", "波浪·彩虹"}}), 0) << output();

    const QImage a(QString::fromStdString(light.string()));
    const QImage b(QString::fromStdString(dark.string()));
    ASSERT_FALSE(a.isNull()) << output();
    ASSERT_FALSE(b.isNull()) << output();
    // The first-launch window, drawn whole.
    EXPECT_EQ(a.size(), QSize(1315, 760));
    EXPECT_EQ(a.size(), b.size());
    // Not one flat colour: the preview, texts and cards are drawn.
    std::set<QRgb> colours;
    for (int y = 0; y < a.height(); y += 7) {
        for (int x = 0; x < a.width(); x += 7) colours.insert(a.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 200u);
    // The looks differ, in the window's own background above all.
    EXPECT_GT(differing(a, b), 0.3);
    EXPECT_GT(QColor(a.pixel(700, 5)).lightness(), 200);
    EXPECT_LT(QColor(b.pixel(700, 5)).lightness(), 60);
    // The keyboard preview shows the demo frame in colour in both.
    const QColor key = QColor(a.pixel(520, 175));
    EXPECT_GT(key.saturation(), 80) << "the preview shows no coloured keys";
}

// With one of the playing effect's options away from its default, the
// options button carries a dot: outside the keyboard picture, which shows
// the effect as its options draw it, the page is drawn the same but for a
// few pixels in the upper right corner of that button.
TEST_F(LightsSnapshot, AChangedOptionDotsTheOptionsButtonAndNothingElse) {
    const fs::path plain = root_ / "plain.png", changed = root_ / "changed.png",
                   later = root_ / "dump.png";
    const std::map<std::string, std::string> playing = {{"SNAP_LIGHT", "1"}, {"SNAP_PLAY", "光环"}};
    ASSERT_EQ(snapshot(plain, playing), 0) << output();
    auto withOption = playing;
    withOption["SNAP_OPT"] = "lights.halo.lastOnly=1";
    ASSERT_EQ(snapshot(changed, withOption), 0) << output();
    // Where the keyboard picture lies, as the dump switch prints it: its top
    // above the window's bottom and its height.
    fs::remove(root_ / "output.txt");
    auto dumped = playing;
    dumped["SNAP_DUMP"] = "1";
    ASSERT_EQ(snapshot(later, dumped), 0) << output();
    const std::string out = output();
    const auto number = [&out](const std::string& name) {
        const auto at = out.find("\n" + name + " ");
        return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + name.size() + 2);
    };
    const double above = number("键盘"), tall = number("键盘高");
    ASSERT_GT(above, 0) << out;
    ASSERT_GT(tall, 0) << out;

    const QImage a(QString::fromStdString(plain.string()));
    const QImage b(QString::fromStdString(changed.string()));
    ASSERT_FALSE(a.isNull()) << output();
    ASSERT_EQ(a.size(), b.size());
    const double s = a.height() / 760.0;
    const QRect picture(0, int((760 - above) * s) - 2, a.width(), int(tall * s) + 4);
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (picture.contains(x, y)) continue;
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(box.isEmpty()) << "the dot is drawn";
    EXPECT_LE(box.width(), 10) << box.x() << "," << box.y();
    EXPECT_LE(box.height(), 10) << box.x() << "," << box.y();
    const QColor centre = b.pixelColor(box.center());
    EXPECT_GT(centre.blue(), centre.red() + 60) << "in the accent blue";
}

// A picture that cannot be written ends the run with a failure status and a
// line naming the path: in a folder that is not there, and where a folder
// stands at the path itself.
TEST_F(LightsSnapshot, AnUnwritablePathIsSaidAndTheRunFails) {
    fs::create_directories(root_ / "taken.png");
    for (const fs::path& bad : {root_ / "no-such-folder" / "page.png", root_ / "taken.png"}) {
        fs::remove(root_ / "output.txt");
        EXPECT_EQ(snapshot(bad, {{"SNAP_LIGHT", "1"}}), 1) << bad << "\n" << output();
        EXPECT_FALSE(fs::is_regular_file(bad));
        EXPECT_NE(output().find("截图写入失败: " + bad.string() + ": "), std::string::npos)
            << output();
    }
    EXPECT_FALSE(fs::exists(root_ / "no-such-folder"));
}

// The switch without its path says what it needs and ends at once instead
// of running a snapshot with nothing to write.
TEST_F(LightsSnapshot, WithoutAPathTheSwitchSaysWhatItNeedsAndEnds) {
    const int status =
        e2e::runProgram({"--lights-snapshot"}, e2e::privateEnvironment(root_), {"SNAP_"},
                        {.out = root_ / "out.txt", .err = root_ / "err.txt"});
    EXPECT_EQ(status, 2);
    EXPECT_NE(e2e::readText(root_ / "err.txt").find("--lights-snapshot 需要参数: 输出图片路径\n"),
              std::string::npos)
        << e2e::readText(root_ / "err.txt");
    EXPECT_EQ(e2e::readText(root_ / "out.txt"), "");
}

// The share of pixels that differ between two images inside a rectangle.
double differingIn(const QImage& a, const QImage& b, const QRect& r) {
    int n = 0, all = 0;
    const QRect area = r.intersected(a.rect()).intersected(b.rect());
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            n += a.pixel(x, y) != b.pixel(x, y);
            ++all;
        }
    }
    return all == 0 ? 0 : double(n) / all;
}

// The page with the sidebar folded, and the same page with the category
// switches of one run: the pop-up list is drawn next to the rail, and a
// search, a hovered row or the style pop-over change the picture where
// they belong only.
TEST_F(LightsSnapshot, CategoryListStylePopOverAndTheirSwitches) {
    auto shot = [this](const std::string& name, std::map<std::string, std::string> env) {
        env["SNAP_LIGHT"] = "1";
        const fs::path out = root_ / (name + ".png");
        EXPECT_EQ(snapshot(out, env), 0) << output();
        return QImage(QString::fromStdString(out.string()));
    };
    const QImage folded = shot("folded", {{"SNAP_SIDEBAR", "0"}});
    const QImage pop = shot("pop", {{"SNAP_SIDEBAR", "0"}, {"SNAP_CATPOP", "全部"}});
    const QImage hover =
        shot("hover", {{"SNAP_SIDEBAR", "0"}, {"SNAP_CATPOP", "全部"}, {"SNAP_CATHOVER", "3"}});
    const QImage none =
        shot("none", {{"SNAP_SIDEBAR", "0"}, {"SNAP_CATPOP", "全部"}, {"SNAP_CATQ", "zzzz-none"}});
    const QImage open = shot("open", {{"SNAP_SIDEBAR", "1"}});
    const QImage openPop = shot("open-pop", {{"SNAP_SIDEBAR", "1"}, {"SNAP_CATPOP", "全部"}});
    const QImage style = shot("style", {{"SNAP_STYLEPOP", "1"}, {"SNAP_SIDEBAR", "1"}});
    for (const QImage* img : {&folded, &pop, &hover, &none, &open, &openPop, &style}) {
        ASSERT_FALSE(img->isNull()) << output();
        ASSERT_EQ(img->size(), folded.size());
    }
    const double s = folded.width() / 1315.0;
    const auto at = [s](int x, int y, int w, int h) {
        return QRect(int(x * s), int(y * s), int(w * s), int(h * s));
    };
    // The list lies right of the rail; the settings rail on the far right
    // is untouched.
    const QRect list = at(84, 250, 270, 420), rightRail = at(1235, 60, 75, 440);
    EXPECT_GT(differingIn(folded, pop, list), 0.3);
    EXPECT_EQ(differingIn(folded, pop, rightRail), 0);
    // The open category's rail button is marked.
    const QRect allButton = at(14, 690, 52, 50);
    EXPECT_GT(differingIn(folded, pop, allButton), 0.05);
    // A hovered row changes a little of the list, not the whole of it.
    const double hovered = differingIn(pop, hover, list);
    EXPECT_GT(hovered, 0.0);
    EXPECT_LT(hovered, 0.2);
    // A search without hits empties the list: below its message only the
    // panel's fill is left, where thumbnails and names were.
    const auto colours = [](const QImage& img, const QRect& r) {
        std::set<QRgb> c;
        for (int y = r.top(); y <= r.bottom(); y += 2) {
            for (int x = r.left(); x <= r.right(); x += 2) c.insert(img.pixel(x, y));
        }
        return c.size();
    };
    const QRect lower = at(90, 380, 250, 200);
    EXPECT_GT(colours(pop, lower), 100u);
    EXPECT_LE(colours(none, lower), 2u);
    // With the sidebar shown no list is drawn.
    EXPECT_EQ(differing(open, openPop), 0);
    // The style pop-over lies over the right part of the page.
    EXPECT_GT(differing(open, style), 0.05);
    EXPECT_EQ(differingIn(open, style, at(0, 0, 260, 760)), 0) << "the effect column stays";
}

TEST_F(LightsSnapshot, TheDumpSwitchPrintsTheHeaderLabelsAndTheDockLayout) {
    ASSERT_EQ(snapshot(root_ / "dump.png", {{"SNAP_LIGHT", "1"}, {"SNAP_DUMP", "1"}}), 0);
    const std::string out = output();
    EXPECT_NE(out.find("  简介 hidden=false h="), std::string::npos) << out;
    for (const char* name : {"设置条 ", "配色区 ", "速度 ", "叠加下拉 ", "配色区高 "}) {
        const auto at = out.find(std::string("\n") + name);
        ASSERT_NE(at, std::string::npos) << name << "\n" << out;
        // One number with one decimal follows the name.
        const std::string rest = out.substr(at + 1 + std::string(name).size(), 16);
        char* end = nullptr;
        std::strtod(rest.c_str(), &end);
        EXPECT_NE(end, rest.c_str()) << name;
    }
    // Without the switch none of it is printed.
    fs::remove(root_ / "output.txt");
    ASSERT_EQ(snapshot(root_ / "plain.png", {{"SNAP_LIGHT", "1"}}), 0);
    EXPECT_EQ(output().find("配色区高"), std::string::npos);
}

// The background switches set both boxes as a user does (colour, switch,
// level); the run says what each box shows and what the player was handed,
// and whether the base card's box shows with nothing playing.
TEST_F(LightsSnapshot, TheBackgroundSwitchesSayWhatBothBoxesShowAndWhatThePlayerGot) {
    ASSERT_EQ(
        snapshot(root_ / "bg.png",
                 {{"SNAP_MUSBG", "#FF0000"}, {"SNAP_AUTOBG", "#00FF00"}, {"SNAP_BGSHOW", "1"}}),
        0)
        << output();
    const std::string out = output();
    EXPECT_NE(out.find("音乐底色:底层 开 #FF0000 30% → (r: 76.5, g: 0.0, b: 0.0);"
                       "音乐律动层 开 #00FF00 → (r: 0.0, g: 76.5, b: 0.0)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("底色框: 隐藏 · 有暗键: false\n"), std::string::npos) << out;
}

TEST_F(LightsSnapshot, TheTabSwitchTakesAnIntegerOnly) {
    const fs::path plain = root_ / "plain.png", bad = root_ / "bad.png", more = root_ / "more.png";
    ASSERT_EQ(snapshot(plain, {{"SNAP_LIGHT", "1"}}), 0);
    ASSERT_EQ(snapshot(bad, {{"SNAP_LIGHT", "1"}, {"SNAP_TAB", "x2"}}), 0);
    ASSERT_EQ(snapshot(more, {{"SNAP_LIGHT", "1"}, {"SNAP_TAB", "4"}}), 0);
    const QImage a(QString::fromStdString(plain.string()));
    const QImage b(QString::fromStdString(bad.string()));
    const QImage c(QString::fromStdString(more.string()));
    ASSERT_FALSE(a.isNull() || b.isNull() || c.isNull()) << output();
    EXPECT_EQ(differing(a, b), 0) << "\"x2\" is no integer";
    // 3 and more open the "more" page next to the rail.
    EXPECT_GT(differing(a, c), 0.02);
}

}  // namespace
}  // namespace ovik
