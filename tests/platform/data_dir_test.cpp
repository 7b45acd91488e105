#include "platform/data_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace ovik::platform {
namespace {

namespace fs = std::filesystem;

TEST(DataDirTest, CreatedOnFirstUseForItsOwnerOnly) {
    const fs::path previous = dataDir();
    char tmpl[] = "/tmp/ovik-datadir-XXXXXX";
    const fs::path base = mkdtemp(tmpl);
    const fs::path dir = base / "nested" / "Ovik";
    setDataDir(dir);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(dataDir(), dir);
    ASSERT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    setDataDir(previous);
    fs::remove_all(base);
}

TEST(DataDirTest, ResourcesFallBackToTheBuildTreeAndNeverTheWorkingFolder) {
    // Test binaries have no "res" beside them; the build tree's copy serves.
    const fs::path dir = resDir();
    EXPECT_EQ(dir, fs::path(OVIK_RES_DIR));
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_TRUE(fs::is_regular_file(dir / "k99_map.json"));
}

}  // namespace
}  // namespace ovik::platform
