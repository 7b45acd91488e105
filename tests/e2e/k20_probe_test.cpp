// The speaker probe run as the real program: against the simulated K20 GT it
// prints what the speaker's interfaces answered and ends; with no speaker it
// says so and ends with a failure status. It never starts the tray program.
#include <gtest/gtest.h>

#include <string>

#include "e2e/program_run.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

struct K20ProbeRun : ::testing::Test {
    fs::path root = e2e::makePrivateHome("ovik-e2e-k20probe");
    void TearDown() override { fs::remove_all(root); }

    int probe(const std::string& sim, std::vector<std::string> extra = {},
              std::map<std::string, std::string> more = {}) {
        auto env = e2e::privateEnvironment(root);
        env["OVIK_SIM"] = sim;
        env["OVIK_SIM_OUT"] = (root / "sim.json").string();
        for (auto& [k, v] : more) env[k] = v;
        std::vector<std::string> args{"--k20-probe"};
        args.insert(args.end(), extra.begin(), extra.end());
        return e2e::runProgram(args, env, {"PROBE_OUT"},
                               {.out = root / "out.txt", .err = root / "err.txt"});
    }
};

TEST_F(K20ProbeRun, ReportsWhatTheSimulatedSpeakerAnswers) {
    ASSERT_EQ(probe("k20gt"), 0) << e2e::readText(root / "err.txt");
    const std::string out = e2e::readText(root / "out.txt");
    const std::string want[] = {
        "接口 usagePage=0xFF12 in=35 out=35\n",
        "接口 usagePage=0xFF13 in=64 out=64\n",
        "open[0] rc=ok out=35\n",
        "open[1] rc=ok out=64\n",
        "SetReport rc=ok out=bc aa 01 00 01 00 01 00 00 00\n",
        // The hand-written request is answered on the 64-byte interface.
        "两个接口收到的报告数(35字节口, 64字节口): [0, 1] [\"\", \"bc aa 01 00 0f 00 01 00 00 "
        "00\"]\n",
        "query(0) → 14 字节 00 00 01 64 38 00 00 00 00 00 00 ff\n",
        "query(1) → 24 字节 01 ff ff ff 00 00 01 01 01 01 01 01\n",
        "query(17) → 6 字节 00 00 00 01 00 02\n",
        "最近收到的原始帧: [\"aa 01 00 0f 00 01 00 00 00 01\", "
        "\"aa 01 00 19 00 01 01 01 ff ff\", \"aa 01 00 07 00 01 11 00 00 00\"]",
        "设备权限: true\n",
    };
    size_t at = 0;
    for (const std::string& line : want) {
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << out;
        at = found + line.size();
    }
    // The tray program never ran: it would have written the simulated
    // devices' state file.
    EXPECT_FALSE(fs::exists(root / "sim.json"));
}

TEST_F(K20ProbeRun, WithoutASpeakerTheWholeReportShowsAndTheStatusIsOne) {
    EXPECT_EQ(probe("k99"), 1);
    const std::string out = e2e::readText(root / "out.txt");
    // Nothing listed, nothing opened, no request written, nothing read.
    EXPECT_EQ(out,
              "两个接口收到的报告数(35字节口, 64字节口): [0, 0] [\"\", \"\"]\n"
              "query(0) → 无应答\n"
              "query(1) → 无应答\n"
              "query(17) → 无应答\n"
              "最近收到的原始帧: [] raw=0\n"
              "没有找到 K20 GT 音箱(USB 3837:60C6)\n");
    EXPECT_FALSE(fs::exists(root / "sim.json"));
}

TEST_F(K20ProbeRun, WritesToTheFileItIsGiven) {
    const fs::path file = root / "probe.txt";
    ASSERT_EQ(probe("k20gt", {"--to-file"}, {{"PROBE_OUT", file.string()}}), 0);
    const std::string text = e2e::readText(file);
    EXPECT_NE(text.find("query(0) → 14 字节 "), std::string::npos) << text;
    EXPECT_EQ(e2e::readText(root / "out.txt").find("query("), std::string::npos);
    // --to-file alone: the user's runtime folder.
    fs::remove(file);
    ASSERT_EQ(probe("k20gt", {"--to-file"}), 0);
    EXPECT_NE(e2e::readText(root / "run" / "k20probe.txt").find("query(17) → 6 字节"),
              std::string::npos);
}

}  // namespace
}  // namespace ovik
