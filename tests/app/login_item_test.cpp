/*
 * Exercises the login item against a real autostart directory under /tmp, with a fake clock and a
 * queue that stands for the main thread. The first tests look at the desktop entry file itself:
 * what is written, how the path is quoted and which contents count as on. The later ones look at
 * the cached state, where enabled() answers at once and a background read brings the cache up to
 * date. Several of them replace the file read with a probe, so that the test controls the answer
 * and can count reads. Changes reach the callback when the test runs the queue.
 */
#include "app/login_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/files/bounded_file.h"
#include "shell_fakes.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
using testing_support::MainQueue;

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LoginItemTest : public testing::Test {
  protected:
    LoginItemTest() {
        char tmpl[] = "/tmp/ovik-login-XXXXXX";
        // mkdtemp fills in the X characters in place and creates the directory, so each test
        // starts without an entry.
        dir = mkdtemp(tmpl);
    }
    ~LoginItemTest() override {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    LoginItem::Env env(std::string program = "/usr/local/bin/ovik") {
        LoginItem::Env e;
        // Neither folder exists yet, so registerItem has to create both before it can write the
        // entry.
        e.autostartDir = dir / "config" / "autostart";
        e.program = [program] { return program; };
        // The item keeps using the fixture's clock and queue, so it must not outlive the fixture;
        // items local to a test are gone before that.
        e.clock = &clock;
        e.toMain = main.executor();
        return e;
    }
    fs::path dir;
    platform::FakeClock clock;
    MainQueue main;
};

TEST_F(LoginItemTest, RegisterWritesAnAutostartEntryAndUnregisterRemovesIt) {
    LoginItem item(env());
    EXPECT_FALSE(item.systemEnabled());
    ASSERT_TRUE(item.registerItem().ok);
    EXPECT_EQ(item.file(), dir / "config" / "autostart" / "ovik.desktop");
    EXPECT_EQ(readFile(item.file()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Ovik\n"
              "Exec=\"/usr/local/bin/ovik\"\n"
              "Icon=org.ovik.Ovik\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(item.systemEnabled());
    ASSERT_TRUE(item.unregisterItem().ok);
    EXPECT_FALSE(fs::exists(item.file()));
    EXPECT_FALSE(item.systemEnabled());
    EXPECT_TRUE(item.unregisterItem().ok) << "nothing to remove is fine";
}

TEST_F(LoginItemTest, TheExecPathIsQuotedAndEscaped) {
    struct Case {
        std::string path;
        std::optional<std::string> exec;
    };
    // Two layers of escaping apply. A quote first becomes \" inside the quoted argument, then the
    // backslash is doubled for the string value, giving \\". A single backslash therefore ends up
    // as four. A percent sign is doubled, since a lone one starts a field code. Control
    // characters, invalid UTF-8 and an empty path give no value at all.
    const Case cases[] = {
        {"/opt/Ovik App/ovik", R"("/opt/Ovik App/ovik")"},
        {"/home/a\"b/ovik", R"("/home/a\\"b/ovik")"},
        {"/x/$HOME/`id`/ovik", R"("/x/\\$HOME/\\`id\\`/ovik")"},
        {"/x\\y/ovik", R"("/x\\\\y/ovik")"},
        {"/x/100%/ovik", R"("/x/100%%/ovik")"},
        {"/x/中文/ovik", "\"/x/中文/ovik\""},
        {"/x/new\nline/ovik", std::nullopt},
        {"/x/tab\t/ovik", std::nullopt},
        {"/x/\xFF/ovik", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(LoginItem::execValue(c.path), c.exec) << c.path;

    // A path that cannot be written must fail with an error text and leave no file behind, not
    // even a partial one.
    LoginItem item(env("/x/new\nline/ovik"));
    const auto r = item.registerItem();
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_FALSE(fs::exists(item.file()));
}

TEST_F(LoginItemTest, AnEntrySwitchedOffCountsAsOff) {
    LoginItem item(env());
    EXPECT_EQ(item.entry(), LoginItem::Entry::none);
    ASSERT_TRUE(item.registerItem().ok);
    EXPECT_EQ(item.entry(), LoginItem::Entry::on);
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is read below.
        std::ofstream(item.file()) << "[Desktop Entry]\nType=Application\n" << line << "\n";
        EXPECT_FALSE(item.systemEnabled()) << line;
        EXPECT_EQ(item.entry(), LoginItem::Entry::off) << line;
    }
    // Switched on again by the desktop: on.
    std::ofstream(item.file()) << "[Desktop Entry]\nType=Application\nHidden=false\n"
                               << "X-GNOME-Autostart-enabled=true\n";
    EXPECT_EQ(item.entry(), LoginItem::Entry::on);
    // Hidden counts only inside the [Desktop Entry] group. This also shows that an entry with
    // neither switch is on.
    std::ofstream(item.file()) << "[Other]\nHidden=true\n[Desktop Entry]\nType=Application\n";
    EXPECT_TRUE(item.systemEnabled());
}

// What may stand in the entry's place: none of it is read as an entry, none
// blocks, and none is touched by reading.
TEST_F(LoginItemTest, PipesFoldersAndHugeFilesCountAsOffAndStayAsTheyWere) {
    LoginItem item(env());
    fs::create_directories(item.file().parent_path());

    // Opening a pipe for reading normally waits for a writer. There is none here, so a plain open
    // would hang the test.
    ASSERT_EQ(::mkfifo(item.file().c_str(), 0600), 0);
    EXPECT_FALSE(item.systemEnabled());
    EXPECT_TRUE(fs::is_fifo(item.file()));
    fs::remove(item.file());

    fs::create_directories(item.file());
    EXPECT_FALSE(item.systemEnabled());
    EXPECT_TRUE(fs::is_directory(item.file()));
    fs::remove(item.file());

    {
        std::ofstream out(item.file());
        out << "[Desktop Entry]\nType=Application\n";
        // The filler is a comment line, so the entry would count as on if it were read; its size
        // alone, just past the cap, makes it off.
        out << std::string(platform::fileCap::loginEntry, '#') << "\n";
    }
    const auto size = fs::file_size(item.file());
    EXPECT_FALSE(item.systemEnabled());
    EXPECT_EQ(fs::file_size(item.file()), size);
}

TEST_F(LoginItemTest, BackgroundWorkRunsOffTheCallingThreadAndItsAnswerOnTheMainOne) {
    LoginItem item(env());
    std::thread::id workedOn;
    bool answered = false;
    item.background([&]() -> std::function<void()> {
        workedOn = std::this_thread::get_id();
        return [&answered] { answered = true; };
    });
    item.waitForReads();
    // A default id belongs to no thread, so this proves the work ran at all, and the next check
    // proves it ran elsewhere.
    EXPECT_NE(workedOn, std::thread::id());
    EXPECT_NE(workedOn, std::this_thread::get_id());
    EXPECT_FALSE(answered) << "the answer waits for the main thread";
    EXPECT_EQ(main.run(1), 1u);
    EXPECT_TRUE(answered);
}

TEST_F(LoginItemTest, TheFirstReadAnswersFalseAndStartsABackgroundRead) {
    LoginItem item(env());
    ASSERT_TRUE(item.registerItem().ok);
    // The entry exists, yet the answer is false, because nothing has been read yet and the caller
    // is not made to wait for the disk.
    EXPECT_FALSE(item.enabled());
    item.waitForReads();
    EXPECT_TRUE(item.enabled());
    EXPECT_EQ(main.run(), 0u) << "unknown to known is no change";
}

TEST_F(LoginItemTest, RefreshesDuringAReadFoldIntoOneMore) {
    std::mutex mu;  // guards gate, reads
    std::condition_variable cv;
    bool gate = false;
    int reads = 0;
    LoginItem::Env e = env();
    // The probe counts itself and then blocks until the gate opens, which holds the first read in
    // progress. The ten second limits keep a failure from hanging the test.
    e.probe = [&] {
        std::unique_lock lock(mu);
        ++reads;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate; });
        return true;
    };
    {
        LoginItem item(std::move(e));
        item.refresh();
        {
            std::unique_lock lock(mu);
            // Without this wait the ten refreshes could arrive before the first read began, and
            // the test would not cover a refresh during a read.
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return reads == 1; });
        }
        for (int i = 0; i < 10; ++i) item.refresh();
        // This lock is declared after the item and so is released before the item is destroyed.
        // The destructor waits for reads, and a probe needs the same mutex.
        std::unique_lock lock(mu);
        gate = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return reads == 2; });
    }  // destruction drains the queue
    EXPECT_EQ(reads, 2);
}

TEST_F(LoginItemTest, AChangeIsReportedOnTheMainThreadOnlyWhenItIsOne) {
    std::atomic<bool> on{false};
    LoginItem::Env e = env();
    e.probe = [&] { return on.load(); };
    int changes = 0;
    {
        LoginItem item(std::move(e));
        item.setOnChange([&] { ++changes; });
        // Gives the cache a known state, so the refresh below compares false with false and queues
        // nothing.
        item.set(false);
        item.refresh();  // same state
        EXPECT_EQ(item.readNow(), false);
        on = true;
        item.refresh();
        item.waitForReads();
        EXPECT_EQ(main.run(), 1u);
        EXPECT_EQ(changes, 1);
    }
    EXPECT_EQ(main.run(), 0u);
}

TEST_F(LoginItemTest, AnOldCacheIsReadAgain) {
    std::atomic<int> reads{0};
    LoginItem::Env e = env();
    e.probe = [&] {
        ++reads;
        return false;
    };
    {
        LoginItem item(std::move(e));
        item.set(true);
        EXPECT_TRUE(item.enabled());
        // The limit is inclusive: an age of exactly kCacheFor starts no read. Half a second more
        // starts one, while the caller still gets the cached true. The final count of 1 covers
        // both steps.
        clock.advance(LoginItem::kCacheFor);
        EXPECT_TRUE(item.enabled()) << "30 s is still fresh";
        clock.advance(0.5);
        EXPECT_TRUE(item.enabled()) << "answers the cache, reads in the background";
    }
    EXPECT_EQ(reads.load(), 1);
}

}  // namespace
}  // namespace ovik
