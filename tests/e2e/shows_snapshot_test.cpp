// The real program's light show switches: the show editor, its picker and
// the show panel written as PNGs in the light and the dark look; shows fed in
// through SNAP_SHOWIMPORT as their own share code, a share code and a file,
// and the saved shows printed back through SNAP_SHOWEXPORT; the zone light
// show sharing self-test.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "e2e/program_run.h"
#include "light_show/show_def.h"
#include "light_show/show_share.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

class ShowSwitches : public testing::Test {
  protected:
    void SetUp() override { root_ = e2e::makePrivateHome("ovik-show-snap"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    int snapshot(const fs::path& out, const std::map<std::string, std::string>& extra) {
        auto set = e2e::privateEnvironment(root_);
        for (const auto& [k, v] : extra) set[k] = v;
        fs::remove(root_ / "output.txt");
        return e2e::runProgram({"--lights-snapshot", out.string()}, set, {"SNAP_", "OVIK_SHOWS"},
                               {.out = root_ / "output.txt", .err = root_ / "errors.txt"});
    }
    std::string output() const { return e2e::readText(root_ / "output.txt"); }
    std::string errors() const { return e2e::readText(root_ / "errors.txt"); }

    // The line of the output that starts with `head`, without it.
    std::string lineAfter(const std::string& head) const {
        const std::string out = output();
        const auto at = out.find(head);
        if (at == std::string::npos) return {};
        const auto end = out.find('\n', at);
        return out.substr(at + head.size(),
                          end == std::string::npos ? end : end - at - head.size());
    }

    fs::path root_;
};

TEST_F(ShowSwitches, TheEditorItsPickerAndThePanelAreWrittenInBothLooks) {
    struct Look {
        const char* var;
        bool dark;
    };
    for (const Look look : {Look{"SNAP_LIGHT", false}, Look{"SNAP_DARK", true}}) {
        const std::string tag = look.dark ? "dark" : "light";
        const fs::path page = root_ / ("page-" + tag + ".png");
        const fs::path editor = root_ / ("editor-" + tag + ".png");
        ASSERT_EQ(snapshot(page, {{look.var, "1"},
                                  {"SNAP_SHOW", editor.string()},
                                  {"SNAP_SHOW_NAME", "星河漫游"},
                                  {"SNAP_SHOW_PICK", "0"},
                                  {"SNAP_SHOWPOP", "1"}}),
                  0)
            << errors();
        const QImage ed(QString::fromStdString(editor.string()));
        const QImage pick(QString::fromStdString(root_.string() + "/editor-" + tag + "-pick.png"));
        const QImage pg(QString::fromStdString(page.string()));
        ASSERT_FALSE(ed.isNull()) << tag;
        ASSERT_FALSE(pick.isNull()) << tag << " (the picker beside the editor's picture)";
        ASSERT_FALSE(pg.isNull()) << tag;
        EXPECT_EQ(pick.width(), 649) << "the picker is 649 points wide whatever the board";
        EXPECT_GT(ed.width(), 900);
        // The editor's corner is the window's panel colour of the look.
        const QColor corner = ed.pixelColor(2, 2);
        EXPECT_EQ(corner.lightness() < 128, look.dark) << tag << " " << corner.name().toStdString();
    }
}

TEST_F(ShowSwitches, PickerCategoriesAndASearchAreDrawn) {
    const fs::path page = root_ / "page.png";
    const fs::path editor = root_ / "editor.png";
    ASSERT_EQ(snapshot(page, {{"SNAP_LIGHT", "1"},
                              {"SNAP_SHOW", editor.string()},
                              {"SNAP_SHOW_PICK", "0"},
                              {"SNAP_SHOW_CAT", "浪漫爱心"},
                              {"SNAP_SHOW_HOVER", "心动告白"}}),
              0)
        << errors();
    const QImage cat(QString::fromStdString(root_.string() + "/editor-pick.png"));
    ASSERT_FALSE(cat.isNull());
    ASSERT_EQ(snapshot(page, {{"SNAP_LIGHT", "1"},
                              {"SNAP_SHOW", editor.string()},
                              {"SNAP_SHOW_PICK", "0"},
                              {"SNAP_SHOW_QUERY", "没有这种灯效"}}),
              0);
    const QImage none(QString::fromStdString(root_.string() + "/editor-pick.png"));
    ASSERT_FALSE(none.isNull());
    // The list of a category shows rows; a search that finds nothing leaves
    // the list empty: fewer colours down its left half.
    auto coloured = [](const QImage& img) {
        int n = 0;
        for (int y = 80; y < img.height() - 60; y += 3) {
            for (int x = 20; x < 80; x += 3) n += img.pixelColor(x, y).saturation() > 80;
        }
        return n;
    };
    EXPECT_GT(coloured(cat), 50) << "thumbnails of the category's rows";
    EXPECT_EQ(coloured(none), 0);
}

TEST_F(ShowSwitches, ImportsComeInAndTheSavedShowsGoOutAsText) {
    const fs::path page = root_ / "page.png";
    // The shows' own share code: nine built-in shows come in as copies.
    ASSERT_EQ(snapshot(page, {{"SNAP_SHOWIMPORT", "roundtrip"}, {"SNAP_SHOWEXPORT", "1"}}), 0)
        << errors();
    EXPECT_EQ(
        lineAfter("导入: "),
        "导入了 9 场：「星河漫游 (2)」、「浪漫告白 (2)」、「律动派对 (2)」、「深海潜行 (2)」 等");
    // The share text that follows is the saved shows' document.
    const std::string out = output();
    const auto open = out.find('{');
    ASSERT_NE(open, std::string::npos);
    const QByteArray doc = QByteArray::fromStdString(out.substr(open, out.rfind('}') - open + 1));
    const auto decoded = ShowShare::decode(doc);
    ASSERT_TRUE(std::holds_alternative<ShowShare::Decoded>(decoded)) << out;
    EXPECT_EQ(std::get<ShowShare::Decoded>(decoded).shows.size(), 9u);

    // The run put the settings back: the same document as a file imports
    // under the same names again.
    const fs::path file = root_ / "home" / "shows.ovikshow";
    std::ofstream(file, std::ios::binary) << doc.toStdString();
    ASSERT_EQ(snapshot(page, {{"SNAP_SHOWIMPORT", file.string()}}), 0);
    EXPECT_TRUE(lineAfter("导入: ").starts_with("导入了 9 场：「星河漫游 (2)」"))
        << lineAfter("导入: ");

    // A share code of one show of the user's.
    ShowDef mine;
    mine.name = "送来的秀";
    mine.segs = {{"流星破晓", 12}};
    ASSERT_EQ(snapshot(page, {{"SNAP_SHOWIMPORT", ShowShare::code({mine.clone()})}}), 0);
    EXPECT_EQ(lineAfter("导入: "), "导入了 1 场：「送来的秀」");

    // Nothing to read.
    ASSERT_EQ(snapshot(page, {{"SNAP_SHOWIMPORT", (root_ / "missing.ovikshow").string()}}), 0);
    EXPECT_EQ(lineAfter("导入: "), "读不出来");
}

TEST_F(ShowSwitches, TheZoneShowSelfTestPassesOnItsOwnStore) {
    auto set = e2e::privateEnvironment(root_);
    const int status = e2e::runProgram({"--zoneshow-selftest"}, set, {"SNAP_", "OVIK_SHOWS"},
                                       {.out = root_ / "output.txt", .err = {}});
    EXPECT_EQ(status, 0) << output();
    const std::string out = output();
    EXPECT_NE(out.find("通过 撞名:装成「测试秀X (2)」,块改指向它"), std::string::npos) << out;
    EXPECT_EQ(out.find("失败"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("分区选灯光秀导入导出自测全部通过\n")) << out;
    // It worked on its own key only: nothing of it is left in the settings.
    const std::string ini = e2e::readText(root_ / "config" / "Ovik" / "Ovik.ini");
    EXPECT_EQ(ini.find("lights.shows"), std::string::npos) << ini;
}

}  // namespace
}  // namespace ovik
