// The self-test harness and the Eweadn self-test run through it.
#include "devtools/self_test.h"

#include <gtest/gtest.h>

#include <sstream>

#include "devtools/dev_switches.h"
#include "devtools/eweadn_selftest.h"
#include "drivers/eweadn/eweadn_link.h"

namespace ovik {
namespace {

// getline drops the newline and adds no empty entry after a final one, so "a\nb\n" gives two
// entries. The line counts below rely on that.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(SelfTestHarness, EveryCheckPrintsAndFailuresAreCountedNotFatal) {
    struct Case {
        std::vector<bool> results;
        std::string summary;
        int status;
    };
    const std::vector<Case> cases = {
        {{true, true}, "CALIB 自测全部通过", 0},
        {{true, false, true}, "CALIB 自测失败 1 项", 1},
        {{false, false, true, false}, "CALIB 自测失败 3 项", 1},
    };
    for (const Case& c : cases) {
        // A fresh stream and harness per case keep one case's failure count and text out of the
        // next.
        std::ostringstream out;
        SelfTest t = SelfTest::named(out, "CALIB");
        for (size_t i = 0; i < c.results.size(); ++i)
            t.check(c.results[i], "c" + std::to_string(i));
        // finish() has to run before the text is split, since it writes the summary that
        // lines.back() reads. The status is 1 whether one check failed or three; the number is in
        // the summary.
        EXPECT_EQ(t.finish(), c.status);
        const auto lines = linesOf(out.str());
        ASSERT_EQ(lines.size(), c.results.size() + 1);
        for (size_t i = 0; i < c.results.size(); ++i) {
            // The mark ends in one space and " c" brings another, so check 0 of the first case
            // reads "  ✓  c0".
            EXPECT_EQ(lines[i],
                      std::string(c.results[i] ? "  ✓ " : "  ✗ ") + " c" + std::to_string(i));
        }
        EXPECT_EQ(lines.back(), c.summary);
    }
}

TEST(SelfTestHarness, TheWordFormAndItsOwnSummaries) {
    std::ostringstream out;
    // The failure summary is put together from the two pieces around the count: "失败 " + 1 + " 项".
    // One check fails below, so the all-passed text must not appear.
    SelfTest t(out, "分区选灯光秀导入导出自测全部通过", "失败 ", " 项", SelfTest::Form::word);
    t.check(true, "a");
    t.check(false, "b");
    EXPECT_EQ(t.finish(), 1);
    EXPECT_EQ(linesOf(out.str()), (std::vector<std::string>{"通过 a", "失败 b", "失败 1 项"}));
}

TEST(EweadnSelftest, AllSeventeenChecksPassInOrder) {
    std::ostringstream out;
    EXPECT_EQ(runEweadnSelftest(out), 0);
    const auto lines = linesOf(out.str());
    // Seventeen checks and the summary. The assertion stops the test here, because the code below
    // indexes up to lines[17].
    ASSERT_EQ(lines.size(), 18u) << out.str();
    // rfind with position 0 can match at the start of the line alone, so this tests a prefix.
    for (size_t i = 0; i < 17; ++i) EXPECT_EQ(lines[i].rfind("  ✓  ", 0), 0u) << lines[i];
    EXPECT_EQ(lines[0], "  ✓  05 01 回包取前 10 字节");
    EXPECT_EQ(lines[7],
              "  ✓  直驱型号:SU66 / SMART875 HE / MG75 MAX / META60 / AE64 Pro / Chase80 RT Pro / "
              "AE61 Pro / AE64 MAX / Nexus 61 Aura");
    EXPECT_EQ(lines[16], "  ✓  MG75 MAX:81 键、Esc 灯号 0、Fn 记 0、PgDn = 3×21+14,0x0529 不撞号");
    EXPECT_EQ(lines[17], "EWEADN 自测全部通过");
    // It leaves the hint it raised put away.
    EXPECT_EQ(Eweadn::noteUntil(), 0);
    // The reset comes after noteUntil() is checked; before it, the reset could hide a hint the run
    // had left up.
    Eweadn::resetNote();
}

TEST(EweadnSelftest, TheProcessEntryRunsItForItsSwitch) {
    // The switch body gets no stream from here, so its text is caught on stdout. The capture is
    // ended before the assertions, as a failed ASSERT returns at once and would leave stdout
    // captured.
    testing::internal::CaptureStdout();
    const auto status = runDevSwitch({"ovik", "--eweadn-selftest"}, builtInSwitchBodies());
    const std::string printed = testing::internal::GetCapturedStdout();
    // The status may be empty, so it is tested before it is dereferenced.
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_NE(printed.find("EWEADN 自测全部通过"), std::string::npos);
    Eweadn::resetNote();
}

}  // namespace
}  // namespace ovik
