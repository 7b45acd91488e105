// Damaged store files the user has not met yet, kept across starts.
#include "platform/files/store_damage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/data_dir.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
using StoreFile::Damage;

// Records damage notes through StoreFile and reads them back through a freshly installed settings
// object, so a note passes only if it reached the ini file. The fixture gives each test an empty
// folder and one ini path in it. Calling restart() between a write and a read stands in for
// quitting and starting again. The installed settings are global to the process, so the fixture
// swaps them out again at the end.
class StoreDamageTest : public testing::Test {
  protected:
    void SetUp() override {
        dir = platform::dataDir() / "store-damage";
        fs::remove_all(dir);
        fs::create_directories(dir);
        restart();
    }
    void TearDown() override {
        // Goes before the removal, so the installed settings no longer point into the folder being
        // deleted.
        platform::installSettings(platform::makeMemorySettings());
        fs::remove_all(dir);
    }
    // A new process's view of the same settings file.
    void restart() {
        platform::installSettings(platform::makeIniSettings((dir / "Ovik.ini").string()));
    }
    fs::path dir;
};

TEST_F(StoreDamageTest, ANoteIsNamedAtEveryStartUntilTheStoreIsSeen) {
    // The /d paths are never created here: a note only carries them.
    StoreFile::noteDamage("presets", "灯效组合",
                          Damage{"/d/presets.json", "文件过大", fs::path("/d/presets.json.damaged-1")});
    StoreFile::noteDamage("keymap", "改键", Damage{"/d/keymap.json", "读不懂", std::nullopt});
    // Two rounds, because one would not show that reading a note leaves it in place for the next
    // start.
    for (int start = 0; start < 2; ++start) {
        restart();
        const auto all = StoreFile::unseenDamage();
        ASSERT_EQ(all.size(), 2u) << "start " << start;
        // keymap was noted second yet comes first, so the list does not follow the order of
        // noting.
        EXPECT_EQ(all[0].store, "keymap");
        EXPECT_EQ(all[0].what, "改键");
        EXPECT_EQ(all[0].damage.file, fs::path("/d/keymap.json"));
        EXPECT_EQ(all[0].damage.why, "读不懂");
        // A missing copy must come back as no value, not as an empty path.
        EXPECT_FALSE(all[0].damage.copy.has_value());
        EXPECT_EQ(all[1].store, "presets");
        EXPECT_EQ(all[1].damage.copy, fs::path("/d/presets.json.damaged-1"));
    }
    StoreFile::damageSeen("presets");
    restart();
    const auto left = StoreFile::unseenDamage();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].store, "keymap");
    EXPECT_FALSE(StoreFile::unseenDamage("presets").has_value());
    ASSERT_TRUE(StoreFile::unseenDamage("keymap").has_value());
}

TEST_F(StoreDamageTest, ALaterNoteOfTheSameStoreReplacesTheEarlier) {
    StoreFile::noteDamage("shows", "灯光秀", Damage{"/d/shows.json", "一", std::nullopt});
    StoreFile::noteDamage("shows", "灯光秀", Damage{"/d/shows.json", "二", fs::path("/d/x")});
    const auto all = StoreFile::unseenDamage();
    // One note per store name: the second call overwrites both why and copy.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].damage.why, "二");
    EXPECT_EQ(all[0].damage.copy, fs::path("/d/x"));
}

// A note replaced after it was read (the store's thread named the copy it
// made meanwhile) is not the note the user met: it stays for the next look.
TEST_F(StoreDamageTest, SeeingANoteLeavesTheNoteThatReplacedItSinceItWasRead) {
    StoreFile::noteDamage("settings", "设置",
                          Damage{"/d/Ovik.ini", "有读不懂的行", std::nullopt, true});
    const auto read = StoreFile::unseenDamage("settings");
    ASSERT_TRUE(read.has_value());
    StoreFile::noteDamage(
        "settings", "设置",
        Damage{"/d/Ovik.ini", "有读不懂的行", fs::path("/d/Ovik.ini.damaged-1"), true});
    // Passes the note as read, not just the store's name. Its copy is empty while the stored one
    // names damaged-1, so the two differ and the stored note stays.
    StoreFile::damageSeen(*read);
    restart();
    const auto left = StoreFile::unseenDamage("settings");
    ASSERT_TRUE(left.has_value()) << "the newer note was taken with the one read";
    EXPECT_EQ(left->damage.copy, fs::path("/d/Ovik.ini.damaged-1"));
    EXPECT_TRUE(left->damage.partial);
    // Read again after the start, it is the one seen.
    StoreFile::damageSeen(*left);
    restart();
    EXPECT_FALSE(StoreFile::unseenDamage("settings").has_value());
}

TEST_F(StoreDamageTest, ASettingThatIsNotANoteIsIgnored) {
    // Written straight to the settings under the note prefix, so the listing finds the key but
    // cannot read its value as a note.
    platform::settings().set(std::string(StoreFile::kDamageKeyPrefix) + "odd", "just text");
    StoreFile::damageSeen("nothing");  // no note: nothing happens
    EXPECT_TRUE(StoreFile::unseenDamage().empty());
}

}  // namespace
}  // namespace ovik
