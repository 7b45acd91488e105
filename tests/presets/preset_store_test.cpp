// The preset store: its file is written atomically, a damaged file is kept
// aside and never overwritten, and the list operations.
#include "presets/preset_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/files/data_dir.h"
#include "platform/files/settings.h"
#include "platform/files/store_damage.h"
#include "presets/preset_sync.h"
#include "support/log_capture.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

class PresetStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        dir = platform::dataDir() /
              ("presets-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        ::chmod(dir.c_str(), 0700);
        fs::remove_all(dir);
    }
    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<fs::path> aside() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().filename().string().starts_with("presets.json.damaged-")) {
                out.push_back(e.path());
            }
        }
        return out;
    }
    static OvikPreset named(const std::string& n) {
        OvikPreset p;
        p.name = n;
        p.base.effect = "极光";
        return p;
    }
    fs::path dir;
    testing_support::LogCapture log;
};

TEST_F(PresetStoreTest, MissingFileThenFirstAddCreatesIt) {
    PresetStore s(dir / "presets.json");
    s.load();
    EXPECT_TRUE(s.items().empty());
    s.add(named("一"));
    EXPECT_EQ(s.flush(), std::nullopt);
    PresetStore again(dir / "presets.json");
    again.load();
    ASSERT_EQ(again.items().size(), 1u);
    EXPECT_EQ(again.items()[0].name, "一");
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1);
}

// The file names the program that wrote it by the build's version.
TEST_F(PresetStoreTest, TheFileCarriesTheBuildsVersion) {
    PresetStore s(dir / "presets.json");
    s.load();
    s.add(named("一"));
    EXPECT_EQ(s.flush(), std::nullopt);
    const std::string text = read(dir / "presets.json");
    EXPECT_NE(text.find(std::string("\"app\": \"") + OVIK_BUILD_VERSION + "\""), std::string::npos)
        << text;
}

TEST_F(PresetStoreTest, DamagedFilesAreKeptAsideAndNeverOverwritten) {
    const std::string cases[] = {"not json at all", "[1, 2]", "{\"x\": 1}", "{\"presets\": {}}"};
    for (const auto& text : cases) {
        for (const auto& p : aside()) fs::remove(p);
        write(dir / "presets.json", text);
        PresetStore s(dir / "presets.json");
        s.load();
        EXPECT_TRUE(s.items().empty()) << text;
        s.add(named("新"));
        EXPECT_EQ(s.flush(), std::nullopt) << text;
        const auto kept = aside();
        ASSERT_EQ(kept.size(), 1u) << text;
        EXPECT_EQ(read(kept[0]), text);
        PresetStore again(dir / "presets.json");
        again.load();
        ASSERT_EQ(again.items().size(), 1u);
        EXPECT_EQ(again.items()[0].name, "新");
    }
    EXPECT_GE(log.count("读不了"), 4u);
}

// What the store found damaged is kept for the user to be told: which
// file, why and where the copy went, also after a later load finds the
// place empty; a good file never reports damage.
TEST_F(PresetStoreTest, TheDamageIsRememberedWithTheCopysPlace) {
    write(dir / "presets.json", R"({"presets": [{"name": "a", "base": {"effect": "x"}}]})");
    PresetStore good(dir / "presets.json");
    good.load();
    EXPECT_EQ(good.damage(), std::nullopt);

    write(dir / "presets.json", "[1, 2]");
    PresetStore s(dir / "presets.json");
    s.load();
    ASSERT_TRUE(s.damage().has_value());
    EXPECT_EQ(s.damage()->file, dir / "presets.json");
    EXPECT_EQ(s.damage()->why, "不是 JSON 对象");
    ASSERT_TRUE(s.damage()->copy.has_value());
    ASSERT_EQ(aside().size(), 1u);
    EXPECT_EQ(*s.damage()->copy, aside().front());
    s.load();
    ASSERT_TRUE(s.damage().has_value()) << "the file went aside; the user still has to hear of it";
    EXPECT_EQ(*s.damage()->copy, aside().front());
}

TEST_F(PresetStoreTest, MalformedEntriesAreSkippedNotTheFile) {
    write(
        dir / "presets.json",
        R"({"presets": [{"name": "a", "base": {"effect": "x"}}, 7, {"name": "b", "base": {"effect": "y"}}]})");
    const std::string original = read(dir / "presets.json");
    PresetStore s(dir / "presets.json");
    s.load();
    ASSERT_EQ(s.items().size(), 2u);
    EXPECT_EQ(s.items()[1].name, "b");
    EXPECT_TRUE(aside().empty()) << "nothing moves before a write";
    // Named for the user: which entry, and that the rest is kept.
    ASSERT_TRUE(s.damage());
    EXPECT_TRUE(s.damage()->partial);
    EXPECT_EQ(s.damage()->why, "1 个组合读不出来（第 2 个），已跳过，其余的照常");
    const auto note = StoreFile::unseenDamage("presets");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->what, "灯效组合");
    EXPECT_TRUE(note->damage.partial);
    // The first write keeps the file as it was beside it; later ones add
    // nothing more.
    ASSERT_TRUE(s.add(named("c")).ok());
    EXPECT_EQ(s.flush(), std::nullopt);
    ASSERT_EQ(aside().size(), 1u);
    EXPECT_EQ(read(aside()[0]), original);
    ASSERT_TRUE(s.add(named("d")).ok());
    EXPECT_EQ(s.flush(), std::nullopt);
    EXPECT_EQ(aside().size(), 1u);
    PresetStore again(dir / "presets.json");
    again.load();
    EXPECT_EQ(again.items().size(), 4u);
    EXPECT_FALSE(again.damage());
}

// A damaged file that cannot be moved aside: the rule every store keeps,
// tested over all of them in tests/zones/damaged_store_test.cpp.

TEST_F(PresetStoreTest, SaveReportsAFailedWrite) {
    PresetStore s(dir / "no-such-dir-file" / "presets.json");
    write(dir / "no-such-dir-file", "a file where the folder should be");
    s.load();
    (void)s.save();
    // The write runs on the store's queue; its outcome is kept.
    const auto why = s.flush();
    ASSERT_TRUE(why.has_value());
    EXPECT_FALSE(why->empty());
    EXPECT_EQ(s.writeProblem(), why);
    EXPECT_EQ(s.writes(), 0);
}

TEST_F(PresetStoreTest, ListOperations) {
    PresetStore s(dir / "presets.json");
    s.load();
    s.add(named("Q"));
    s.add(std::vector<OvikPreset>{named("P1"), named("P2")});
    EXPECT_EQ(s.flush(), std::nullopt);
    ASSERT_EQ(s.items().size(), 3u);
    EXPECT_EQ(s.items()[0].name, "P1");
    EXPECT_EQ(s.items()[2].name, "Q");
    const auto before = fs::last_write_time(dir / "presets.json");
    s.rename(0, "P1");
    s.rename(0, "   ");
    EXPECT_EQ(s.flush(), std::nullopt);
    EXPECT_EQ(fs::last_write_time(dir / "presets.json"), before);
    s.rename(0, "P2");
    EXPECT_EQ(s.items()[0].name, "P2 (2)");
    s.rename(1, std::string(60, 'n'));
    EXPECT_EQ(s.items()[1].name, std::string(40, 'n'));
    s.remove(7);
    s.remove(2);
    EXPECT_EQ(s.items().size(), 2u);
}

TEST_F(PresetStoreTest, CustomLinks) {
    CustomDef d;
    d.name = "旧";
    d.zones.push_back({"z", {CustomDef::KeyId::hid(4)}, "极光", 1, std::nullopt});
    OvikPreset carry = named("c");
    carry.base.kind = "custom";
    carry.base.effect = "旧";
    carry.custom = d;
    OvikPreset other = carry;
    other.name = "d";
    other.custom->zones.push_back({"y", {}, "极光", 2, std::nullopt});
    OvikPreset reactive = named("r");
    reactive.base.effect = "旧";

    PresetStore s(dir / "presets.json");
    s.load();
    s.add(std::vector<OvikPreset>{carry, other, reactive});
    CustomDef renamed = d;
    renamed.name = "新";
    s.syncCustom("旧", renamed);
    EXPECT_EQ(s.items()[0].base.effect, "新");
    EXPECT_EQ(s.items()[0].custom->name, "新");
    EXPECT_EQ(s.items()[1].base.effect, "旧");
    EXPECT_EQ(s.items()[2].base.effect, "旧");

    // Matching a preset to the store: same name and content first.
    CustomDef same1 = d, same2 = d, sameName = other.custom.value();
    same1.name = "甲";
    same2.name = "旧";
    EXPECT_EQ(PresetSync::resolveCustom(carry, {same1, same2}), "旧");
    EXPECT_EQ(PresetSync::resolveCustom(carry, {same1}), "甲");
    sameName.name = "旧";
    EXPECT_EQ(PresetSync::resolveCustom(carry, {sameName}), std::nullopt);
    EXPECT_EQ(PresetSync::resolveCustom(carry, {}), std::nullopt);

    s.relinkCustom(2, "x");
    EXPECT_EQ(s.items()[2].base.effect, "旧");
    s.relinkCustom(1, "x");
    EXPECT_EQ(s.items()[1].custom->name, "x");
}

}  // namespace
}  // namespace ovik
