/*
 * Checks how OvikRun turns developer switches into run flags and how it counts the process's
 * descriptors, threads and memory. The parsing, classifying and formatting functions are tested on
 * fixed inputs. The live probes are compared before and after a known change, or against wide
 * bounds, because the starting state of the test process is not known. The flags read through
 * snapshot() and its siblings are shared by the whole process, so a test that overrides them has
 * to withdraw the override before it ends.
 */
#include "platform/session/ovik_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <thread>

#include "support/deadline.h"

namespace ovik::platform {
namespace {

using OvikRun::FdCounts;
using OvikRun::FdKind;
using OvikRun::RunFlags;

TEST(OvikRunTest, FlagsForArgumentLists) {
    // The want braces read snapshot, soak, calibTest. fakeSend has its own column because it is
    // derived: it is true in just the rows where soak or calibTest is.
    struct Case {
        std::string what;
        std::vector<std::string> args;
        RunFlags want;
        bool fakeSend;
    };
    // A switch counts only as a whole, case-sensitive match, so "--leak-soak=1" and " --leak-soak"
    // do nothing. The entire list is searched, first element included: {"--leak-soak", "ovik",
    // "-x"} still gives soak. "--lights-click" sets no flag itself and does not cancel a snapshot
    // switch beside it.
    const std::vector<Case> cases = {
        {"no switches", {"/usr/bin/ovik"}, {false, false, false}, false},
        {"empty list", {}, {false, false, false}, false},
        {"leak soak alone", {"ovik", "--leak-soak"}, {true, true, false}, true},
        {"calib selftest alone", {"ovik", "--calib-selftest"}, {true, false, true}, true},
        {"lights click alone", {"ovik", "--lights-click"}, {false, false, false}, false},
        {"app snapshot alone", {"ovik", "--app-snapshot"}, {true, false, false}, false},
        {"position does not matter", {"--leak-soak", "ovik", "-x"}, {true, true, false}, true},
        {"both fake-send switches",
         {"ovik", "--calib-selftest", "--leak-soak"},
         {true, true, true},
         true},
        {"other letter case",
         {"ovik", "--Leak-Soak", "--APP-SNAPSHOT"},
         {false, false, false},
         false},
        {"value after equals",
         {"ovik", "--leak-soak=1", "--app-snapshot=yes"},
         {false, false, false},
         false},
        {"prefix only", {"ovik", "--leak-soak-extra", "--calib"}, {false, false, false}, false},
        {"single dash", {"ovik", "-leak-soak"}, {false, false, false}, false},
        {"blank around",
         {"ovik", " --leak-soak", "--calib-selftest "},
         {false, false, false},
         false},
        {"click with snapshot",
         {"ovik", "--lights-click", "--hud-snapshot"},
         {true, false, false},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunFlags got = OvikRun::flagsFor(c.args);
        EXPECT_EQ(got.snapshot, c.want.snapshot);
        EXPECT_EQ(got.soak, c.want.soak);
        EXPECT_EQ(got.calibTest, c.want.calibTest);
        EXPECT_EQ(got.fakeSend(), c.fakeSend);
    }
}

TEST(OvikRunTest, EverySnapshotSwitchAloneSetsSnapshotOnly) {
    // Both content and order are compared, so a switch added to snapshotFlags() needs its entry
    // here too.
    const std::vector<std::string> expected = {
        "--lights-snapshot",   "--hud-snapshot",        "--keymap-snapshot", "--app-snapshot",
        "--aurapage-snapshot", "--aura-snapshot",       "--canvas-snapshot", "--f98-snapshot",
        "--fxlook-selftest",   "--colorlist-selftest",  "--mem-selftest",    "--leak-soak",
        "--calib-selftest",    "--colorslots-snapshot", "--lights-collapse", "--k20-snapshot",
    };
    EXPECT_EQ(OvikRun::snapshotFlags(), expected);
    for (const std::string& s : expected) {
        SCOPED_TRACE(s);
        const RunFlags f = OvikRun::flagsFor({"ovik", s});
        EXPECT_TRUE(f.snapshot);
        // Only two switches set a second flag. For "--hud-snapshot" both comparisons expect false;
        // for "--leak-soak" soak is expected next to snapshot.
        EXPECT_EQ(f.soak, s == "--leak-soak");
        EXPECT_EQ(f.calibTest, s == "--calib-selftest");
    }
}

TEST(OvikRunTest, OverrideForTestingIsSeenFromEveryThread) {
    // The test binary has no developer switches.
    EXPECT_FALSE(OvikRun::snapshot());
    // Snapshot and soak are on, calibTest is off; fakeSend() must then be true through soak alone.
    OvikRun::overrideForTesting(RunFlags{true, true, false});
    // Plain bools suffice because join() orders the thread's writes before the reads below.
    bool seenSnapshot = false;
    bool seenFakeSend = false;
    std::thread t([&] {
        seenSnapshot = OvikRun::snapshot();
        seenFakeSend = OvikRun::fakeSend();
    });
    t.join();
    EXPECT_TRUE(seenSnapshot);
    EXPECT_TRUE(seenFakeSend);
    EXPECT_TRUE(OvikRun::soak());
    EXPECT_FALSE(OvikRun::calibTest());
    // An empty optional withdraws the override; left in place, it would leak into later tests in
    // the same process.
    OvikRun::overrideForTesting(std::nullopt);
    EXPECT_FALSE(OvikRun::snapshot());
    EXPECT_FALSE(OvikRun::fakeSend());
}

TEST(OvikRunTest, ArgumentsSetAfterTheFirstReadChangeNothing) {
    (void)OvikRun::snapshot();
    // This switch would turn snapshot on if it were parsed, but the read above has already settled
    // the flags. The order of these two calls is what the test is about.
    OvikRun::setArguments({"ovik", "--app-snapshot"});
    EXPECT_FALSE(OvikRun::snapshot());
}

TEST(OvikRunTest, ClassifiesDescriptorTargets) {
    // type holds the file type bits of st_mode; 0 stands for a descriptor that reports none of
    // them, as the anon_inode rows do.
    struct Case {
        std::string target;
        unsigned type;
        FdKind want;
    };
    // Neither input is enough alone. "socket:[1]" is a socket even with type 0, while
    // "/tmp/ovik.fifo" is known as a pipe only by S_IFIFO. The " (deleted)" ending marks a removed
    // file, except for memfd objects, whose link text carries it from the start. An empty target
    // falls to Other.
    const std::vector<Case> cases = {
        {"socket:[123456]", S_IFSOCK, FdKind::Receive},
        {"socket:[1]", 0, FdKind::Receive},
        {"pipe:[98765]", S_IFIFO, FdKind::Send},
        {"/tmp/ovik.fifo", S_IFIFO, FdKind::Send},
        {"anon_inode:[eventfd]", 0, FdKind::PortSet},
        {"anon_inode:[eventpoll]", 0, FdKind::PortSet},
        {"anon_inode:inotify", 0, FdKind::PortSet},
        {"anon_inode:[signalfd]", 0, FdKind::PortSet},
        {"anon_inode:[timerfd]", 0, FdKind::PortSet},
        {"/tmp/old.log (deleted)", S_IFREG, FdKind::DeadName},
        {"/memfd:wayland-shm (deleted)", S_IFREG, FdKind::Other},
        {"/home/u/.config/Ovik/Ovik.ini", S_IFREG, FdKind::Other},
        {"/dev/hidraw3", S_IFCHR, FdKind::Other},
        {"/dev/null", S_IFCHR, FdKind::Other},
        {"/proc/self/task", S_IFDIR, FdKind::Other},
        {"", 0, FdKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(OvikRun::classifyFd(c.target, c.type), c.want);
    }
}

TEST(OvikRunTest, BreakdownText) {
    // The fields are total, receive, send, dead, set and other: 130 + 270 + 2 + 10 + 0 = 412. The
    // last part of the text is left out when other is 0.
    FdCounts c{412, 130, 270, 2, 10, 0};
    EXPECT_EQ(OvikRun::breakdownText(c), "文件描述符 412(套接字 130 / 管道 270 / 已删文件 2 / 事件句柄 10)");
    // Here 2 + 3 + 0 + 4 leaves 4 of the 13 for other, so the closing part appears.
    c = FdCounts{13, 2, 3, 0, 4, 4};
    EXPECT_EQ(OvikRun::breakdownText(c), "文件描述符 13(套接字 2 / 管道 3 / 已删文件 0 / 事件句柄 4 / 其他 4)");
    c = FdCounts{1, 0, 0, 0, 0, 1};
    EXPECT_EQ(OvikRun::breakdownText(c), "文件描述符 1(套接字 0 / 管道 0 / 已删文件 0 / 事件句柄 0 / 其他 1)");
    // The four named kinds are printed even when they are 0; only other depends on its value.
    EXPECT_EQ(OvikRun::breakdownText(FdCounts{}), "文件描述符 0(套接字 0 / 管道 0 / 已删文件 0 / 事件句柄 0)");
}

TEST(OvikRunTest, UnreadableFolderGivesFailureValues) {
    EXPECT_EQ(OvikRun::breakdownIn("/nonexistent/ovik/fd"), "?");
    // -1 keeps a failed read apart from a folder that holds 0 entries.
    EXPECT_EQ(OvikRun::entryCountIn("/nonexistent/ovik/task"), -1);
}

// Numbers of a breakdown text in order: total, receive, send, dead, set[, other].
std::vector<int> numbers(const std::string& text) {
    // Taking each run of digits works because the labels contain none. A text without the "other"
    // part yields five numbers, and the padding adds a 0 so that index 5 can be read either way:
    // the 412 text becomes 412, 130, 270, 2, 10, 0.
    std::vector<int> out;
    std::regex num("[0-9]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), num);
         it != std::sregex_iterator(); ++it) {
        out.push_back(std::stoi(it->str()));
    }
    while (out.size() < 6) out.push_back(0);
    return out;
}

TEST(OvikRunTest, DescriptorProbesSeeNewDescriptorsByKind) {
    const int countBefore = OvikRun::portCount();
    const std::vector<int> before = numbers(OvikRun::portBreakdown());
    ASSERT_GT(countBefore, 0);
    // Both probes have to count the same set of descriptors, or the differences below could not be
    // compared.
    ASSERT_EQ(before[0], countBefore);

    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    int sockFds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockFds), 0);
    const int efd = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(efd, 0);
    char tmpl[] = "/tmp/ovik-fd-XXXXXX";
    const int deleted = mkstemp(tmpl);
    ASSERT_GE(deleted, 0);
    // The open descriptor keeps the file alive without a name, and its link target now ends in "
    // (deleted)".
    unlink(tmpl);

    const int countAfter = OvikRun::portCount();
    const std::vector<int> after = numbers(OvikRun::portBreakdown());
    // Two pipe ends, two sockets, one eventfd and one deleted file make 6.
    EXPECT_EQ(countAfter, countBefore + 6);
    EXPECT_EQ(after[0], before[0] + 6);
    EXPECT_EQ(after[1], before[1] + 2);  // sockets
    EXPECT_EQ(after[2], before[2] + 2);  // pipe ends
    EXPECT_EQ(after[3], before[3] + 1);  // deleted file
    EXPECT_EQ(after[4], before[4] + 1);  // eventfd
    EXPECT_EQ(after[5], before[5]);

    for (int fd : {pipeFds[0], pipeFds[1], sockFds[0], sockFds[1], efd, deleted}) close(fd);
    // Returning to the starting count also shows that the probes leave no descriptor of their own
    // open.
    EXPECT_EQ(OvikRun::portCount(), countBefore);
}

TEST(OvikRunTest, ThreadCountIncludesTheCallerAndNewThreads) {
    const int before = OvikRun::threadCount();
    ASSERT_GE(before, 1);
    std::mutex mu;  // guards release
    std::condition_variable cv;
    bool release = false;
    // The thread is parked on the condition variable so that it is still alive while it is being
    // counted.
    std::thread t([&] {
        std::unique_lock l(mu);
        (void)testing_support::waitOn(
            cv, l, [&] { return release; }, "the test to let the thread end");
    });
    EXPECT_EQ(OvikRun::threadCount(), before + 1);
    {
        // Setting the flag under the mutex keeps the change from falling between the waiter's
        // check and its sleep, where the notification would be missed.
        std::lock_guard l(mu);
        release = true;
    }
    cv.notify_all();
    t.join();
}

TEST(OvikRunTest, FootprintReadsResidentMemory) {
    const double mb = OvikRun::footprintMB();
    EXPECT_GT(mb, 1.0);
    // The limit is 1048576 MB, wide enough for a real process but not for a wrong unit: 50 MB
    // given in bytes would read 52428800.
    EXPECT_LT(mb, 1 << 20);
}

TEST(OvikRunTest, ParsesVmRssFromStatusText) {
    // The number comes from the VmRSS line, not from VmPeak above it, and the tab and blanks
    // before it are skipped.
    EXPECT_EQ(
        OvikRun::vmRssKiB("Name:\tovik\nVmPeak:\t 9000 kB\nVmRSS:\t   53248 kB\nThreads: 4\n"),
        53248);
    // Zero is a valid reading, distinct from no value, and the line need not end in a newline.
    EXPECT_EQ(OvikRun::vmRssKiB("VmRSS:\t0 kB"), 0);
    // A similar key such as VmHWM must not stand in for VmRSS.
    EXPECT_FALSE(OvikRun::vmRssKiB("Name:\tovik\nVmHWM:\t 100 kB\n").has_value());
    EXPECT_FALSE(OvikRun::vmRssKiB("VmRSS:\t kB\n").has_value());
    // The unit is part of the match: returning 12 here would pass megabytes off as KiB.
    EXPECT_FALSE(OvikRun::vmRssKiB("VmRSS:\t12 MB\n").has_value());
    EXPECT_FALSE(OvikRun::vmRssKiB("").has_value());
}

}  // namespace
}  // namespace ovik::platform
