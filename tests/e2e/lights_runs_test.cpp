// The real program runs the lights page's developer runs (the memory
// self-test, the leak soak, the effect-look self-test) against a simulated
// K99, prints their lines and ends by itself with their verdict.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

class SoakRuns : public testing::Test {
  protected:
    void SetUp() override { root_ = e2e::makePrivateHome("ovik-soak"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Runs the program with one switch to its end; its exit status (-1 when
    // it did not end normally) and what it printed on standard output.
    std::pair<int, std::vector<std::string>> run(const char* flag,
                                                 const std::map<std::string, std::string>& extra) {
        return run(std::vector<std::string>{flag}, extra);
    }
    std::pair<int, std::vector<std::string>> run(std::vector<std::string> args,
                                                 const std::map<std::string, std::string>& extra) {
        auto set = e2e::privateEnvironment(root_);
        for (const auto& [k, v] : extra) set[k] = v;
        const fs::path out = root_ / "stdout.txt";
        const int status = e2e::runProgram(args, set, {"SNAP_", "MEM_", "SOAK_", "DBG_"},
                                           {.out = out, .err = root_ / "stderr.txt"});
        std::vector<std::string> lines;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return {status, lines};
    }

    fs::path root_;
};

TEST_F(SoakRuns, TheMemorySelfTestOpensClosesAndSwitchesOnSchedule) {
    const auto [status, lines] = run("--mem-selftest", {{"MEM_SECS", "3"},
                                                        {"MEM_OPEN", "0.5"},
                                                        {"MEM_CLOSE", "2"},
                                                        {"MEM_CYCLE", "1"},
                                                        {"MEM_BOARDS", "1"}});
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d+ 块键盘,\d+ 种 vid:pid)"))) << lines[0];
    const std::regex line(R"(t=([ \d]{3}\.\d)s  [ \d-]{5}\.\d MB  线程 -?\d+  (.*))");
    std::vector<std::string> times, notes;
    for (const std::string& l : lines) {
        std::smatch m;
        if (std::regex_match(l, m, line)) {
            times.push_back(m[1]);
            notes.push_back(m[2]);
        }
    }
    ASSERT_GE(notes.size(), 4u) << "lines: " << lines.size();
    // The lines of one tick carry its time. A first tick that comes late
    // (the launch is slow on a loaded machine) may already be past the open
    // or the close, whose lines come first within the tick; the periodic
    // line then counts the switch of that tick while the page is open.
    size_t first = 0;
    bool opened = false, closed = false;
    for (; first < notes.size(); ++first) {
        if (notes[first] == "打开窗口") {
            opened = true;
        } else if (notes[first] == "关窗口") {
            closed = true;
        } else {
            break;
        }
    }
    ASSERT_LT(first, notes.size());
    EXPECT_EQ(times[first], times.front()) << "the first periodic line comes on the first tick";
    EXPECT_EQ(notes[first], opened && !closed ? "已换 1 个灯效" : "");
    EXPECT_EQ(notes.back(), "结束");
    const auto at = [&](const std::string& n) {
        return std::find(notes.begin(), notes.end(), n) - notes.begin();
    };
    EXPECT_LT(at("打开窗口"), at("关窗口"));
    EXPECT_LT(at("关窗口"), static_cast<long>(notes.size()) - 1);
}

// The ticks come once a second from the first one at 1 s, and the effect
// changes on those whose whole seconds are a multiple of 5. The run lasts
// two such ticks, so that one tick come late (and so left out) still leaves
// a change, and its first effect has seconds to reach the preview.
TEST_F(SoakRuns, TheLeakSoakSwitchesEffectsAndReportsItsCounters) {
    const auto [status, lines] =
        run("--leak-soak", {{"SOAK_SECS", "11"}, {"SOAK_EVERY", "2"}, {"SOAK_RACE", "1"}});
    ASSERT_EQ(status, 0);
    const std::regex line(
        R"(t=[ \d]{5}\ds  [ \d.-]{7} MB  文件描述符 [ \d-]{4}  线程 [ \d-]{3}  换灯效 (\d+)  枚举 \d+  预览读 (\d+)  .*  (结束)?)");
    int statusLines = 0;
    int switches = -1, reads = -1;
    bool ended = false;
    for (const std::string& l : lines) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        ++statusLines;
        switches = std::stoi(m[1]);
        reads = std::stoi(m[2]);
        ended = m[3].matched;
    }
    EXPECT_GE(statusLines, 3) << "a line every 2 s and the last one";
    EXPECT_TRUE(ended);
    EXPECT_GE(switches, 1) << "an effect at 5 s and at 10 s";
    EXPECT_GT(reads, 0) << "the player sends frames the preview reads";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[卡顿] 无记录");
}

// A self-test's lines counted: the failed checks' lines, and how many passed.
std::pair<std::string, int> tally(const std::vector<std::string>& lines) {
    std::string failed;
    int oks = 0;
    for (const std::string& l : lines) {
        if (l.starts_with("  FAIL ")) failed += l + "\n";
        if (l.starts_with("  ok   ")) ++oks;
    }
    return {failed, oks};
}

TEST_F(SoakRuns, TheColourListSelfTestPassesOnTheFirstBoard) {
    const auto [status, lines] = run("--colorlist-selftest", {});
    const auto [failed, oks] = tally(lines);
    EXPECT_EQ(failed, "");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "全部通过");
    EXPECT_EQ(status, 0);
    // Seven checks for each of nine steps, and five more for adding and
    // removing a colour.
    EXPECT_EQ(oks, 9 * 7 + 5);
}

TEST_F(SoakRuns, TheEffectLookSelfTestPassesOnTheSimulatedBoard) {
    const auto [status, lines] = run("--fxlook-selftest", {});
    const auto [failed, oks] = tally(lines);
    EXPECT_EQ(failed, "");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "全部通过");
    EXPECT_EQ(status, 0);
    EXPECT_GE(oks, 40) << "every section ran";
    for (const char* head : {"── 关掉开关:每个灯效各存", "── 打开开关:共用一套",
                             "── 再关掉:各自存的还在", "── 换灯效时版面不跳"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), head), lines.end()) << head;
    }
}

// "label y=N sel=N rows=N" of the collapse run.
struct ListLine {
    std::string label;
    int y = 0, sel = 0, rows = 0;
};
std::vector<ListLine> listLines(const std::vector<std::string>& lines) {
    const std::regex re(R"((\S+) y=(-?\d+) sel=(-?\d+) rows=(\d+))");
    std::vector<ListLine> out;
    for (const std::string& l : lines) {
        std::smatch m;
        if (std::regex_match(l, m, re)) {
            out.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])});
        }
    }
    return out;
}

TEST_F(SoakRuns, TheCollapseRunFoldsTheGroupAndReportsTheListForASecond) {
    struct Case {
        const char* expand;
        bool grows;
    };
    for (const Case c : {Case{"0", false}, Case{"1", true}}) {
        const auto [status, lines] =
            run({"--lights-collapse", "流动波浪"}, {{"DBG_EXPAND", c.expand}});
        EXPECT_EQ(status, 0);
        const auto got = listLines(lines);
        ASSERT_EQ(got.size(), 11u) << "DBG_EXPAND=" << c.expand;
        EXPECT_EQ(got[0].label, "点之前");
        for (int k = 1; k <= 10; ++k) EXPECT_EQ(got[k].label, "+" + std::to_string(k * 100) + "ms");
        // The group's rows come or go with the click and stay so.
        if (c.grows) {
            EXPECT_GT(got[1].rows, got[0].rows);
        } else {
            EXPECT_LT(got[1].rows, got[0].rows);
        }
        EXPECT_EQ(got[10].rows, got[1].rows);
        // Nothing plays: no row is selected at any time.
        for (const auto& l : got) EXPECT_EQ(l.sel, -1) << l.label;
    }
}

TEST_F(SoakRuns, TheCollapseRunPlaysTheAskedEffectAndKeepsItsRowSelected) {
    const auto [status, lines] =
        run({"--lights-collapse", "流动波浪"}, {{"DBG_PLAY", "彩虹雨"}, {"DBG_EXPAND", "0"}});
    EXPECT_EQ(status, 0);
    const auto got = listLines(lines);
    ASSERT_EQ(got.size(), 11u);
    EXPECT_GE(got[0].sel, 0) << "the playing effect's row is selected";
}

TEST_F(SoakRuns, TheListRunsLeaveTheUsersSettingsAsTheyWere) {
    const fs::path ini = root_ / "config" / "Ovik" / "Ovik.ini";
    fs::create_directories(ini.parent_path());
    const std::string before = "[General]\nlights.smooth=true\n";
    std::ofstream(ini) << before;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--lights-collapse", "流动波浪"},
          std::vector<std::string>{"--lights-click", "ocean"}}) {
        const auto [status, lines] = run(args, {{"DBG_EXPAND", "0"}});
        EXPECT_EQ(status, 0) << args[0];
        EXPECT_EQ(e2e::readText(ini), before) << args[0];
    }
}

TEST_F(SoakRuns, TheListRunsNameWhatTheyCannotFindAndStillEnd) {
    {
        const auto [status, lines] = run({"--lights-collapse", "没有的组"}, {});
        EXPECT_EQ(status, 0);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "没有组 没有的组"), lines.end());
        EXPECT_TRUE(listLines(lines).empty());
    }
    {
        const auto [status, lines] = run({"--lights-click", "没有的片段"}, {});
        EXPECT_EQ(status, 0);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "找不到行 没有的片段");
        EXPECT_TRUE(std::regex_match(
            lines.back(),
            std::regex(
                R"(3 秒后 playing=(true|false) loading=(true|false) current=\S+ 亮度和=\d+)")))
            << lines.back();
    }
}

TEST_F(SoakRuns, TheClickRunFindsABuiltInClipRowAndPlaysIt) {
    // The run reports at fixed times after the click; on a loaded machine the
    // clip may still be decoding then ("loading=true"), which says nothing of
    // the program, so such a run is tried again, up to three times.
    auto attempt = [this] { return run({"--lights-click", "ocean"}, {}); };
    auto result = attempt();
    for (int again = 0; again < 2 && !result.second.empty() &&
                        result.second.back().find(" loading=true ") != std::string::npos;
         ++again) {
        result = attempt();
    }
    const auto& [status, lines] = result;
    EXPECT_EQ(status, 0);
    ASSERT_GE(lines.size(), 2u);
    std::smatch m;
    const std::string picked = lines[lines.size() - 2];
    ASSERT_TRUE(std::regex_match(
        picked, m,
        std::regex(R"(选中后 selectedRow=(\d+) want=(\d+) playing=(\w+) current=(\S+))")))
        << picked;
    EXPECT_EQ(m[1], m[2]) << "the clicked row stays selected";
    EXPECT_EQ(m[3], "true");
    EXPECT_EQ(m[4], "ocean");
    const std::string later = lines.back();
    ASSERT_TRUE(std::regex_match(
        later, m, std::regex(R"(3 秒后 playing=(\w+) loading=(\w+) current=(\S+) 亮度和=(\d+))")))
        << later;
    EXPECT_EQ(m[1], "true");
    EXPECT_EQ(m[2], "false") << "the clip was sampled";
    EXPECT_EQ(m[3], "ocean");
    EXPECT_GT(std::stoll(m[4]), 0) << "the clip's frames reached the keyboard";
}

}  // namespace
}  // namespace ovik
