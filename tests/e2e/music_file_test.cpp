// The real program's `--music-file`: a sound file is analysed (status 0), a
// file that cannot be read and an output that cannot be written end the
// process with a failure status and a line that says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "media/wav_writer.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string out;  // stdout
    std::string err;  // stderr
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the program with `args` and the extra environment, in a private home.
ProgramRun runOvik(const test::TempDir& dir, std::vector<std::string> args,
                   const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> set = {
        {"HOME", dir.file("home")},          {"XDG_CONFIG_HOME", dir.file("config")},
        {"XDG_DATA_HOME", dir.file("data")}, {"XDG_RUNTIME_DIR", dir.file("run")},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    for (const auto& [k, v] : extra) set[k] = v;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string kv = *e;
        const std::string key = kv.substr(0, kv.find('='));
        if (set.count(key) || key.starts_with("OVIK_FX_")) continue;
        env.push_back(kv);
    }
    for (const auto& [k, v] : set) env.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), OVIK_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = dir.file("stdout.txt"), errPath = dir.file("stderr.txt");
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o >= 0) ::dup2(o, STDOUT_FILENO);
        if (e >= 0) ::dup2(e, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ProgramRun r;
    int st = 0;
    if (::waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

std::string oneSecondWav() {
    return test::wavBytes(test::WavFormat{}, 48000, test::sineWave(200));
}

TEST(MusicFile, AnalysesASoundFileAndEndsWithSuccess) {
    test::TempDir dir;
    test::writeFile(dir.file("a.wav"), oneSecondWav());
    const ProgramRun r = runOvik(dir, {"--music-file", dir.file("a.wav"), "0.5"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("共 "), std::string::npos) << r.out;
}

// Missing, empty, not sound at all, and a WAV header whose data stops
// inside the format chunk: each says it cannot read the file and fails.
TEST(MusicFile, UnreadableFilesFail) {
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // absent: no file at all
    };
    const std::string wav = oneSecondWav();
    const std::vector<Case> cases = {
        {"missing.wav", std::nullopt},
        {"empty.wav", std::string()},
        {"text.wav", std::string("this is text, not sound, and long enough to look at")},
        {"cut.wav", wav.substr(0, 30)},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        if (c.bytes) test::writeFile(dir.file(c.name), *c.bytes);
        const ProgramRun r = runOvik(dir, {"--music-file", dir.file(c.name)});
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_EQ(r.out, "读不了 " + dir.file(c.name) + "\n") << c.name;
        EXPECT_NE(r.err.find("读不了"), std::string::npos) << c.name << ": " << r.err;
    }
}

// The closing line names the sound analysed in whole seconds: all of a
// one-second file when more was asked for, the asked part when less, with
// the default of 10 s.
TEST(MusicFile, TheSummaryNamesTheLengthAnalysed) {
    struct Case {
        std::vector<std::string> seconds;  // after the path
        const char* length;
    };
    const std::vector<Case> cases = {
        {{"0.5"}, " 个鼓点 / 0 秒\n"},
        {{"10"}, " 个鼓点 / 1 秒\n"},
        {{}, " 个鼓点 / 1 秒\n"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::writeFile(dir.file("a.wav"), oneSecondWav());
        std::vector<std::string> args = {"--music-file", dir.file("a.wav")};
        args.insert(args.end(), c.seconds.begin(), c.seconds.end());
        const ProgramRun r = runOvik(dir, args);
        EXPECT_EQ(r.status, 0) << c.length << r.err;
        EXPECT_TRUE(r.out.ends_with(c.length)) << r.out;
    }
}

// A length that is not a number is a mistake on the command line: said on
// the error stream, nothing analysed, status 2.
TEST(MusicFile, ALengthThatIsNoNumberIsRefused) {
    for (const char* bad : {"abc", "10s", "nan"}) {
        test::TempDir dir;
        test::writeFile(dir.file("a.wav"), oneSecondWav());
        const ProgramRun r = runOvik(dir, {"--music-file", dir.file("a.wav"), bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_EQ(r.err, std::string("--music-file 的秒数不是数字: ") + bad + "\n");
    }
}

// A WAV file of 7-bit samples is not one the decoder has: refused like any
// unreadable file, with the reason, instead of analysed as silence.
TEST(MusicFile, ASampleFormatItCannotDecodeIsRefused) {
    test::TempDir dir;
    test::WavFormat format;
    format.bits = 8;
    std::string bytes = test::wavBytes(format, 48000, test::sineWave(200));
    bytes[12 + 12 + 8 + 14] = 7;  // the header's bits per sample
    test::writeFile(dir.file("seven.wav"), bytes);
    const ProgramRun r = runOvik(dir, {"--music-file", dir.file("seven.wav"), "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "读不了 " + dir.file("seven.wav") + "\n");
    EXPECT_NE(r.err.find("不支持的采样格式: 每个采样 7 位"), std::string::npos) << r.err;
}

// A render whose outputs cannot be written fails instead of reporting the
// render done: the output folder is a file, and a table that lands on a
// full device.
TEST(MusicFile, RenderWriteFailureFails) {
    test::TempDir dir;
    test::writeFile(dir.file("a.wav"), oneSecondWav());
    test::writeFile(dir.file("plain"), "x");
    const ProgramRun blocked =
        runOvik(dir, {"--music-file", dir.file("a.wav"), "0.5"},
                {{"OVIK_FX_RENDER", "x"}, {"OVIK_FX_OUT", dir.file("plain/out")}});
    EXPECT_NE(blocked.status, 0) << blocked.out;
    EXPECT_EQ(blocked.out.find("渲染"), std::string::npos) << blocked.out;
    EXPECT_NE(blocked.out.find("写不了"), std::string::npos) << blocked.out;

    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    fs::create_directories(dir.path() / "full");
    fs::create_symlink("/dev/full", dir.path() / "full/music.csv");
    const ProgramRun full = runOvik(dir, {"--music-file", dir.file("a.wav"), "0.5"},
                                    {{"OVIK_FX_RENDER", "x"}, {"OVIK_FX_OUT", dir.file("full")}});
    EXPECT_NE(full.status, 0) << full.out;
    EXPECT_EQ(full.out.find("渲染"), std::string::npos) << full.out;
    EXPECT_NE(full.out.find("写不了"), std::string::npos) << full.out;

    // The same render into a writable folder succeeds.
    const ProgramRun good = runOvik(dir, {"--music-file", dir.file("a.wav"), "0.5"},
                                    {{"OVIK_FX_RENDER", "x"}, {"OVIK_FX_OUT", dir.file("ok")}});
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    EXPECT_NE(good.out.find("渲染 0 个效果"), std::string::npos) << good.out;
}

}  // namespace
}  // namespace ovik
