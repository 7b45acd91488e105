// Atomic store writes and damaged files moved aside.
#include "platform/store_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <cerrno>
#include <cstring>
#include <unistd.h>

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

TEST_F(StoreFileTest, AWriteReplacesTheFileAndNeverWritesIntoIt) {
    const auto p = dir / "a.json";
    ASSERT_TRUE(StoreFile::writeAtomic(p, "old bytes").ok());
    // A hard link to the old file keeps the old bytes only when the write
    // made a new file and renamed it over the name.
    fs::create_hard_link(p, dir / "link");
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    ASSERT_TRUE(StoreFile::writeAtomic(p, "new").ok());
    struct stat after {};
    ASSERT_EQ(::stat(p.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(read(dir / "link"), "old bytes");
    EXPECT_EQ(read(p), "new");
}

TEST_F(StoreFileTest, SharedFilesFollowTheUmaskStoresStayTheUsers) {
    const mode_t old = ::umask(022);
    ASSERT_TRUE(StoreFile::writeAtomic(dir / "store.json", "x").ok());
    ASSERT_TRUE(StoreFile::writeAtomic(dir / "share.ovikshow", "x", StoreFile::Access::shared).ok());
    ::umask(077);
    ASSERT_TRUE(StoreFile::writeAtomic(dir / "private.ovikshow", "x", StoreFile::Access::shared).ok());
    ::umask(old);
    auto mode = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode("store.json"), 0600u);
    EXPECT_EQ(mode("share.ovikshow"), 0644u);
    EXPECT_EQ(mode("private.ovikshow"), 0600u);
}

TEST_F(StoreFileTest, CommonCausesAreSaidInChinese) {
    const struct {
        int err;
        const char* said;
    } cases[] = {{ENOENT, "没有这个文件夹"}, {EACCES, "没有权限"}, {EPERM, "没有权限"},
                 {ENOSPC, "磁盘满了"},       {EDQUOT, "磁盘满了"}, {EROFS, "磁盘是只读的"}};
    for (const auto& c : cases) EXPECT_EQ(StoreFile::describeError(c.err), c.said) << c.err;
    // The rest keep the system's words, inside a Chinese sentence.
    EXPECT_EQ(StoreFile::describeError(EIO), "系统报错（" + std::string(std::strerror(EIO)) + "）");
    // And a failed write says so in those words.
    fs::create_directories(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const auto r = StoreFile::writeAtomic(dir / "ro" / "a.json", "x");
    fs::permissions(dir / "ro", fs::perms::owner_all);
    if (::geteuid() != 0) {
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error, "没有权限");
    }
}

TEST_F(StoreFileTest, CopyAsideKeepsTheFileAndNeverReplacesAnEarlierCopy) {
    EXPECT_EQ(StoreFile::copyAside(dir / "missing.json", "x"), std::nullopt);
    std::ofstream(dir / "a.json") << "partly good";
    const auto first = StoreFile::copyAside(dir / "a.json", "一场读不了");
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::regex_match(first->filename().string(),
                                 std::regex(R"(a\.json\.damaged-\d{8}-\d{6}(-\d+)?)")));
    EXPECT_EQ(read(*first), "partly good");
    EXPECT_EQ(read(dir / "a.json"), "partly good");
    // Within the same second the next copy gets a number.
    fs::rename(*first, dir / ("a.json" + StoreFile::damagedSuffix()));
    std::ofstream(dir / "a.json") << "second";
    const auto second = StoreFile::copyAside(dir / "a.json", "一场读不了");
    ASSERT_TRUE(second);
    EXPECT_EQ(read(*second), "second");
    EXPECT_EQ(read(dir / ("a.json" + StoreFile::damagedSuffix())), "partly good");
    EXPECT_EQ(names().size(), 3u);
    EXPECT_EQ(log.count("一场读不了"), 2u);
}

}  // namespace
}  // namespace ovik
