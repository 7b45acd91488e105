// `--export-effects`: the files' sizes and order, the loop that fades its tail
// into its head, the typing it plays to key-press effects, the press frames
// and the JSON index.
#include "devtools/effects_export.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "boards/key_map.h"
#include "platform/files/data_dir.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// A small map holding most of the typed keys (but no "Num 5"), and "G".
KeySlots smallMap() {
    KeySlots keys;
    int64_t slot = 0;
    for (const char* name :
         {"H", "E", "L", "O", "Space", "K", "9", "Enter", "W", "A", "S", "D", "F5", "↑", "G"}) {
        keys.push_back(KeySlot{slot, name, 0, Rect{20.0 * static_cast<double>(slot), 50, 18, 18}});
        ++slot;
    }
    // A slot the frame has no room for reads as black.
    keys.push_back(KeySlot{200, "far", 0, Rect{0, 0, 1, 1}});
    return keys;
}

// An effect whose every key shows `byte(t, presses, held)` in red.
ReactiveEffect probe(std::string name, bool ambient,
                     std::function<uint8_t(double, const Presses&, const HeldSlots&)> byte) {
    ReactiveEffect e;
    e.name = std::move(name);
    e.ambient = ambient;
    e.render = [byte](double t, const Presses& p, const HeldSlots& h, double,
                      const KeySlots& keys) {
        Frame f(kFrameBytes, 0);
        for (const KeySlot& k : keys) {
            if (k.slot >= 0 && k.slot < 128) f[static_cast<size_t>(k.slot) * 3] = byte(t, p, h);
        }
        return f;
    };
    return e;
}

// Frame index d of the loop's source frames from the time.
uint8_t sourceIndex(double t) {
    return static_cast<uint8_t>(std::lround((t - 5000) * 12));
}

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

fs::path freshDir(const char* name) {
    const fs::path dir = platform::dataDir() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(EffectsExport, EntriesFollowTheGroupsAmbientFirst) {
    const std::vector<ReactiveEffect> ambient = {probe("环绕·极光", true, {}),
                                                 probe("plain", true, {})};
    const std::vector<ReactiveEffect> reactive = {probe("涟漪", false, {}),
                                                  probe("涟漪", false, {})};  // first wins
    ExportCatalogue c;
    c.ambient = ambient;
    c.reactive = reactive;
    c.ambientGroups = {{"A", {"plain", "missing", "环绕·极光"}}, {"B", {"plain"}}};
    c.reactiveGroups = {{"R", {"涟漪", "nothing"}}};
    c.family = [](std::string_view name) -> std::optional<Family> {
        if (name == "环绕·极光") return Family{"环绕", "环绕流光", "极光"};
        return std::nullopt;
    };
    const std::vector<ExportEntry> e = exportEntries(c);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].effect, &ambient[1]);
    EXPECT_EQ(e[1].effect, &ambient[0]);
    EXPECT_EQ(e[1].title, "环绕流光");
    EXPECT_EQ(e[1].group, "A");
    EXPECT_EQ(e[2].effect, &ambient[1]);  // listed twice, exported twice
    EXPECT_EQ(e[2].group, "B");
    EXPECT_EQ(e[3].effect, &reactive[0]);
    EXPECT_TRUE(e[3].reactive);
    EXPECT_EQ(e[3].title, "涟漪");
}

TEST(EffectsExport, LoopFadesItsTailIntoItsHead) {
    const KeySlots keys = smallMap();
    // Source frame d shows d.
    const ReactiveEffect ramp = probe(
        "ramp", true, [](double t, const Presses&, const HeldSlots&) { return sourceIndex(t); });
    const std::vector<uint8_t> loop = loopFrames(ramp, false, keys);
    const size_t width = keys.size() * 3;
    ASSERT_EQ(loop.size(), 96 * width);
    auto red = [&](int f) { return loop[static_cast<size_t>(f) * width]; };
    EXPECT_EQ(red(0), 96);  // all tail
    // 29/30 of frame 29 and 1/30 of frame 125: 28.0333 + 4.1667 = 32.2.
    EXPECT_EQ(red(29), 32);
    for (int f = 30; f < 96; ++f) EXPECT_EQ(red(f), f);
    EXPECT_EQ(loop[width - 3], 0);  // the slot beyond the frame is black

    // A value of 127.5 rounds up.
    const ReactiveEffect step = probe("step", true, [](double t, const Presses&, const HeldSlots&) {
        return static_cast<uint8_t>(sourceIndex(t) >= 96 ? 255 : 0);
    });
    EXPECT_EQ(loopFrames(step, false, keys)[15 * width], 128);
}

TEST(EffectsExport, KeyPressEffectsSeeTheTyping) {
    const KeySlots keys = smallMap();
    struct Seen {
        double t;
        Presses presses;
        HeldSlots held;
    };
    auto log = std::make_shared<std::vector<Seen>>();
    ReactiveEffect e;
    e.name = "typing";
    e.render = [log](double t, const Presses& p, const HeldSlots& h, double, const KeySlots&) {
        log->push_back({t, p, h});
        return Frame(kFrameBytes, 0);
    };
    (void)loopFrames(e, true, keys);
    ASSERT_EQ(log->size(), 126u);
    // The first press, H, comes with the first frame; E with the frame at
    // 5000.5 s, the first at or after 5000.45 s.
    ASSERT_EQ((*log)[0].presses.size(), 1u);
    EXPECT_EQ((*log)[0].presses[0].slot, 0);
    EXPECT_EQ((*log)[0].held, HeldSlots{0});
    EXPECT_EQ((*log)[5].presses.size(), 1u);
    ASSERT_EQ((*log)[6].presses.size(), 2u);
    EXPECT_EQ((*log)[6].presses[1].slot, 1);
    EXPECT_DOUBLE_EQ((*log)[6].presses[1].t, 5000.45);
    EXPECT_DOUBLE_EQ((*log)[6].presses[1].hue, 0.137);
    EXPECT_EQ((*log)[6].held, HeldSlots{1});
    // Frame 2 (5000.1667 s): H was let go at 5000.12 s.
    EXPECT_TRUE((*log)[2].held.empty());
    size_t most = 0;
    for (const Seen& s : *log) {
        most = std::max(most, s.presses.size());
        for (const Press& p : s.presses) EXPECT_LT(s.t - p.t, 4);
    }
    EXPECT_LE(most, 9u);
    // Keystroke 15 ("Num 5", at 5006.75 s) is missing from the map; 16 ("↑")
    // keeps its own time.
    const Seen& late = (*log)[125];
    bool sawUp = false;
    for (const Press& p : late.presses) {
        EXPECT_NE(p.t, 5000 + 0.45 * 15);
        if (p.slot == 13) {
            sawUp = true;
            EXPECT_DOUBLE_EQ(p.t, 5000 + 0.45 * 16);
            EXPECT_DOUBLE_EQ(p.hue, 0.137 * 16);
        }
    }
    EXPECT_TRUE(sawUp);
}

TEST(EffectsExport, PressFramesHoldGForThreeFrames) {
    const KeySlots keys = smallMap();
    const ReactiveEffect held =
        probe("held", false, [](double, const Presses& p, const HeldSlots& h) {
            return static_cast<uint8_t>(p.size() * 10 + (h.count(14) ? 1 : 0));
        });
    const std::vector<uint8_t> frames = pressFrames(held, keys);
    const size_t width = keys.size() * 3;
    ASSERT_EQ(frames.size(), 50 * width);
    for (int n = 0; n < 50; ++n) EXPECT_EQ(frames[n * width], n < 3 ? 11 : 10) << n;
    KeySlots noG = keys;
    std::erase_if(noG, [](const KeySlot& k) { return k.name == "G"; });
    EXPECT_TRUE(pressFrames(held, noG).empty());
}

TEST(EffectsExport, WritesThreeFilesOfTheRightSizes) {
    const KeySlots keys = smallMap();
    const std::vector<ReactiveEffect> ambient = {probe("a1", true, {}), probe("a2", true, {})};
    const std::vector<ReactiveEffect> reactive = {probe("r1", false, {})};
    for (auto* list : {&ambient, &reactive}) {
        for (auto& e : const_cast<std::vector<ReactiveEffect>&>(*list)) {
            e.render = [](double, const Presses&, const HeldSlots&, double, const KeySlots&) {
                return Frame(kFrameBytes, 7);
            };
        }
    }
    ExportCatalogue c;
    c.ambient = ambient;
    c.reactive = reactive;
    c.ambientGroups = {{"甲", {"a1", "a2"}}};
    c.reactiveGroups = {{"乙", {"r1"}}};
    c.blurbs = {{"r1", "说明"}};
    c.palettes = {Palette{"极光", {"#00FF80", "#0080FF"}}};
    const fs::path dir = freshDir("export");
    std::ostringstream out, err;
    EXPECT_EQ(exportEffects(dir, c, keys, out, err), 0);
    EXPECT_EQ(err.str(), "");
    const size_t n = keys.size();
    EXPECT_EQ(fs::file_size(dir / "effects.bin"), 3 * 96 * n * 3);
    EXPECT_EQ(fs::file_size(dir / "press.bin"), 1 * 50 * n * 3);
    EXPECT_EQ(out.str(), "导出 3 个效果, " + std::to_string(3 * 96 * n * 3) + " 字节\n");

    const std::vector<uint8_t> raw = readFile(dir / "effects.json");
    const std::string text(raw.begin(), raw.end());
    EXPECT_NE(text.find("\"fps\":12,"), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray(text.data(), static_cast<int>(text.size()))).object();
    EXPECT_EQ(o.keys(),
              (QStringList{"blurbs", "effects", "fps", "frames", "keys", "palettes", "press"}));
    EXPECT_EQ(o.value("frames").toInt(), 96);
    EXPECT_EQ(o.value("keys").toInt(), static_cast<int>(n));
    EXPECT_EQ(o.value("press").toObject(),
              (QJsonObject{{"fps", 20}, {"frames", 50}, {"key", "G"}}));
    const QJsonArray effects = o.value("effects").toArray();
    ASSERT_EQ(effects.size(), 3);
    EXPECT_EQ(effects[0].toObject(),
              (QJsonObject{{"name", "a1"}, {"title", "a1"}, {"group", "甲"}, {"kind", "ambient"}}));
    EXPECT_EQ(effects[2].toObject().value("kind").toString(), "reactive");
    EXPECT_EQ(o.value("blurbs").toObject().value("r1").toString(), QString("说明"));
    EXPECT_EQ(o.value("palettes").toArray()[0].toObject(),
              (QJsonObject{{"name", "极光"}, {"hexes", QJsonArray{"#00FF80", "#0080FF"}}}));
}

// A folder that is not there, or a plain file in its place, fails at once
// with a line that names it, and no summary claims an export.
TEST(EffectsExport, NoFolderIsAFailureThatSaysSo) {
    const fs::path base = freshDir("export-none");
    std::ofstream(base / "plain") << "x";
    for (const fs::path& dir : {base / "no-such-folder", base / "plain"}) {
        std::ostringstream out, err;
        EXPECT_EQ(exportEffects(dir, ExportCatalogue{}, smallMap(), out, err), 1) << dir;
        EXPECT_EQ(out.str(), "") << dir;
        EXPECT_EQ(err.str(), "写不了 " + dir.string() + ": 没有这个文件夹\n");
    }
    EXPECT_FALSE(fs::exists(base / "no-such-folder"));
}

// A file of the export that cannot be replaced (a folder sits at its name)
// fails the export and is named; the files before it were written.
TEST(EffectsExport, AFileThatCannotBeWrittenIsAFailure) {
    const fs::path dir = freshDir("export-blocked");
    fs::create_directories(dir / "press.bin" / "inside");
    std::ostringstream out, err;
    EXPECT_EQ(exportEffects(dir, ExportCatalogue{}, smallMap(), out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(err.str().starts_with("写不了 " + (dir / "press.bin").string() + ": "))
        << err.str();
    EXPECT_TRUE(fs::is_regular_file(dir / "effects.bin"));
    EXPECT_FALSE(fs::exists(dir / "effects.json"));
}

TEST(EffectsExport, ProgramCatalogueOnTheK99) {
    const fs::path dir = freshDir("k99");
    std::ostringstream out, err;
    const ExportCatalogue c = ExportCatalogue::program();
    ASSERT_EQ(exportEffects(dir, c, KeyMap::k99(), out, err), 0) << err.str();
    size_t entries = 0, reactive = 0;
    for (const ExportEntry& e : exportEntries(c)) {
        ++entries;
        reactive += e.reactive ? 1 : 0;
    }
    const size_t n = KeyMap::k99().size();
    EXPECT_EQ(fs::file_size(dir / "effects.bin"), entries * 96 * n * 3);
    EXPECT_EQ(fs::file_size(dir / "press.bin"), reactive * 50 * n * 3);
    EXPECT_GT(reactive, 40u);
}

}  // namespace
}  // namespace ovik
