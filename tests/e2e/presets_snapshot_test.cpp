// The real program, run against a simulated K99 with a presets file in its
// own data folder, writes the presets pop-over as a PNG beside the page:
// with the stored presets, and with the empty state.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "presets/preset_store.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

class PresetsSnapshot : public testing::Test {
  protected:
    void SetUp() override {
        root_ = e2e::makePrivateHome("ovik-presets-snap");
        fs::create_directories(root_ / "data" / "Ovik");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Runs the program to its end; its exit status, or -1 when it did not
    // end normally.
    int run(const fs::path& page, const std::map<std::string, std::string>& extra) {
        auto set = e2e::privateEnvironment(root_);
        set["SNAP_LIGHT"] = "1";
        for (const auto& [k, v] : extra) set[k] = v;
        return e2e::runProgram({"--lights-snapshot", page.string()}, set, {"SNAP_"},
                               {.out = root_ / "output.txt", .err = {}, .append = true});
    }

    std::string output() const { return e2e::readText(root_ / "output.txt"); }

    fs::path root_;
};

OvikPreset preset(const std::string& name, const std::string& kind, const std::string& effect) {
    OvikPreset p;
    p.name = name;
    p.created = "2026-01-01T00:00:00Z";
    p.base.kind = kind;
    p.base.effect = effect;
    return p;
}

TEST_F(PresetsSnapshot, TheProgramWritesThePopoverFilledAndEmpty) {
    // The store file where the program's data folder keeps it.
    {
        PresetStore writer(root_ / "data" / "Ovik" / "presets.json");
        OvikPreset layered = preset("波浪加涟漪", "reactive", "波浪·彩虹");
        layered.overlay.effect = "涟漪";
        writer.add(std::vector<OvikPreset>{preset("夜读", "reactive", "极光"), layered,
                                           preset("只在 F98 上", "bar", "频谱柱·光谱")});
    }
    const fs::path filled = root_ / "presets.png", empty = root_ / "presets-empty.png";
    ASSERT_EQ(run(root_ / "page1.png", {{"SNAP_PRESETS", filled.string()}}), 0) << output();
    ASSERT_EQ(
        run(root_ / "page2.png", {{"SNAP_PRESETS", empty.string()}, {"SNAP_PRESETS_EMPTY", "1"}}),
        0)
        << output();
    // The page's own picture is still written as well.
    EXPECT_GT(fs::file_size(root_ / "page1.png"), 0u);
    ASSERT_TRUE(fs::exists(filled)) << output();
    ASSERT_TRUE(fs::exists(empty)) << output();
    EXPECT_GT(fs::file_size(filled), 0u);
    EXPECT_GT(fs::file_size(empty), 0u);
    const QImage a(QString::fromStdString(filled.string()));
    const QImage b(QString::fromStdString(empty.string()));
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    // The pop-over's content width, drawn whole.
    EXPECT_EQ(a.width(), 340);
    EXPECT_EQ(b.width(), 340);
    EXPECT_NE(a, b);
    // The filled one also says which preset is in use, in a line of its own.
    EXPECT_GT(a.height(), b.height());
    // The run reads the file and leaves it as it was.
    PresetStore reread(root_ / "data" / "Ovik" / "presets.json");
    reread.load();
    EXPECT_EQ(reread.items().size(), 3u);
}

}  // namespace
}  // namespace ovik
