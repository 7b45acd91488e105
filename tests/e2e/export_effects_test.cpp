// The real program's `--export-effects`: a folder that is not there (or a
// file in its place) ends the run with a failure status and a line on the
// error stream that names it, before any rendering and without a summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/program_run.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

TEST(ExportEffects, NoFolderToWriteIntoFailsAndSaysSo) {
    const fs::path root = e2e::makePrivateHome("ovik-export");
    std::ofstream(root / "plain") << "x";
    auto env = e2e::privateEnvironment(root);
    env.erase("OVIK_SIM");
    for (const fs::path& dir : {root / "no-such-folder", root / "plain"}) {
        const fs::path out = root / "out.txt", err = root / "err.txt";
        const int status = e2e::runProgram({"--export-effects", dir.string()}, env,
                                           {"SNAP_", "OVIK_SIM"}, {.out = out, .err = err});
        EXPECT_EQ(status, 1) << dir;
        EXPECT_EQ(e2e::readText(err), "写不了 " + dir.string() + ": 没有这个文件夹\n");
        EXPECT_EQ(e2e::readText(out), "") << dir;
    }
    EXPECT_FALSE(fs::exists(root / "no-such-folder"));
    EXPECT_EQ(e2e::readText(root / "plain"), "x");
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace ovik
