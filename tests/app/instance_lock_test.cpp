#include "app/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace ovik {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public testing::Test {
  protected:
    InstanceLockTest() {
        char tmpl[] = "/tmp/ovik-lock-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~InstanceLockTest() override { fs::remove_all(dir); }
    fs::path file() const { return dir / InstanceLock::kFileName; }
    fs::path dir;
};

// A child that tries the real lock, reports through `report` whether it got
// it, then holds it until `release` closes. Never returns.
[[noreturn]] void contend(const fs::path& file, int report, int release) {
    InstanceLock lock = InstanceLock::tryTake(file);
    const char got = lock.held() ? 'y' : 'n';
    (void)::write(report, &got, 1);
    char byte = 0;
    (void)::read(release, &byte, 1);  // ends when the parent closes its end
    ::_exit(0);
}

// Several copies started together: exactly one gets the lock. Each runs in a
// process of its own, as copies of the program do.
TEST_F(InstanceLockTest, CopiesStartedTogetherLeaveExactlyOneRunning) {
    constexpr int kCopies = 6;
    int report[2];
    int release[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kCopies; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(report[0]);
            ::close(release[1]);
            contend(file(), report[1], release[0]);
        }
        children.push_back(pid);
    }
    ::close(report[1]);
    ::close(release[0]);
    int held = 0;
    for (int i = 0; i < kCopies; ++i) {
        char got = 0;
        ASSERT_EQ(::read(report[0], &got, 1), 1);
        if (got == 'y') ++held;
    }
    EXPECT_EQ(held, 1);
    // While one holds it, this process does not get it either.
    EXPECT_EQ(InstanceLock::tryTake(file()).outcome(), InstanceLock::Outcome::heldElsewhere);

    ::close(release[1]);
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(report[0]);
    // The holder ended: the lock is free again, whatever way it ended.
    EXPECT_TRUE(InstanceLock::tryTake(file()).held());
}

TEST_F(InstanceLockTest, HeldUntilReleasedThenFreeAgain) {
    InstanceLock first = InstanceLock::tryTake(file());
    ASSERT_TRUE(first.held());
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // flock belongs to the open file, so a second open in the same process
    // is refused too.
    EXPECT_EQ(InstanceLock::tryTake(file()).outcome(), InstanceLock::Outcome::heldElsewhere);
    InstanceLock moved = std::move(first);
    EXPECT_EQ(InstanceLock::tryTake(file()).outcome(), InstanceLock::Outcome::heldElsewhere);
    moved = InstanceLock();
    EXPECT_TRUE(InstanceLock::tryTake(file()).held());
}

TEST_F(InstanceLockTest, ALinkPipeOrFolderInItsPlaceIsUnusable) {
    const fs::path target = dir / "elsewhere";
    fs::create_symlink(target, file());
    EXPECT_EQ(InstanceLock::tryTake(file()).outcome(), InstanceLock::Outcome::unusable);
    EXPECT_FALSE(fs::exists(target)) << "a link is never followed";
    fs::remove(file());

    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    EXPECT_EQ(InstanceLock::tryTake(file()).outcome(), InstanceLock::Outcome::unusable);
    fs::remove(file());

    fs::create_directories(file());
    EXPECT_EQ(InstanceLock::tryTake(file()).outcome(), InstanceLock::Outcome::unusable);
}

}  // namespace
}  // namespace ovik
