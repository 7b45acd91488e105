// Reading key-unit map files from disk: only plain files of sane size.
#include "boards/unit_key_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// Gives each test a map folder of its own, made before the test and removed with its contents
// after it.
class UnitMapFile : public ::testing::Test {
  protected:
    UnitMapFile() { fs::create_directories(dir); }
    ~UnitMapFile() override { fs::remove_all(dir); }

    // Answers a path for any name, whether or not a file is there, so load() itself has to cope
    // with missing files and folders. The folder is captured by copy.
    KeyMap::Finder finder() const {
        return [d = dir](const std::string& name) -> std::optional<fs::path> {
            return d / (name + ".json");
        };
    }
    void write(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next load(). A second write to the same name replaces the old text.
        std::ofstream(dir / (name + ".json")) << text;
    }

    const fs::path dir = platform::dataDir() / "unit-maps";
};

TEST_F(UnitMapFile, ReadsAPlainFileAgainOnEveryCall) {
    write("m", R"({"keys": [{"slot": 7, "name": "A"}], "extra": [[9, 7]]})");
    const auto first = UnitKeyMap::load("m", finder());
    ASSERT_EQ(first.keys.size(), 1u);
    EXPECT_EQ(first.keys[0].slot, 7);
    EXPECT_EQ(first.extra, (ExtraLeds{{9, 7}}));
    EXPECT_EQ(UnitKeyMap::load("m", finder()), first);
    write("m", R"({"keys": [{"slot": 8, "name": "B"}]})");
    EXPECT_EQ(UnitKeyMap::load("m", finder()).keys.at(0).slot, 8);
}

TEST_F(UnitMapFile, MissingFoldersAndHugeFilesGiveNothing) {
    EXPECT_EQ(UnitKeyMap::load("absent", finder()), UnitKeyMap::Loaded{});
    fs::create_directories(dir / "folder.json");
    EXPECT_EQ(UnitKeyMap::load("folder", finder()), UnitKeyMap::Loaded{});
    // A valid map padded with blanks past the limit is refused unread.
    std::string big = R"({"keys": [{"slot": 1, "name": "A"}]})";
    // The blanks alone fill the limit, so the JSON in front puts the file over it. Trailing blanks
    // are valid JSON, which leaves the size as the only ground for refusal.
    big.append(platform::fileCap::keyMap, ' ');
    write("big", big);
    EXPECT_EQ(UnitKeyMap::load("big", finder()), UnitKeyMap::Loaded{});
}

}  // namespace
}  // namespace ovik
