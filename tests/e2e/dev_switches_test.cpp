// Every developer switch of the real program, one row each: it ends by
// itself within its time (a switch never falls through to the tray
// application, which would not end), with its status, its result line and
// the file it is meant to write. The rows run side by side, a few at a time,
// each in a private home, against no real device.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QImage>
#include <QImageReader>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program_run.h"
#include "media/wav_writer.h"
#include "build_paths.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// What a row's file must be.
struct Output {
    // A row that gives {} for its file gets none, and no file is checked.
    enum class Kind { none, png, gif, folder } kind = Kind::none;
    std::string name;  // in the row's folder
    // A png with width 0 only has to be readable, as for the panel pictures; a gif's size is
    // always compared.
    int width = 0, height = 0;
    int frames = 0;  // gif
};

// Rows are filled in by position, so a new field belongs at the end with a default, as err has, or
// every row has to change.
struct Row {
    std::string what;
    // "{dir}" stands for the row's folder.
    std::vector<std::string> args;
    // Laid over the shared environment for this row alone.
    std::map<std::string, std::string> env;
    int status;
    // Empty when the text is not checked. The line may stand anywhere in the output, and a part of
    // it is enough.
    std::string out;  // a line standard output must hold ("{dir}" as above)
    Output file;
    double seconds;        // the longest the row may take
    std::string err = {};  // a line standard error must hold
};

// Replaces every place, so a text may name the folder more than once. Each search starts again
// from the front, which ends only because the folder's own path does not contain "{dir}".
std::string expand(std::string s, const fs::path& dir) {
    const std::string key = "{dir}";
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key)) {
        s.replace(at, key.size(), dir.string());
    }
    return s;
}

// The status tells the cases apart: 0 for done, 1 for work that failed (an unknown effect, no
// reading), 2 for a wrong command line, a missing reference file and also for --help. Bad list
// entries are given on purpose, such as the x in "0.05,x,1.1", and must not fail the run.
std::vector<Row> rows() {
    using K = Output::Kind;
    const std::string clip = std::string(OVIK_RES_DIR) + "/gifs/ocean.gif";
    const std::string reference = std::string(OVIK_TEST_DATA) + "/fx.expected.json";
    // Sheet sizes are written as cells plus margins. Two effects at two usable times give 528 * 2
    // + 80 = 1136 by 220 * 2 + 10 = 450; the x among the times adds no cell.
    return {
        {"--preview",
         {"--preview", "{dir}/title.png"},
         {},
         0,
         "预览已写入 {dir}/title.png",
         {K::png, "title.png", 1320, 440},
         30},
        {"--f98-sims",
         {"--f98-sims", "{dir}/f98.png"},
         {},
         0,
         "",
         {K::png, "f98.png", 1022, 1670},
         30},
        {"--k20-probe", {"--k20-probe"}, {{"OVIK_SIM", "k20gt"}}, 0, "", {}, 30},
        {"--export-gif",
         {"--export-gif", "波浪·彩虹", "{dir}/wave.gif", "0.1", "涟漪"},
         {},
         0,
         "已导出 {dir}/wave.gif 2 帧",
         {K::gif, "wave.gif", 982, 360, 2},
         30},
        {"--export-gif of an unknown effect",
         {"--export-gif", "没有的灯效", "{dir}/none.gif"},
         {},
         1,
         "没有这个灯效: 没有的灯效",
         {},
         30},
        {"--gif-preview",
         {"--gif-preview", clip, "{dir}/clip.png"},
         {{"GIF_FRAMES", "5,x,999"}},
         0,
         "帧数 30",
         {K::png, "clip.png", 660, 500},
         30},
        {"--calib-selftest", {"--calib-selftest"}, {}, 0, "CALIB 自测全部通过", {}, 40},
        {"--mouse-selftest", {"--mouse-selftest"}, {}, 0, "MOUSE 自测全部通过", {}, 40},
        {"--wooting-selftest", {"--wooting-selftest"}, {}, 0, "WOOTING 自测全部通过", {}, 30},
        {"--trend-selftest", {"--trend-selftest", reference}, {}, 0, "全部通过", {}, 30},
        {"--trend-selftest without its file",
         {"--trend-selftest", "{dir}/no.json"},
         {},
         2,
         "读不到 {dir}/no.json",
         {},
         30},
        {"--eweadn-selftest", {"--eweadn-selftest"}, {}, 0, "EWEADN 自测全部通过", {}, 30},
        {"--k98-selftest", {"--k98-selftest"}, {}, 0, "K98 自测全部通过", {}, 30},
        {"--mad60q-selftest", {"--mad60q-selftest"}, {}, 0, "MAD60Q 自测全部通过", {}, 30},
        {"--reactive-preview",
         {"--reactive-preview", "{dir}/react.png", "--only", "涟漪,波浪·彩虹", "--times",
          "0.05,x,1.1"},
         {},
         0,
         "",
         {K::png, "react.png", 528 * 2 + 80, 220 * 2 + 10},
         30},
        // Around a built-in show: the show's zone effect and a zoned effect
        // playing it beside a rainbow wave, also run as a player runs them.
        {"--reactive-preview with a zoned effect",
         {"--reactive-preview", "{dir}/zoned.png", "--times", "0.05,2.2"},
         {{"PREVIEW_CFX_SHOW", "星河漫游"}, {"PREVIEW_CFX_RUNTEST", "1"}},
         0,
         "分区灯效 music = false  块 0 已知 = true  缺少的秀已知 = false\n"
         "秀的进度键:lights.selftest  /  lights.selftest|分区·双秀#0  /  "
         "lights.selftest|分区·双秀#1  /  lights.selftest|分区·星河漫游#0",
         {K::png, "zoned.png", 528 * 2 + 80, 220 * 2 + 10},
         30},
        {"--screen-test", {"--screen-test"}, {}, 0, "", {}, 30},
        {"--fx-dump", {"--fx-dump", "波浪·彩虹"}, {}, 0, "", {}, 30},
        {"--ambient-preview",
         {"--ambient-preview", "{dir}/ambient.png", "--only", "警灯"},
         {{"SNAP_COLS", "2"}},
         0,
         "",
         {K::png, "ambient.png", 228 * 2 + 172, 90 + 10},
         30},
        {"--music-file", {"--music-file", "{dir}/a.wav", "0.5"}, {}, 0, "共 ", {}, 30},
        {"--export-effects",
         {"--export-effects", "{dir}"},
         {},
         0,
         "",
         {K::folder, "effects.json"},
         60},
        // No Bluetooth service to ask: no reading within 15 s.
        {"--dump",
         {"--dump"},
         {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ovik-test-bus"}},
         1,
         "",
         {},
         40},
        // Read once the application is up, but never the tray application.
        {"--f98-snapshot",
         {"--f98-snapshot", "{dir}/panel.png"},
         {},
         0,
         "",
         {K::png, "panel.png", 0, 0},
         30},
        {"--f98-snapshot dark",
         {"--f98-snapshot", "{dir}/panel-dark.png"},
         {{"SNAP_DARK", "1"}},
         0,
         "",
         {K::png, "panel-dark.png", 0, 0},
         30},
        {"--help", {"--help"}, {}, 2, "  --mad60q-selftest ", {}, 30},
        {"--version", {"--version"}, {}, 0, "Ovik " OVIK_BUILD_VERSION, {}, 30},
        {"an unknown switch",
         {"--mad60-selftest"},
         {},
         2,
         "",
         {},
         30,
         "不认识的开关: --mad60-selftest"},
        {"a switch without its value",
         {"--reactive-preview"},
         {},
         2,
         "",
         {},
         30,
         "--reactive-preview 需要参数: 输出图片路径"},
    };
}

// The state of one row's process. It goes from waiting to live to ended, and the checks read it
// only after all rows have ended.
struct Running {
    // Points into the table of the test, which is const and outlives the runs, so the address
    // stays good.
    const Row* row = nullptr;
    fs::path dir;
    // -1 before the start, the process id while it runs, 0 once it has been waited for. The
    // polling relies on this to pass over rows that are not live.
    pid_t pid = -1;
    std::chrono::steady_clock::time_point started;
    std::optional<int> status;  // none: did not end normally or in time
    bool timedOut = false;
};

// Works in three steps: prepare a folder for each row, run the programs three at a time until all
// have ended, then check the results in table order. As no result is judged while programs run, a
// wrong status in one row does not keep the others from running.
TEST(DevSwitches, EveryOneEndsWithItsStatusAndItsFile) {
    const fs::path root = e2e::makePrivateHome("ovik-switches");
    auto base = e2e::privateEnvironment(root);
    // No row inherits a simulated board. One that needs it asks for it in its own environment, as
    // --k20-probe does.
    base.erase("OVIK_SIM");
    base.erase("SNAP_BOARD");
    const std::vector<Row> table = rows();
    std::vector<Running> runs;
    // The list is complete before the first program starts, so references into it stay valid while
    // they run.
    for (size_t i = 0; i < table.size(); ++i) {
        // Programs run side by side, so each needs its own place for pictures and for out.txt and
        // err.txt.
        const fs::path dir = root / ("row" + std::to_string(i));
        fs::create_directories(dir);
        Running r;
        r.row = &table[i];
        r.dir = dir;
        runs.push_back(r);
    }
    for (const Running& r : runs) {
        // The row is found by its label, so this text and the one in the table have to change
        // together. Its sound file must exist before the program starts.
        if (r.row->what != "--music-file") continue;
        test::writeFile(r.dir / "a.wav",
                        test::wavBytes(test::WavFormat{}, 48000, test::sineWave(200)));
    }

    // A few at a time: the machine is shared.
    constexpr size_t kAtOnce = 3;
    // next is the first row not started, live the number running, done the number ended. Between
    // the steps next == live + done, so the loop ends when every row has been started and waited
    // for.
    size_t next = 0, live = 0, done = 0;
    while (done < runs.size()) {
        while (live < kAtOnce && next < runs.size()) {
            Running& r = runs[next++];
            // A fresh copy for each row, so what one row sets does not reach the next.
            auto env = base;
            for (const auto& [k, v] : r.row->env) env[k] = v;
            std::vector<std::string> args;
            for (const std::string& a : r.row->args) args.push_back(expand(a, r.dir));
            // The time limit counts from here, not from the start of the test, so waiting for a
            // free place costs a row nothing.
            r.started = std::chrono::steady_clock::now();
            r.pid = e2e::startProgram(args, env, {"SNAP_", "OVIK_SIM", "GIF_", "PREVIEW_"},
                                      {.out = r.dir / "out.txt", .err = r.dir / "err.txt"});
            ASSERT_GT(r.pid, 0) << r.row->what;
            ++live;
        }
        for (Running& r : runs) {
            // Needed for more than speed: waitpid takes -1 and 0 as a request for other children
            // too, so rows that are waiting or ended must not reach it.
            if (r.pid <= 0) continue;
            int st = 0;
            if (::waitpid(r.pid, &st, WNOHANG) == r.pid) {
                // A program ended by a signal leaves the status empty, which equals no expected
                // status and so fails its row below.
                if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
                r.pid = 0;
                // Frees a place, which the next pass fills with a waiting row.
                --live;
                ++done;
            } else if (std::chrono::steady_clock::now() - r.started >
                       std::chrono::duration<double>(r.row->seconds)) {
                ::kill(r.pid, SIGKILL);
                ::waitpid(r.pid, &st, 0);
                // The status stays empty here as well; the flag lets the message say that time ran
                // out instead of only showing a missing status.
                r.timedOut = true;
                r.pid = 0;
                --live;
                ++done;
            }
        }
        // The pause keeps the loop from using a whole processor while it waits. A row can
        // therefore overrun its limit by about 50 ms before it is killed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    for (const Running& r : runs) {
        const Row& row = *r.row;
        SCOPED_TRACE(row.what);
        // The two streams are kept apart because a complaint about a switch has to be on standard
        // error and a result line on standard output. Failures print both.
        const std::string out = e2e::readText(r.dir / "out.txt");
        const std::string err = e2e::readText(r.dir / "err.txt");
        EXPECT_FALSE(r.timedOut) << "did not end within " << row.seconds << " s\n" << out << err;
        EXPECT_EQ(r.status, std::optional<int>(row.status)) << out << err;
        if (!row.out.empty()) {
            EXPECT_NE(out.find(expand(row.out, r.dir)), std::string::npos) << out << err;
        }
        if (!row.err.empty()) {
            EXPECT_NE(err.find(expand(row.err, r.dir)), std::string::npos) << out << err;
        }
        // For a row without a file the name is empty and this is not used.
        const fs::path file = r.dir / row.file.name;
        switch (row.file.kind) {
            case Output::Kind::none:
                break;
            case Output::Kind::png: {
                // An image that is missing or cannot be decoded is null, so this covers the
                // existence of the file as well.
                const QImage img(QString::fromStdString(file.string()));
                ASSERT_FALSE(img.isNull()) << file;
                if (row.file.width > 0) {
                    EXPECT_EQ(img.size(), QSize(row.file.width, row.file.height));
                }
                break;
            }
            case Output::Kind::gif: {
                QImageReader gif(QString::fromStdString(file.string()));
                // One frame more or less means that the export took the wrong length: 0.1 s of the
                // effect has to give 2.
                EXPECT_EQ(gif.imageCount(), row.file.frames);
                EXPECT_EQ(gif.size(), QSize(row.file.width, row.file.height));
                break;
            }
            case Output::Kind::folder:
                // An export writes three files under fixed names, so all of them are looked for
                // and the name in the row is not used.
                for (const char* name : {"effects.bin", "press.bin", "effects.json"}) {
                    EXPECT_TRUE(fs::exists(r.dir / name)) << name;
                    EXPECT_GT(fs::file_size(r.dir / name), 0u) << name;
                }
                break;
        }
    }
    // Done after the checks, which still read from these folders. A failure to remove them is
    // ignored and does not fail the test.
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace ovik
