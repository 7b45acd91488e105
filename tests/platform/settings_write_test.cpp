// How the settings file is written: changes are read at once and reach the
// file in the background, one write per burst; every write replaces the file
// whole (never in place), stops at the reader's size cap, leaves the old file
// whole when it fails part-way, and sets an unreadable file aside once.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStringList>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "platform/files/bounded_file.h"
#include "platform/files/settings.h"
#include "platform/files/settings_ini.h"
#include "platform/files/store_file.h"
#include "platform/threads/clock.h"
#include "platform/threads/serial_queue.h"
#include "support/deadline.h"
#include "support/gate.h"

namespace ovik::platform {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Files beside the settings file whose names say they were kept aside.
std::vector<fs::path> keptAside(const fs::path& file) {
    std::vector<fs::path> out;
    const std::string prefix = file.filename().string() + ".damaged-";
    for (const auto& e : fs::directory_iterator(file.parent_path())) {
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    }
    return out;
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A store on a fake clock whose writes are counted: the test moves the
// clock and lets the writing queue run what has come due.
class SettingsWrites : public ::testing::Test {
  protected:
    SettingsWrites() {
        char tmpl[] = "/tmp/ovik-settings-write-XXXXXX";
        dir = mkdtemp(tmpl);
        file = dir / "Ovik.ini";
    }
    ~SettingsWrites() override {
        store.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::unique_ptr<Settings> make(SettingsLog log = {}) {
        IniSettingsOptions options;
        options.queue = &queue;
        options.onFileWritten = [this] {
            std::lock_guard lock(mu);
            writeTimes.push_back(clock.now());
            writerThreads.push_back(std::this_thread::get_id());
            if (duringWrite) duringWrite();
        };
        return makeIniSettings(file.string(), std::move(log), options);
    }
    Settings& open(SettingsLog log = {}) {
        store = make(std::move(log));
        return *store;
    }
    // Runs what the writing queue has due at the clock's time.
    void settle() { ASSERT_TRUE(queue.sync([] {})); }
    void advance(double seconds) {
        clock.advance(seconds);
        settle();
    }
    size_t writes() {
        std::lock_guard lock(mu);
        return writeTimes.size();
    }

    fs::path dir, file;
    FakeClock clock;
    SerialQueue queue{"settings-test", clock};
    std::mutex mu;  // guards writeTimes, writerThreads
    std::vector<double> writeTimes;
    std::vector<std::thread::id> writerThreads;
    std::function<void()> duringWrite;  // runs inside each write's hook
    std::unique_ptr<Settings> store;
};

TEST_F(SettingsWrites, ABurstOf200ChangesIsOneWriteAndEachIsReadAtOnce) {
    Settings& s = open();
    for (int i = 0; i < 200; ++i) {
        s.set("lights.brightness", i);
        ASSERT_EQ(s.integer("lights.brightness", -1), i);
        // A slider step every 4 ms: 0.8 s in all, no pause long enough to
        // write.
        advance(0.004);
        ASSERT_EQ(writes(), 0u) << "written during the burst, at step " << i;
    }
    advance(0.3);
    EXPECT_EQ(writes(), 1u);
    advance(60);
    EXPECT_EQ(writes(), 1u) << "nothing changed since";
    EXPECT_NE(readFile(file).find("lights.brightness=199"), std::string::npos) << readFile(file);
    // Never on the thread that made the changes.
    for (const auto& id : writerThreads) EXPECT_NE(id, std::this_thread::get_id());
}

// Changes that never pause still reach the file about once a second.
TEST_F(SettingsWrites, ChangesThatGoOnAreWrittenAboutOnceASecond) {
    Settings& s = open();
    const double start = clock.now();
    for (int i = 0; i <= 30; ++i) {  // every 0.1 s for 3 s
        s.set("OvikLights.k99", "geometry " + std::to_string(i));
        advance(0.1);
    }
    advance(0.3);
    ASSERT_GE(writeTimes.size(), 3u);
    EXPECT_LE(writeTimes.size(), 4u);
    EXPECT_LE(writeTimes.front() - start, 1.0 + 1e-6);
    for (size_t i = 1; i < writeTimes.size(); ++i) {
        EXPECT_LE(writeTimes[i] - writeTimes[i - 1], 1.1 + 1e-6) << "write " << i;
    }
    EXPECT_NE(readFile(file).find("geometry 30"), std::string::npos) << readFile(file);
}

TEST_F(SettingsWrites, AFlushWritesWhatIsPendingAndNothingElse) {
    Settings& s = open();
    s.set("a", 1);
    s.set("b", "two");
    EXPECT_EQ(writes(), 0u);
    ASSERT_TRUE(s.flush(10));
    EXPECT_EQ(writes(), 1u);
    EXPECT_TRUE(s.flush(10));
    EXPECT_EQ(writes(), 1u) << "nothing was pending";
    s.set("a", 1);  // the value it has
    EXPECT_TRUE(s.flush(10));
    EXPECT_EQ(writes(), 1u);
    s.remove("absent");
    EXPECT_TRUE(s.flush(10));
    EXPECT_EQ(writes(), 1u);
    s.remove("a");
    EXPECT_TRUE(s.flush(10));
    EXPECT_EQ(writes(), 2u);
    // A flush leaves no write behind for later.
    advance(60);
    EXPECT_EQ(writes(), 2u);
    auto again = makeIniSettings(file.string());
    EXPECT_FALSE(again->contains("a"));
    EXPECT_EQ(again->text("b", ""), "two");
}

TEST_F(SettingsWrites, ADestroyedStoreWritesWhatItHeld) {
    open().set("lights.last", "波浪");
    store.reset();
    EXPECT_EQ(makeIniSettings(file.string())->text("lights.last", ""), "波浪");
}

// A second store of the process on the same file (a restart in a test, the
// page's file opened again) reads what the first holds, written or not.
TEST_F(SettingsWrites, AnotherStoreOnTheSameFileReadsWhatTheFirstHolds) {
    Settings& s = open();
    s.set("lights.last", "极光");
    EXPECT_EQ(writes(), 0u);
    auto other = makeIniSettings(file.string());
    EXPECT_EQ(other->text("lights.last", ""), "极光");
    EXPECT_EQ(writes(), 1u);
}

// A write in progress holds no lock readers or writers wait on.
TEST_F(SettingsWrites, AWriteInProgressKeepsNoReaderOrWriterWaiting) {
    Settings& s = open();
    std::promise<void> entered;
    testing_support::Gate release;
    std::once_flag once;
    duringWrite = [&] {
        std::call_once(once, [&] {
            entered.set_value();
            (void)release.wait("the test to let the write finish");
        });
    };
    s.set("a", 1);
    // The write is let go on every way out of the test, then joined.
    testing_support::JoinedThread flusher([&release] { release.open(); },
                                          [&s] { EXPECT_TRUE(s.flush(30)); });
    ASSERT_TRUE(testing_support::ready(entered.get_future(), "the writer to begin its write"));
    // The writer is inside its write now.
    auto work = std::async(std::launch::async, [&s] {
        const int64_t a = s.integer("a", -1);
        s.set("b", 2);
        s.remove("a");
        return a + int64_t(s.keys().size());
    });
    // A guard against a deadlock only, far longer than the work takes.
    ASSERT_EQ(work.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(work.get(), 2);
    release.open();
    flusher.join();
    ASSERT_TRUE(s.flush(10));
    auto again = makeIniSettings(file.string());
    EXPECT_EQ(again->keys(), std::vector<std::string>{"b"});
}

// A change made while the background write is under way reaches the file
// with a later timed write, no flush asked: the mark of changes the file
// lacks is cleared as a write takes its snapshot, not after the write.
TEST_F(SettingsWrites, AChangeMadeDuringABackgroundWriteReachesTheFileWithoutAFlush) {
    Settings& s = open();
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::once_flag once;
    duringWrite = [&] {
        std::call_once(once, [&] {
            entered.set_value();
            // Bounded: a test that fails before releasing it ends anyway.
            (void)released.wait_for(std::chrono::seconds(30));
        });
    };
    s.set("lights.last", "波浪");
    // The quiet time passes; a submission lets the queue run the due write
    // (a sync() would wait for the write this test holds).
    clock.advance(settingsWrite::quiet);
    queue.async([] {});
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the timed write never began";
    // The writer holds its snapshot and is inside its write now.
    s.set("lights.last", "星空");
    release.set_value();
    settle();
    // What the file says, read without a second store (which would make
    // this one write what it holds).
    const auto inFile = [this] {
        const std::string text = readFile(file);
        return ini::parse(QByteArray::fromStdString(text)).values["lights.last"].toString();
    };
    EXPECT_EQ(writes(), 1u);
    EXPECT_EQ(inFile(), QString("波浪"));
    // The change waits for its own quiet time, then a timed write takes it.
    advance(settingsWrite::maxDelay);
    EXPECT_EQ(writes(), 2u) << "the change made during the write was never written";
    EXPECT_EQ(inFile(), QString("星空"));
    // The hook holds this test's locals: the store's last write goes without it.
    std::lock_guard lock(mu);
    duringWrite = {};
}

// Keys and values that need escaping come back from the file as they were.
TEST_F(SettingsWrites, ARestartReadsBackEverythingAfterAFlush) {
    struct Case {
        std::string key;
        QVariant value;
        std::string asText;  // what a fresh store reads
    };
    const std::vector<Case> cases = {
        {"a/b", QVariant(1), "1"},
        {"a//b", QVariant(2), "2"},
        {"/lead", QVariant(3), "3"},
        {"back\\slash", QVariant(4), "4"},
        {"pct%2F", QVariant(5), "5"},
        {"%", QVariant(6), "6"},
        {"键盘.亮度", QVariant(0.75), "0.75"},
        {"sp ace", QVariant(true), "true"},
        {"General", QVariant(false), "false"},
        {"x=y;z,w", QVariant(qlonglong(-9'007'199'254'740'993)), "-9007199254740993"},
        {"text.slashes", QVariant(QStringLiteral("a/b\\c %2F %")), "a/b\\c %2F %"},
        {"text.quotes", QVariant(QStringLiteral("\"q\" ; # = ,")), "\"q\" ; # = ,"},
        {"text.unicode", QVariant(QStringLiteral("灯光秀 🎹 ü")), "灯光秀 🎹 ü"},
        {"text.empty", QVariant(QString()), ""},
        {"text.blanks", QVariant(QStringLiteral("  x  ")), "  x  "},
        {"text.at", QVariant(QStringLiteral("@Invalid()")), "@Invalid()"},
        {"text.lines", QVariant(QStringLiteral("one\ntwo\tthree")), "one\ntwo\tthree"},
    };
    Settings& s = open();
    for (const Case& c : cases) s.setValue(c.key, c.value);
    s.setValue("list", QVariant(QStringList{"a", "b,c", "", " d "}));
    ASSERT_TRUE(s.flush(10));

    auto again = makeIniSettings(file.string());
    std::vector<std::string> keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        keys.push_back(c.key);
        EXPECT_EQ(again->text(c.key, "<absent>"), c.asText);
    }
    EXPECT_EQ(again->integer("x=y;z,w", 0), -9'007'199'254'740'993);
    EXPECT_TRUE(again->boolean("sp ace", false));
    EXPECT_DOUBLE_EQ(again->number("键盘.亮度", 0), 0.75);
    EXPECT_EQ(again->value("list").toStringList(), (QStringList{"a", "b,c", "", " d "}));
    keys.push_back("list");
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(again->keys(), keys);
}

// An in-place writer (truncate and write the same file) would change what a
// hard link to the old file shows and keep the inode.
TEST_F(SettingsWrites, EveryWriteIsANewFileInTheOldOnesPlace) {
    Settings& s = open();
    s.set("speed", 1);
    ASSERT_TRUE(s.flush(10));
    const std::string before = readFile(file);
    const fs::path link = dir / "old-link";
    fs::create_hard_link(file, link);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const ino_t oldInode = st.st_ino;

    s.set("speed", 2);
    ASSERT_TRUE(s.flush(10));
    EXPECT_EQ(readFile(link), before) << "the old file was written over";
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, oldInode);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(file).find("speed=2"), std::string::npos);
}

// The file-size limit of this process, lowered for the life of the object:
// writes past it fail with EFBIG (the signal that would end the process is
// ignored meanwhile).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit r = old_;
        r.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

  private:
    rlimit old_{};
    sighandler_t oldHandler_ = SIG_DFL;
    bool ok_ = false;
};

TEST_F(SettingsWrites, AWriteThatFailsPartWayLeavesTheOldFileWholeAndARestartReadsIt) {
    Settings& s = open();
    s.set("lights.last", "波浪");
    ASSERT_TRUE(s.flush(10));
    const std::string before = readFile(file);
    ASSERT_LT(before.size(), 4096u);

    s.set("lights.notes", std::string(64 * 1024, 'n'));  // far past the limit below
    s.set("lights.last", "星空");
    std::unique_ptr<Settings> restarted;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(s.flush(10));
        // A restart now finds the last good file (the running store's
        // write, tried again as the new one opens, fails as well).
        restarted = makeIniSettings(file.string());
    }
    EXPECT_EQ(readFile(file), before);
    ASSERT_TRUE(s.writeProblem());
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"Ovik.ini"}) << "a partial file was left";
    EXPECT_EQ(s.text("lights.last", ""), "星空") << "kept for this run";
    EXPECT_EQ(restarted->text("lights.last", ""), "波浪");
    EXPECT_FALSE(restarted->contains("lights.notes"));
    restarted.reset();

    // The next write takes everything along.
    ASSERT_TRUE(s.flush(10));
    EXPECT_FALSE(s.writeProblem());
    auto again = makeIniSettings(file.string());
    EXPECT_EQ(again->text("lights.last", ""), "星空");
    EXPECT_EQ(again->text("lights.notes", "").size(), 64u * 1024);
}

// What the reader refuses is never written: the limit holds on both sides.
TEST_F(SettingsWrites, AWriteStopsAtTheReadersSizeCap) {
    std::vector<std::string> log;
    Settings& s = open([&log](const std::string& l) { log.push_back(l); });
    // "[General]\nbig=" + value + "\n": the file is the value and 15 bytes.
    const size_t fits = fileCap::settings - 15;
    s.set("big", std::string(fits, 'x'));
    ASSERT_TRUE(s.flush(30));
    ASSERT_EQ(fs::file_size(file), fileCap::settings);
    const std::string atCap = readFile(file);
    EXPECT_EQ(makeIniSettings(file.string())->text("big", "").size(), fits)
        << "the reader takes a file of exactly the cap";

    s.set("big", std::string(fits + 1, 'y'));
    for (int i = 0; i < 3; ++i) {
        s.set("other", i);
        EXPECT_FALSE(s.flush(30));
    }
    EXPECT_EQ(readFile(file), atCap) << "a file over the cap was written";
    ASSERT_TRUE(s.writeProblem());
    EXPECT_NE(s.writeProblem()->find("没有写入"), std::string::npos) << *s.writeProblem();
    EXPECT_NE(s.writeProblem()->find("4 MiB"), std::string::npos) << *s.writeProblem();
    EXPECT_TRUE(keptAside(file).empty());
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("超过上限") != l.npos; }),
              1)
        << "one log line while the writes are refused";
    EXPECT_EQ(makeIniSettings(file.string())->text("big", "").size(), fits);

    s.remove("big");
    ASSERT_TRUE(s.flush(30));
    EXPECT_FALSE(s.writeProblem());
    auto again = makeIniSettings(file.string());
    EXPECT_FALSE(again->contains("big"));
    EXPECT_EQ(again->integer("other", -1), 2);
}

void writeOversized(const fs::path& f) {
    std::ofstream out(f);
    out << "[General]\nlights.osdOn=false\n";
    const std::string pad(1 << 20, ';');
    for (size_t n = 0; n <= fileCap::settings / pad.size(); ++n) out << pad << '\n';
}

// An old file over the cap is moved aside at the start, under its date and
// time, with a write of its own, and never again: every later write
// replaces the store's own file.
TEST_F(SettingsWrites, AnOversizedFileIsSetAsideOnceNotOnEveryWrite) {
    writeOversized(file);
    const uintmax_t oversized = fs::file_size(file);
    Settings& s = open();
    EXPECT_TRUE(s.boolean("lights.osdOn", true)) << "never read";
    ASSERT_TRUE(s.flush(10));
    EXPECT_EQ(writes(), 1u) << "set aside at the start, a change or none";
    ASSERT_EQ(keptAside(file).size(), 1u);
    for (int i = 0; i < 5; ++i) {
        s.set("round", i);
        ASSERT_TRUE(s.flush(10));
    }
    const auto aside = keptAside(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::file_size(aside.front()), oversized);
    EXPECT_TRUE(std::regex_match(aside.front().filename().string(),
                                 std::regex(R"(Ovik\.ini\.damaged-\d{8}-\d{6})")))
        << aside.front() << ": a number although no other set-aside fell in its second";
    EXPECT_EQ(writes(), 6u) << "the start's and one for each change";
    EXPECT_EQ(makeIniSettings(file.string())->integer("round", -1), 4);
    // A restart finds a sound file and sets nothing aside.
    auto again = makeIniSettings(file.string());
    again->set("round", 9);
    ASSERT_TRUE(again->flush(10));
    EXPECT_EQ(keptAside(file).size(), 1u);
}

// Two set-asides in one second: the second name carries a number.
TEST_F(SettingsWrites, ASecondSetAsideInTheSameSecondGetsANumber) {
    writeOversized(file);
    // Taken before the set-aside: if the second turned meanwhile, the
    // set-aside's name is a plain one of a later second.
    const fs::path earlier = file.string() + StoreFile::damagedSuffix();
    std::ofstream(earlier) << "an earlier copy";
    Settings& s = open();
    s.set("x", 1);
    ASSERT_TRUE(s.flush(10));
    EXPECT_EQ(readFile(earlier), "an earlier copy");
    const auto aside = keptAside(file);
    ASSERT_EQ(aside.size(), 2u);
    const fs::path made = aside[0] == earlier ? aside[1] : aside[0];
    if (made.string() != earlier.string() + "-2") {
        EXPECT_TRUE(std::regex_match(made.filename().string(),
                                     std::regex(R"(Ovik\.ini\.damaged-\d{8}-\d{6})")))
            << made;
        EXPECT_GT(made.string(), earlier.string());
    }
}

// The program run by the kill test: a store writing bursts of changes.
const char* const kBurstProgram = OVIK_BUILD_DIR "/tests/ovik_settings_burst";

// Killed at random moments of a burst, the writer leaves the file it had or
// the one it was writing, whole, never a mix or a part.
TEST(SettingsKill, AKillDuringABurstLeavesTheFileBeforeOrAfterNeverHalf) {
    ASSERT_TRUE(fs::exists(kBurstProgram)) << kBurstProgram;
    char tmpl[] = "/tmp/ovik-settings-kill-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path file = dir / "Ovik.ini";
    std::mt19937 rng(46);
    constexpr int kKeys = 200;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            const std::string keys = std::to_string(kKeys);
            ::execl(kBurstProgram, kBurstProgram, file.c_str(), keys.c_str(),
                    std::to_string(run * 1000).c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // The child says a byte after each burst reached the file; kill it
        // after one to three of them, at a random moment of the next.
        const int bursts = 1 + int(rng() % 3);
        char c = 0;
        for (int i = 0; i < bursts; ++i) ASSERT_EQ(::read(pipeFds[0], &c, 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;

        const FileRead read = readBoundedFile(file, fileCap::settings);
        ASSERT_TRUE(read);
        const ini::Parsed parsed = ini::parse(QByteArray::fromStdString(read.bytes));
        EXPECT_TRUE(parsed.clean);
        // One burst sets every key to the same round: all of them or none.
        auto s = makeIniSettings(file.string());
        const std::string first = s->text("burst.k0", "");
        EXPECT_FALSE(first.empty());
        int same = 0;
        for (int k = 0; k < kKeys; ++k) same += s->text("burst.k" + std::to_string(k), "") == first;
        EXPECT_EQ(same, kKeys) << "a file of two bursts";
        EXPECT_EQ(s->integer("burst.count", -1), kKeys);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace ovik::platform
