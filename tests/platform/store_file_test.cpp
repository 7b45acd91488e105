// Atomic store writes and damaged files moved aside.
#include "platform/store_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/data_dir.h"
#include "support/log_capture.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

class StoreFileTest : public testing::Test {
  protected:
    void SetUp() override {
        dir = platform::dataDir() /
              ("sf-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
    testing_support::LogCapture log;
};

TEST_F(StoreFileTest, WritesReplaceWholeFilesAndLeaveNoTemporaries) {
    const auto p = dir / "sub" / "a.json";
    ASSERT_TRUE(StoreFile::writeAtomic(p, "first, and longer").ok());
    ASSERT_TRUE(StoreFile::writeAtomic(p, "second").ok());
    EXPECT_EQ(read(p), "second");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator{}), 1);
}

TEST_F(StoreFileTest, AFailedWriteKeepsTheOldFileAndCleansUp) {
    // The target is a folder: the final rename fails.
    fs::create_directories(dir / "target" / "inside");
    const auto r = StoreFile::writeAtomic(dir / "target", "data");
    EXPECT_EQ(r.outcome, StoreFile::WriteOutcome::failed);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(fs::is_directory(dir / "target" / "inside"));
    EXPECT_EQ(names(), std::vector<std::string>{"target"});
}

TEST_F(StoreFileTest, KeepAsideMovesAndNumbers) {
    EXPECT_EQ(StoreFile::keepAside(dir / "missing.json", "x"), std::nullopt);
    std::ofstream(dir / "a.json") << "one";
    const auto first = StoreFile::keepAside(dir / "a.json", "坏了");
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::regex_match(first->filename().string(),
                                 std::regex(R"(a\.json\.damaged-\d{8}-\d{6})")));
    EXPECT_EQ(read(*first), "one");
    EXPECT_FALSE(fs::exists(dir / "a.json"));
    // A second one within the same second does not replace the first.
    std::ofstream(dir / "a.json") << "two";
    fs::rename(*first, dir / ("a.json" + StoreFile::damagedSuffix()));
    const auto second = StoreFile::keepAside(dir / "a.json", "坏了");
    ASSERT_TRUE(second);
    EXPECT_EQ(read(*second), "two");
    EXPECT_EQ(names().size(), 2u);
    EXPECT_EQ(log.count("坏了"), 2u);
}

}  // namespace
}  // namespace ovik
