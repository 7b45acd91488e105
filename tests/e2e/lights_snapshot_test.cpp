// The real program writes the lights page of a simulated K99 as a PNG, in
// the light and in the dark look, and ends by itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ovik {
namespace {

namespace fs = std::filesystem;

class LightsSnapshot : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("ovik-snap-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        for (const char* d : {"home", "config", "data", "run"}) fs::create_directories(root_ / d);
        fs::permissions(root_ / "run", fs::perms::owner_all);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Runs the program to its end with the look variable set; its exit
    // status, or -1 when it did not end normally.
    int snapshot(const fs::path& out, const std::map<std::string, std::string>& extra) {
        std::map<std::string, std::string> set = {
            {"HOME", (root_ / "home").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"OVIK_SIM", "k99"},
            {"SNAP_BOARD", "k99"},
        };
        for (const auto& [k, v] : extra) set[k] = v;
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string kv = *e;
            const std::string key = kv.substr(0, kv.find('='));
            if (set.count(key) || key.starts_with("SNAP_")) continue;
            env.push_back(kv);
        }
        for (const auto& [k, v] : set) env.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& kv : env) envp.push_back(kv.data());
        envp.push_back(nullptr);
        char program[] = OVIK_PROGRAM;
        char flag[] = "--lights-snapshot";
        std::string path = out.string();
        char* argv[] = {program, flag, path.data(), nullptr};
        const std::string log = (root_ / "output.txt").string();
        const pid_t pid = ::fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            ::execve(program, argv, envp.data());
            ::_exit(127);
        }
        int st = 0;
        if (::waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
        return WEXITSTATUS(st);
    }

    std::string output() const {
        std::ifstream in(root_ / "output.txt");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path root_;
};

// The share of pixels whose colour differs between two images of one size.
double differing(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); y += 2) {
        for (int x = 0; x < a.width(); x += 2) n += a.pixel(x, y) != b.pixel(x, y);
    }
    return double(n) / ((a.width() / 2) * (a.height() / 2));
}

TEST_F(LightsSnapshot, TheProgramWritesThePageInTheLightAndTheDarkLook) {
    const fs::path light = root_ / "light.png", dark = root_ / "dark.png";
    // A demo frame of an ambient look fills the keyboard preview.
    ASSERT_EQ(snapshot(light, {{"SNAP_LIGHT", "1"}, {"SNAP_DEMO", "波浪·彩虹"}}), 0) << output();
    ASSERT_EQ(snapshot(dark, {{"SNAP_DARK", "1"}, {"SNAP_DEMO", "波浪·彩虹"}}), 0) << output();

    const QImage a(QString::fromStdString(light.string()));
    const QImage b(QString::fromStdString(dark.string()));
    ASSERT_FALSE(a.isNull()) << output();
    ASSERT_FALSE(b.isNull()) << output();
    // The first-launch window, drawn whole.
    EXPECT_EQ(a.size(), QSize(1315, 760));
    EXPECT_EQ(a.size(), b.size());
    // Not one flat colour: the preview, texts and cards are drawn.
    std::set<QRgb> colours;
    for (int y = 0; y < a.height(); y += 7) {
        for (int x = 0; x < a.width(); x += 7) colours.insert(a.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 200u);
    // The looks differ, in the window's own background above all.
    EXPECT_GT(differing(a, b), 0.3);
    EXPECT_GT(QColor(a.pixel(700, 5)).lightness(), 200);
    EXPECT_LT(QColor(b.pixel(700, 5)).lightness(), 60);
    // The keyboard preview shows the demo frame in colour in both.
    const QColor key = QColor(a.pixel(520, 175));
    EXPECT_GT(key.saturation(), 80) << "the preview shows no coloured keys";
}

TEST_F(LightsSnapshot, AnUnwritablePathIsSaidAndTheRunStillEnds) {
    const fs::path bad = root_ / "no-such-folder" / "page.png";
    EXPECT_EQ(snapshot(bad, {{"SNAP_LIGHT", "1"}}), 0);
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_NE(output().find("截图写入失败"), std::string::npos) << output();
}

}  // namespace
}  // namespace ovik
