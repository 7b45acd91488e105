// Atomic store writes and damaged files moved aside.
#include "platform/files/store_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <utility>
#include <vector>

#include "platform/files/data_dir.h"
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

TEST_F(StoreFileTest, AWriteThatMayNotReplaceLeavesAFileThereAsItWas) {
    StoreFile::WriteOptions once;
    once.replace = false;
    const auto p = dir / "backup.json";
    const auto first = StoreFile::writeAtomic(p, "first", once);
    ASSERT_TRUE(first.ok()) << first.error;
    EXPECT_FALSE(first.taken);
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    EXPECT_EQ(before.st_mode & 0777, 0600u);
    const auto second = StoreFile::writeAtomic(p, "second", once);
    EXPECT_EQ(second.outcome, StoreFile::WriteOutcome::failed);
    EXPECT_TRUE(second.taken);
    EXPECT_EQ(second.error, "已经有同名的文件");
    EXPECT_EQ(read(p), "first");
    struct stat after {};
    ASSERT_EQ(::stat(p.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file there is the same file";
    EXPECT_EQ(names(), std::vector<std::string>{"backup.json"}) << "no temporary left";
    // A link at the name counts as taken too; it is neither followed nor
    // replaced.
    fs::create_symlink(dir / "elsewhere.json", dir / "link.json");
    once.followLink = false;
    const auto linked = StoreFile::writeAtomic(dir / "link.json", "third", once);
    EXPECT_TRUE(linked.taken);
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere.json"));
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

// The new bytes never go into the old file: a second name (a hard link) of
// the old file still reads the old bytes, and the path names a new inode.
TEST_F(StoreFileTest, AWriteNeverChangesTheOldFileInPlace) {
    const auto p = dir / "store.json";
    ASSERT_TRUE(StoreFile::writeAtomic(p, "old bytes").ok());
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    ASSERT_EQ(::link(p.c_str(), (dir / "second-name").c_str()), 0);
    ASSERT_TRUE(StoreFile::writeAtomic(p, "new").ok());
    EXPECT_EQ(read(dir / "second-name"), "old bytes");
    EXPECT_EQ(read(p), "new");
    struct stat after {};
    ASSERT_EQ(::stat(p.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
}

// A write the system stops part-way (the file size limit here; a full disk
// behaves the same) leaves the old file whole and no temporary beside it.
TEST_F(StoreFileTest, AWriteThatFailsPartWayKeepsTheOldFileWhole) {
    const auto p = dir / "store.json";
    const std::string old(100000, 'o');
    ASSERT_TRUE(StoreFile::writeAtomic(p, old).ok());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        const auto r = StoreFile::writeAtomic(p, std::string(200000, 'n'));
        // 0: refused as it should be, with the disk-size words.
        ::_exit(r.ok() ? 1 : (r.error == "文件超出了系统允许的大小" ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read(p), old);
    EXPECT_EQ(names(), std::vector<std::string>{"store.json"});
}

// Stores stay the user's own; files made to share get what the umask allows.
TEST_F(StoreFileTest, SharedFilesFollowTheUmaskStoresStayPrivate) {
    const mode_t was = ::umask(022);
    ASSERT_TRUE(StoreFile::writeAtomic(dir / "mine", "x").ok());
    StoreFile::WriteOptions shared;
    shared.access = StoreFile::Access::shared;
    ASSERT_TRUE(StoreFile::writeAtomic(dir / "share.ovikfx", "x", shared).ok());
    ::umask(077);
    ASSERT_TRUE(StoreFile::writeAtomic(dir / "strict.ovikfx", "x", shared).ok());
    ::umask(was);
    const auto mode = [&](const char* n) {
        struct stat st {};
        EXPECT_EQ(::stat((dir / n).c_str(), &st), 0);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode("mine"), 0600u);
    EXPECT_EQ(mode("share.ovikfx"), 0644u);
    EXPECT_EQ(mode("strict.ovikfx"), 0600u);
}

// A link at the path is replaced, not followed, when the options say so.
TEST_F(StoreFileTest, ALinkIsReplacedWhenNotToBeFollowed) {
    std::ofstream(dir / "elsewhere") << "theirs";
    fs::create_symlink(dir / "elsewhere", dir / "state");
    StoreFile::WriteOptions o;
    o.followLink = false;
    o.durable = false;
    ASSERT_TRUE(StoreFile::writeAtomic(dir / "state", "mine", o).ok());
    EXPECT_FALSE(fs::is_symlink(dir / "state"));
    EXPECT_EQ(read(dir / "state"), "mine");
    EXPECT_EQ(read(dir / "elsewhere"), "theirs");
}

// A link is followed only to a regular file of this user's own (or to no
// file yet): a file of another user's, a folder or a device stays as it is
// and the link itself gives way to the new file.
TEST_F(StoreFileTest, ALinkIsFollowedOnlyToAFileOfTheUsersOwn) {
    struct Case {
        const char* what;
        std::function<bool(const fs::path& target)> make;  // false: cannot be made here
        bool followed;
    };
    const uid_t me = ::geteuid();
    const uid_t other = me == 0 ? 65534 : 0;
    const std::vector<Case> cases = {
        {"own file", [](const fs::path& t) { return bool(std::ofstream(t) << "old"); }, true},
        {"no file yet", [](const fs::path&) { return true; }, true},
        {"another user's file",
         [other](const fs::path& t) {
             std::ofstream(t) << "old";
             // Only the superuser gives a file away.
             return ::chown(t.c_str(), other, other) == 0;
         },
         false},
        {"folder", [](const fs::path& t) { return fs::create_directory(t); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = dir / (std::string("target-") + c.what);
        const fs::path place = dir / (std::string("store-") + c.what);
        if (!c.make(target)) {
            EXPECT_NE(me, 0u) << "only a user who is not the superuser cannot make this";
            continue;
        }
        struct stat before {};
        const bool existed = ::lstat(target.c_str(), &before) == 0;
        fs::create_symlink(target, place);
        ASSERT_TRUE(StoreFile::writeAtomic(place, "new").ok());
        if (c.followed) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(place))) << "the link stays";
            EXPECT_EQ(read(target), "new");
        } else {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(place))) << "the link gave way";
            EXPECT_EQ(read(place), "new");
            struct stat after {};
            ASSERT_EQ(::lstat(target.c_str(), &after), 0);
            EXPECT_TRUE(existed);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the target is the same file";
            EXPECT_EQ(after.st_uid, before.st_uid);
            if (S_ISREG(after.st_mode)) {
                EXPECT_EQ(read(target), "old");
            }
        }
    }
}

// The folders a store write makes are the user's alone (the missing parents
// too); folders made for shared files follow the umask.
TEST_F(StoreFileTest, FoldersMadeForTheStoresAreTheUsersAlone) {
    ASSERT_EQ(::chmod(dir.c_str(), 0751), 0);
    const mode_t was = ::umask(022);
    const bool mine = StoreFile::writeAtomic(dir / "config" / "Ovik" / "Ovik.ini", "x").ok();
    StoreFile::WriteOptions shared;
    shared.access = StoreFile::Access::shared;
    const bool theirs = StoreFile::writeAtomic(dir / "export" / "out.ovikfx", "x", shared).ok();
    ::umask(was);
    ASSERT_TRUE(mine);
    ASSERT_TRUE(theirs);
    const auto mode = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(dir / "config"), 0700u);
    EXPECT_EQ(mode(dir / "config" / "Ovik"), 0700u);
    EXPECT_EQ(mode(dir / "config" / "Ovik" / "Ovik.ini"), 0600u);
    EXPECT_EQ(mode(dir / "export"), 0755u);
    EXPECT_EQ(mode(dir), 0751u) << "a folder already there is left as it was";
}

TEST_F(StoreFileTest, CommonCausesAreToldInChinese) {
    const struct {
        int err;
        const char* words;
    } cases[] = {{ENOENT, "找不到这个文件夹"}, {EACCES, "没有权限"}, {EPERM, "没有权限"},
                 {ENOSPC, "磁盘满了"},        {EDQUOT, "磁盘满了"}, {EROFS, "磁盘是只读的"}};
    for (const auto& c : cases) EXPECT_EQ(StoreFile::describeError(c.err), c.words) << c.err;
    // A folder that cannot be written in says so.
    fs::create_directories(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0500);
    const auto r = StoreFile::writeAtomic(dir / "locked" / "a.json", "x");
    ::chmod((dir / "locked").c_str(), 0700);
    if (::geteuid() != 0) {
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
    // The earlier copy takes the name this second gives: a copy made within
    // the same second must get a number instead of replacing it (one made a
    // second later has a name of its own either way).
    const fs::path earlier = dir / ("a.json" + StoreFile::damagedSuffix());
    fs::rename(*first, earlier);
    // The stores replace their files whole (a copy may share the old inode).
    ASSERT_TRUE(StoreFile::writeAtomic(dir / "a.json", "second").ok());
    const auto second = StoreFile::copyAside(dir / "a.json", "一场读不了");
    ASSERT_TRUE(second);
    EXPECT_EQ(read(*second), "second");
    EXPECT_NE(*second, earlier);
    EXPECT_EQ(read(earlier), "partly good");
    EXPECT_EQ(names().size(), 3u);
    EXPECT_EQ(log.count("一场读不了"), 2u);
}

// An earlier copy counts only when it holds the file's very bytes, is a
// file of its own beside it under the dated name, and the store's place is
// a file (a link is copied anew); of two, the first by name.
TEST_F(StoreFileTest, AnEarlierCopyIsOneHoldingTheFilesVeryBytes) {
    const std::string bytes = "partly good";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> beside;  // name, bytes
        bool linked;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"none made", {}, false, std::nullopt},
        {"the same bytes", {{"a.json.damaged-20261201-090000", bytes}}, false,
         "a.json.damaged-20261201-090000"},
        {"as long, one byte other", {{"a.json.damaged-20261201-090000", "partly gooD"}}, false,
         std::nullopt},
        {"one byte short", {{"a.json.damaged-20261201-090000", "partly goo"}}, false, std::nullopt},
        {"one byte more", {{"a.json.damaged-20261201-090000", "partly good!"}}, false,
         std::nullopt},
        {"another store's copy", {{"b.json.damaged-20261201-090000", bytes}}, false, std::nullopt},
        {"no dated name", {{"a.json.old", bytes}}, false, std::nullopt},
        {"two: the first by name",
         {{"a.json.damaged-20261202-090000", bytes}, {"a.json.damaged-20261201-090000-2", bytes}},
         false, "a.json.damaged-20261201-090000-2"},
        {"the place is a link", {{"a.json.damaged-20261201-090000", bytes}}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path place = dir / "a.json";
        std::ofstream(c.linked ? dir / "elsewhere.json" : place) << bytes;
        if (c.linked) fs::create_symlink(dir / "elsewhere.json", place);
        for (const auto& [name, text] : c.beside) std::ofstream(dir / name) << text;
        const auto found = StoreFile::earlierCopy(place, bytes);
        if (c.found) {
            EXPECT_EQ(found, dir / *c.found);
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
    }
    // A link under the dated name leads to the bytes but is no copy.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "a.json") << bytes;
    std::ofstream(dir / "elsewhere.json") << bytes;
    fs::create_symlink(dir / "elsewhere.json", dir / "a.json.damaged-20261201-090000");
    EXPECT_EQ(StoreFile::earlierCopy(dir / "a.json", bytes), std::nullopt);
    // A second name of the file itself, as copyAside makes one, is a copy.
    const auto copy = StoreFile::copyAside(dir / "a.json", "一场读不了");
    ASSERT_TRUE(copy);
    EXPECT_EQ(StoreFile::earlierCopy(dir / "a.json", bytes), copy);
}

// A damaged store is never written through a link: copyAside of a link copies
// what it leads to and puts a file of the same bytes in the link's place, so
// the write after it leaves the target as it was. A link to something that
// cannot be copied (a folder) is itself moved aside.
TEST_F(StoreFileTest, CopyAsideOfALinkCopiesItsTargetAndReplacesTheLink) {
    std::ofstream(dir / "notes.txt") << "theirs";
    fs::create_symlink(dir / "notes.txt", dir / "a.json");
    const auto copy = StoreFile::copyAside(dir / "a.json", "一场读不了");
    ASSERT_TRUE(copy);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(*copy))) << "a copy of its own";
    EXPECT_EQ(read(*copy), "theirs");
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "a.json"))) << "the link gave way";
    EXPECT_EQ(read(dir / "a.json"), "theirs") << "the store's bytes stay until its write";
    ASSERT_TRUE(StoreFile::writeAtomic(dir / "a.json", "mine").ok());
    EXPECT_EQ(read(dir / "notes.txt"), "theirs");
    EXPECT_EQ(read(*copy), "theirs");
    EXPECT_EQ(read(dir / "a.json"), "mine");

    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "folder", dir / "b.json");
    const auto moved = StoreFile::copyAside(dir / "b.json", "读不了");
    ASSERT_TRUE(moved);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(*moved)));
    EXPECT_EQ(fs::read_symlink(*moved), dir / "folder");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "b.json")));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST_F(StoreFileTest, ATemporaryFileLeftByAKilledWriterGoesWithTheNextWrite) {
    const auto p = dir / "store.json";
    const auto touchAgo = [](const fs::path& f, int seconds) {
        std::ofstream(f) << "half";
        const std::time_t t = std::time(nullptr) - seconds;
        const struct timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    };
    touchAgo(dir / "store.json.tmp-123", 3600);   // a writer killed an hour ago
    touchAgo(dir / "store.json.tmp-456", 61);     // just past the minute
    touchAgo(dir / "store.json.tmp-789", 5);      // may still be on its way
    touchAgo(dir / "store.json.tmp-12x", 3600);   // not a name the writer makes
    touchAgo(dir / "other.json.tmp-1", 3600);     // another store's
    ASSERT_TRUE(StoreFile::writeAtomic(p, "new").ok());
    EXPECT_EQ(read(p), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"other.json.tmp-1", "store.json",
                                                 "store.json.tmp-12x", "store.json.tmp-789"}));
}

TEST_F(StoreFileTest, AYoungTemporaryFileIsKeptUntilAWriteFindsItPastTheMinute) {
    const auto p = dir / "store.json";
    const auto left = dir / "store.json.tmp-42";
    const auto stampAgo = [](const fs::path& f, int seconds) {
        const std::time_t t = std::time(nullptr) - seconds;
        const struct timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    };
    std::ofstream(left) << "half";
    stampAgo(left, 59);
    ASSERT_TRUE(StoreFile::writeAtomic(p, "one").ok());
    EXPECT_TRUE(fs::exists(left)) << "59 s: may still be a write on its way";
    stampAgo(left, 61);
    ASSERT_TRUE(StoreFile::writeAtomic(p, "two").ok());
    EXPECT_FALSE(fs::exists(left)) << "61 s: a killed writer's";
    EXPECT_EQ(read(p), "two");
    EXPECT_EQ(names(), (std::vector<std::string>{"store.json"}));
}

}  // namespace
}  // namespace ovik
