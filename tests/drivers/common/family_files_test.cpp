// A family folder's files (src/drivers/README.md) are named for their role,
// and its protocol files are functions from values to bytes and back: none
// of them reaches a device, directly or through a shared helper that does, so
// that tests can check them byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "build_paths.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// The build tree's resource folder is a link to the source tree's.
fs::path driversDir() {
    return fs::canonical(OVIK_RES_DIR).parent_path() / "src" / "drivers";
}

std::vector<fs::path> familyFiles() {
    std::vector<fs::path> out;
    for (const auto& family : fs::directory_iterator(driversDir())) {
        if (!family.is_directory() || family.path().filename() == "common") continue;
        for (const auto& f : fs::directory_iterator(family.path())) {
            if (f.is_regular_file()) out.push_back(f.path());
        }
    }
    return out;
}

bool isProto(const fs::path& p) {
    const std::string stem = p.stem().string();
    const auto ends = [&stem](const std::string& s) {
        return stem.size() > s.size() && stem.compare(stem.size() - s.size(), s.size(), s) == 0;
    };
    return ends("_proto") || ends("_table");
}

TEST(FamilyFiles, NoProtocolFileReachesADevice) {
    // What opens, lists or waits on devices, directly or through a shared
    // helper that does.
    const std::vector<std::string> io = {
        "\"platform/hid/", "\"drivers/common/hid_helpers.h\"", "\"drivers/common/link_core.h\"",
        "\"boards/hid_find.h\"", "\"drivers/common/link_time.h\""};
    for (const fs::path& f : familyFiles()) {
        if (!isProto(f)) continue;
        std::ifstream in(f);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            if (line.rfind("#include", 0) != 0) continue;
            for (const std::string& bad : io) {
                EXPECT_EQ(line.find(bad), std::string::npos)
                    << f.parent_path().filename().string() << "/" << f.filename().string() << ":"
                    << n << ": " << line;
            }
        }
    }
}

TEST(FamilyFiles, EveryFileIsNamedForItsRole) {
    const std::regex rule(
        R"([a-z0-9_]+_(proto|link|catalog|table)\.(h|cpp)|[a-z0-9_]+_family\.cpp)");
    const std::vector<fs::path> files = familyFiles();
    ASSERT_FALSE(files.empty()) << driversDir();
    for (const fs::path& f : files) {
        const std::string name = f.filename().string();
        EXPECT_TRUE(std::regex_match(name, rule))
            << f.parent_path().filename().string() << "/" << name;
    }
}

}  // namespace
}  // namespace ovik
