// The real program, run against a simulated K99 with a presets file in its
// own data folder, writes the presets pop-over as a PNG beside the page:
// with the stored presets, and with the empty state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "presets/preset_store.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

class PresetsSnapshot : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("ovik-presets-snap-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        for (const char* d : {"home", "config", "data/Ovik", "run"}) {
            fs::create_directories(root_ / d);
        }
        fs::permissions(root_ / "run", fs::perms::owner_all);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Runs the program to its end; its exit status, or -1 when it did not
    // end normally.
    int run(const fs::path& page, const std::map<std::string, std::string>& extra) {
        std::map<std::string, std::string> set = {
            {"HOME", (root_ / "home").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"OVIK_SIM", "k99"},
            {"SNAP_BOARD", "k99"},
            {"SNAP_LIGHT", "1"},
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
        std::string path = page.string();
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

OvikPreset preset(const std::string& name, const std::string& kind, const std::string& effect) {
    OvikPreset p;
    p.name = name;
    p.created = "2026-01-01T00:00:00Z";
    p.base.kind = kind;
    p.base.effect = effect;
    return p;
}

TEST_F(PresetsSnapshot, TheProgramWritesThePopoverFilledAndEmpty) {
    // The store file where the program's data folder keeps it.
    {
        PresetStore writer(root_ / "data" / "Ovik" / "presets.json");
        OvikPreset layered = preset("波浪加涟漪", "reactive", "波浪·彩虹");
        layered.overlay.effect = "涟漪";
        writer.add(std::vector<OvikPreset>{preset("夜读", "reactive", "极光"), layered,
                                           preset("只在 F98 上", "bar", "频谱柱·光谱")});
    }
    const fs::path filled = root_ / "presets.png", empty = root_ / "presets-empty.png";
    ASSERT_EQ(run(root_ / "page1.png", {{"SNAP_PRESETS", filled.string()}}), 0) << output();
    ASSERT_EQ(
        run(root_ / "page2.png", {{"SNAP_PRESETS", empty.string()}, {"SNAP_PRESETS_EMPTY", "1"}}),
        0)
        << output();
    // The page's own picture is still written as well.
    EXPECT_GT(fs::file_size(root_ / "page1.png"), 0u);
    ASSERT_TRUE(fs::exists(filled)) << output();
    ASSERT_TRUE(fs::exists(empty)) << output();
    EXPECT_GT(fs::file_size(filled), 0u);
    EXPECT_GT(fs::file_size(empty), 0u);
    const QImage a(QString::fromStdString(filled.string()));
    const QImage b(QString::fromStdString(empty.string()));
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    // The pop-over's content width, drawn whole.
    EXPECT_EQ(a.width(), 340);
    EXPECT_EQ(b.width(), 340);
    EXPECT_NE(a, b);
    // The filled one also says which preset is in use, in a line of its own.
    EXPECT_GT(a.height(), b.height());
    // The run reads the file and leaves it as it was.
    PresetStore reread(root_ / "data" / "Ovik" / "presets.json");
    reread.load();
    EXPECT_EQ(reread.items().size(), 3u);
}

}  // namespace
}  // namespace ovik
