// The real program's "--colorslots-snapshot <png>": it draws the strip of
// saved colours from the user's settings, light and dark side by side, and
// ends with status 0 once the file is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/settings.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// Real time, since the program runs as a separate process. The poll interval is the most that
// noticing its end is delayed.
constexpr int kDeadlineMs = 60000;
constexpr int kPollMs = 50;

// Gives each test its own folder for the home, settings, data and runtime directories, so the
// program neither reads nor changes the files of whoever runs the tests.
class ColorSlotsSnapshot : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so this must be an array that can be
        // written to and not a string constant.
        char tmpl[] = "/tmp/ovik-e2e-slots-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        for (const char* d : {"home", "config/Ovik", "data", "run"})
            fs::create_directories(root_ / d);
        // A runtime directory has to be open to its owner alone (0700), whatever the umask gave
        // it.
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override {
        // With an error code remove_all reports a failure here instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Runs the program to its end; its exit status, or none when it did not
    // end in time (it is killed then).
    std::optional<int> run(const std::vector<std::string>& args) {
        const std::map<std::string, std::string> set = {
            {"HOME", (root_ / "home").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"SNAP_PANEL", "1"},
        };
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string kv = *e;
            // Inherited variables that are set here are left out, so no name is in the list twice
            // with two values.
            if (set.count(kv.substr(0, kv.find('=')))) continue;
            env.push_back(kv);
        }
        for (const auto& [k, v] : set) env.push_back(k + "=" + v);
        // These pointers lead into the strings of env, which must not grow or change from here on.
        // The same holds for argv and argStore.
        std::vector<char*> envp;
        for (auto& kv : env) envp.push_back(kv.data());
        envp.push_back(nullptr);
        std::vector<std::string> argStore{OVIK_PROGRAM};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string logPath = (root_ / "output.txt").string();

        // All strings and arrays are ready before the fork, so the child has nothing to allocate:
        // it opens the log, redirects both outputs and starts the program, or leaves with 127.
        const pid_t pid = ::fork();
        if (pid < 0) return std::nullopt;
        if (pid == 0) {
            const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        const auto started = std::chrono::steady_clock::now();
        for (;;) {
            int st = 0;
            // WNOHANG gives 0 while the program still runs, so the loop can watch the deadline. An
            // end by a signal has no exit status and gives none.
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                return WIFEXITED(st) ? std::optional<int>(WEXITSTATUS(st)) : std::nullopt;
            }
            if (std::chrono::steady_clock::now() - started >
                std::chrono::milliseconds(kDeadlineMs)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &st, 0);
                // The killed program has been waited for by now, so it does not stay behind as a
                // zombie.
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
    }

    std::string output() {
        std::ifstream in(root_ / "output.txt");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path root_;
};

TEST_F(ColorSlotsSnapshot, WritesTheStripOfTheStoredSlots) {
    {
        // The inner block ends the settings object before the program opens the same file.
        auto ini = platform::makeIniSettings((root_ / "config" / "Ovik" / "Ovik.ini").string());
        // Seven commas part eight slots: the first is red and the others are empty.
        ini->set("lights.colorSlots", std::string("#FF0000,,,,,,,"));
    }
    const fs::path png = root_ / "slots.png";
    const std::optional<int> status = run({"--colorslots-snapshot", png.string()});
    ASSERT_EQ(status, 0) << output();
    ASSERT_TRUE(fs::exists(png)) << output();
    EXPECT_GT(fs::file_size(png), 0u);
    EXPECT_NE(output().find("色槽截图 → " + png.string()), std::string::npos) << output();
    EXPECT_GT(fs::file_size(png.string() + ".panel.png"), 0u);

    const QImage img(QString::fromStdString(png.string()));
    ASSERT_FALSE(img.isNull());
    // Light and dark strips, each 242 x 66 with a 16-point margin.
    ASSERT_EQ(img.width(), 2 * 274);
    // Each strip is 242 + 2 * 16 = 274 wide and 66 + 2 * 16 = 98 high; the two stand side by side.
    ASSERT_EQ(img.height(), 98);
    // The first slot, red, in both halves; the second is empty.
    EXPECT_EQ(QColor(img.pixel(39, 53)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(img.pixel(274 + 39, 53)), QColor(255, 0, 0));
    // Slots are 28 apart. The second was stored empty, so this orange must not show in its place.
    EXPECT_NE(QColor(img.pixel(39 + 28, 53)), QColor(0xFF, 0x7A, 0x1A));
}

TEST_F(ColorSlotsSnapshot, AFileThatCannotBeWrittenIsAFailure) {
    // The folder is never made, so the picture has nowhere to go. The program must still end by
    // itself, with 1, and not be killed at the deadline.
    const fs::path png = root_ / "no-such-folder" / "slots.png";
    const std::optional<int> status = run({"--colorslots-snapshot", png.string()});
    EXPECT_EQ(status, 1) << output();
    EXPECT_FALSE(fs::exists(png));
}

}  // namespace
}  // namespace ovik
