/*
 * Writes lines through LightsLog and reads back what reached the file. Lines are queued, so a test
 * has to call flush before it looks at the file; in snapshot mode the line goes straight to
 * standard error instead. The fixture gives each test its own folder and log path, and puts the
 * process-wide path and run flags back afterwards. The tests cover the line format, appending,
 * file permissions, trimming at a size cap, two writers at once, and paths the log must leave
 * alone.
 */
#include "log/lights_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/session/ovik_run.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing log fails the comparison
// that follows rather than throwing.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stamp depends on the time of the run, so the tests match its shape and swap it for "<t>"
// before comparing. It is 16 bytes long with its two blanks.
const std::regex kStamp("[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  ");

// Sets the process's time zone for one test and puts the old one back.
class ScopedTz {
  public:
    explicit ScopedTz(const char* tz) {
        // The old value is copied at once, because the pointer from getenv may no longer be good
        // after setenv.
        if (const char* old = getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        // A variable that was not set is removed again; setting it to an empty string would not
        // restore the same state.
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> old_;
};

TEST(LightsLogFormatTest, TimeTwoBlanksMessageLineFeed) {
    // 2024-03-07 14:05:09 UTC
    const std::time_t t = 1709820309;
    {
        ScopedTz tz("UTC0");
        EXPECT_EQ(LightsLog::formatLine("[灯效] 开始", t), "03-07 14:05:09  [灯效] 开始\n");
        EXPECT_EQ(LightsLog::formatLine("", t), "03-07 14:05:09  \n");
        // The message's own line feed is kept and another is added, so the entry ends in an empty
        // line.
        EXPECT_EQ(LightsLog::formatLine("a\nb\n", t), "03-07 14:05:09  a\nb\n\n");
        // 24-hour clock, zero-padded.
        EXPECT_EQ(LightsLog::formatLine("x", 1704074645), "01-01 02:04:05  x\n");
    }
    {
        // Local time: eight hours east of UTC crosses into the next day.
        ScopedTz tz("CST-8");
        // In a TZ string the sign is reversed: CST-8 is eight hours ahead of UTC. Ten hours after
        // 14:05:09 is 00:05:09 UTC on 8 March, which is 08:05:09 there.
        EXPECT_EQ(LightsLog::formatLine("x", 1709820309 + 10 * 3600), "03-08 08:05:09  x\n");
    }
}

class LightsLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ovik-log-XXXXXX";
        // mkdtemp writes the final name over the X's, so the template must be a writable array and
        // not a pointer to a literal.
        dir_ = mkdtemp(tmpl);
        path_ = dir_ / "lights.log";
        platform::OvikRun::overrideForTesting(platform::OvikRun::RunFlags{});
        LightsLog::setPathForTesting(path_);
    }
    void TearDown() override {
        // The queue has to be empty before the path is reset and the folder removed, or a late
        // line could go to another place.
        LightsLog::flush();
        LightsLog::setPathForTesting({});
        platform::OvikRun::overrideForTesting(std::nullopt);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_;
    fs::path path_;
};

TEST_F(LightsLogTest, FirstLineAfterTheFileWasDeletedCreatesItOwnerOnly) {
    LightsLog::write("first");
    LightsLog::flush();
    ASSERT_TRUE(fs::exists(path_));
    // Deleting the file between two lines shows that the log does not go on writing to a file that
    // no longer has a name: the second line must create a new one.
    fs::remove(path_);

    LightsLog::write("[K99] 收到按键,距上次 31 秒");
    LightsLog::flush();
    const std::string content = readFile(path_);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(content, m, kStamp));
    EXPECT_EQ(m.position(0), 0);
    EXPECT_EQ(content.substr(m.length(0)), "[K99] 收到按键,距上次 31 秒\n");
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LightsLogTest, LinesAppendInOrderWithoutTruncating) {
    {
        std::ofstream out(path_);
        out << "kept from the last launch\n";
    }
    // The file starts out readable by others, and writing to it must narrow it to its owner.
    chmod(path_.c_str(), 0644);
    LightsLog::write("one");
    LightsLog::write("");
    LightsLog::write("multi\nline");
    LightsLog::flush();
    const std::string content = readFile(path_);
    const std::string stripped = std::regex_replace(content, kStamp, "<t>");
    EXPECT_EQ(stripped, "kept from the last launch\n<t>one\n<t>\n<t>multi\nline\n");
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LightsLogTest, SnapshotModeWritesToStandardErrorOnly) {
    platform::OvikRun::overrideForTesting(platform::OvikRun::RunFlags{true, false, false});
    // Text already buffered must leave before the descriptor is redirected, or it would end up in
    // the captured file.
    fflush(stderr);
    const fs::path errFile = dir_ / "stderr.txt";
    const int saved = dup(STDERR_FILENO);
    {
        FILE* f = fopen(errFile.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Descriptor 2 now refers to the file on its own, so closing f does not end the
        // redirection.
        dup2(fileno(f), STDERR_FILENO);
        fclose(f);
    }
    LightsLog::write("[截图] 直接写出");
    // Written on this thread before write() returned: no flush needed.
    dup2(saved, STDERR_FILENO);
    // Standard error is restored before the expectations below run, so their messages are not
    // swallowed by the captured file.
    close(saved);
    LightsLog::flush();

    const std::string err = readFile(errFile);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, kStamp)) << err;
    EXPECT_EQ(m.position(0), 0);
    EXPECT_EQ(err.substr(m.length(0)), "[截图] 直接写出\n");
    EXPECT_FALSE(fs::exists(path_));
}

// With a cap of 100 bytes, a line that would take the file past it first
// drops the oldest lines: of the old file, the newest whole lines within 50
// bytes stay, then the new line. A line that just reaches the cap is
// appended as ever. Each new line is 18 bytes (stamp, two blanks, "x", line
// feed).
TEST_F(LightsLogTest, PastItsCapTheLogKeepsItsNewestWholeLines) {
    struct Case {
        const char* what;
        std::string old;
        std::string expected;  // "<t>" for the time stamp
    };
    std::string twenty;  // "old-00\n" to "old-19\n": 140 bytes
    for (int i = 0; i < 20; ++i) twenty += (i < 10 ? "old-0" : "old-") + std::to_string(i) + "\n";
    const std::string fiveTens =
        "keep-0xyz\nkeep-1xyz\nkeep-2xyz\nkeep-3xyz\nkeep-4xyz\n";  // 50 bytes
    // In the last case 140 + 18 = 158 bytes pass the cap. The newest 50 bytes start at offset 90,
    // and old-12 covers 84 to 90, so only its line feed lies within them. Whole lines begin with
    // old-13 at 91: 49 bytes stay, and the file ends up with 67.
    const std::vector<Case> cases = {
        {"82 + 18 bytes: at the cap, appended", std::string(81, 'a') + "\n",
         std::string(81, 'a') + "\n<t>x\n"},
        {"83 + 18 bytes: one past, the one old line is longer than the half kept",
         std::string(82, 'a') + "\n", "<t>x\n"},
        {"the newest 50 bytes start a line: all five kept", std::string(39, 'z') + "\n" + fiveTens,
         fiveTens + "<t>x\n"},
        {"the newest 50 bytes start inside old-12: old-13 on", twenty,
         "old-13\nold-14\nold-15\nold-16\nold-17\nold-18\nold-19\n<t>x\n"},
    };
    LightsLog::setCapForTesting(100);
    for (const Case& c : cases) {
        {
            std::ofstream out(path_, std::ios::binary | std::ios::trunc);
            out << c.old;
        }
        LightsLog::write("x");
        LightsLog::flush();
        const std::string content = readFile(path_);
        EXPECT_EQ(std::regex_replace(content, kStamp, "<t>"), c.expected) << c.what;
        EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << c.what;
    }
    // Nothing is left beside the log.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    // Many lines in a row never take the file past the cap.
    fs::remove(path_);
    for (int i = 0; i < 40; ++i) {
        LightsLog::write("line " + std::to_string(i));
        LightsLog::flush();
        EXPECT_LE(fs::file_size(path_), 100u) << i;
    }
    const std::string last = std::regex_replace(readFile(path_), kStamp, "<t>");
    EXPECT_TRUE(last.starts_with("<t>line ")) << last;
    EXPECT_TRUE(last.ends_with("<t>line 39\n")) << last;
    // TearDown does not reset the cap, so this test must do so itself. The test after it writes
    // about 2.4 MB and expects to find all of it.
    LightsLog::setCapForTesting(0);
}

TEST_F(LightsLogTest, TwoThreadsWritingKeepEveryLineWhole) {
    constexpr int kLines = 400;
    auto writer = [](char tag) {
        for (int i = 0; i < kLines; ++i) {
            // The letter and number tell who wrote a line and when in its turn. The long tail
            // makes it likely that mixed writes would show.
            LightsLog::write(std::string(1, tag) + std::to_string(i) + ":" +
                             std::string(3000, tag));
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    LightsLog::flush();

    std::istringstream in(readFile(path_));
    std::string line;
    // The next number expected from each writer. The two may alternate in any way, but neither may
    // have its own lines swapped or lost.
    int next[2] = {0, 0};
    int count = 0;
    const std::regex whole(
        "[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  ([ab])([0-9]+):([ab]{3000})");
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << "line " << count << " is cut";
        const char tag = m[1].str()[0];
        // The pattern accepts a mix of both letters in the tail, so this comparison is what
        // catches one writer's text inside the other's line.
        EXPECT_EQ(m[3].str(), std::string(3000, tag));
        const int idx = tag == 'a' ? 0 : 1;
        EXPECT_EQ(std::stoi(m[2].str()), next[idx]);  // each thread's order kept
        ++next[idx];
        ++count;
    }
    EXPECT_EQ(count, 2 * kLines);
}

TEST_F(LightsLogTest, RefusesToWriteThroughASymbolicLink) {
    const fs::path victim = dir_ / "victim.txt";
    {
        std::ofstream out(victim);
        out << "precious\n";
    }
    fs::create_symlink(victim, path_);
    LightsLog::write("should not land anywhere");
    LightsLog::flush();
    EXPECT_EQ(readFile(victim), "precious\n");
    // The link itself must stay too: replacing it with a new log file would also count as a
    // failure.
    EXPECT_TRUE(fs::is_symlink(path_));

    // A dangling link must not create its target either.
    fs::remove(path_);
    const fs::path missing = dir_ / "created-through-link.txt";
    fs::create_symlink(missing, path_);
    LightsLog::write("nor here");
    LightsLog::flush();
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(LightsLogTest, LeavesOtherKindsOfFilesAlone) {
    // A FIFO at the path must neither receive the line nor hang the queue.
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    LightsLog::write("not into a fifo");
    // Opening a FIFO for writing normally waits for a reader. There is none here, so this flush
    // would not return if the log did so.
    LightsLog::flush();
    EXPECT_TRUE(fs::is_fifo(path_));
}

TEST_F(LightsLogTest, LeavesAFileOfAnotherOwnerAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    {
        std::ofstream out(path_);
        out << "theirs\n";
    }
    // The id only has to differ from root's. Root could write to the file regardless of its
    // permissions, so it is the owner that must make the log hold back.
    ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
    LightsLog::write("mine");
    LightsLog::flush();
    EXPECT_EQ(readFile(path_), "theirs\n");
}

}  // namespace
}  // namespace ovik
