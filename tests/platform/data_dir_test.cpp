/*
 * Checks where the program keeps its data and where it finds its resources. The data folder is
 * process-wide state: setDataDir only names it, and dataDir creates it when asked. For resources,
 * resDir is tried on the running test binary, while pickResDir takes the program path and build
 * folders as arguments, so made-up layouts can be tried.
 */
#include "platform/files/data_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include "build_paths.h"

namespace ovik::platform {
namespace {

namespace fs = std::filesystem;

TEST(DataDirTest, CreatedOnFirstUseForItsOwnerOnly) {
    // Kept so that later tests in this process get their old folder back.
    const fs::path previous = dataDir();
    char tmpl[] = "/tmp/ovik-datadir-XXXXXX";
    const fs::path base = mkdtemp(tmpl);
    const fs::path dir = base / "nested" / "Ovik";
    setDataDir(dir);
    // Must come before the dataDir call below, which creates the folder and its missing parents.
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(dataDir(), dir);
    ASSERT_TRUE(fs::is_directory(dir));
    // The mask leaves just the nine read, write and execute bits; the result must be 0700.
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

TEST(DataDirTest, OnlyProgramsInsideTheBuildTreeUseItsResources) {
    char tmpl[] = "/tmp/ovik-resdir-XXXXXX";
    const fs::path base = mkdtemp(tmpl);
    const fs::path build = base / "build";
    const fs::path buildRes = build / "res";
    const fs::path prefix = base / "prefix";
    const fs::path bare = base / "bare";
    fs::create_directories(buildRes);
    fs::create_directories(build / "tests");
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "ovik" / "res");
    fs::create_directories(bare / "bin");
    // Its path begins with the text of the build path, so a plain string prefix test would wrongly
    // take it for the build tree.
    fs::create_directories(base / "build2");

    struct Case {
        const char* what;
        fs::path exe;
        fs::path want;
    };
    // The programs themselves are never created; their paths are enough. Outside the build tree
    // the answer is ../share/ovik/res from the program's folder: prefix/bin/ovik gives
    // prefix/share/ovik/res, even where that folder doesn't exist, as under bare.
    const Case cases[] = {
        {"program beside its res", build / "ovik", buildRes},
        {"test in a sub-folder", build / "tests" / "test_app", buildRes},
        {"installed copy", prefix / "bin" / "ovik", prefix / "share" / "ovik" / "res"},
        // An installed copy without its resources must not read the build
        // tree it was compiled in.
        {"installed copy missing its res", bare / "bin" / "ovik", bare / "share" / "ovik" / "res"},
        {"sibling folder sharing the name's start", base / "build2" / "ovik",
         base / "share" / "ovik" / "res"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pickResDir(c.exe, build, buildRes), c.want) << c.what;
    }
    fs::remove_all(base);
}

}  // namespace
}  // namespace ovik::platform
