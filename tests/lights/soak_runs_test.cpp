// The schedules of the memory self-test and the leak soak, their settings
// from the environment and the lines they print.
#include "devtools/soak_runs.h"

#include <gtest/gtest.h>

#include <map>

namespace ovik::soakruns {
namespace {

// The map is moved into the returned reader, so the reader stays usable after the caller's
// temporary is gone. A name that is absent gives nullopt, which keeps an unset variable apart from
// one set to empty text.
EnvReader envOf(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(SoakRuns, NumbersAreWholeDecimalTextsAndFlagsAreExactlyOne) {
    struct Case {
        std::optional<std::string> text;
        std::optional<double> want;
    };
    // Blanks around a number are accepted, but trailing text as in "3s" is not. "nan" and "inf"
    // are listed because common number parsers accept them, and neither can serve as a duration.
    const Case cases[] = {
        {"12", 12.0}, {"2.5", 2.5}, {" 7 ", 7.0}, {"-1", -1.0}, {"abc", {}},
        {"3s", {}},   {"", {}},     {"nan", {}},  {"inf", {}},  {std::nullopt, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(number(c.text), c.want) << c.text.value_or("(unset)");

    const MemConfig m = memConfig(envOf(
        {{"MEM_SECS", "abc"}, {"MEM_CYCLE", "true"}, {"MEM_BOARDS", "1"}, {"MEM_OPEN", "3"}}));
    // Text that is not a number leaves the default of 40 in place, just as an unset variable
    // would.
    EXPECT_EQ(m.secs, 40);
    EXPECT_FALSE(m.cycle) << "only \"1\" turns a flag on";
    EXPECT_TRUE(m.boards);
    EXPECT_EQ(m.open, 3.0);
    EXPECT_FALSE(m.close);
    const SoakConfig s = soakConfig(envOf({{"SOAK_SECS", "abc"}, {"SOAK_RACE", "1"}}));
    EXPECT_EQ(s.secs, 600);
    EXPECT_EQ(s.every, 30);
    EXPECT_TRUE(s.race);
}

// Feeds the schedule ticks every 0.3 s up to `until` and collects what it did.
struct MemTrace {
    std::vector<double> lines, opens, closes, ends;
    std::vector<size_t> rows;
    std::vector<std::string> notes;
};
MemTrace trace(const MemConfig& c, double until, size_t rowCount) {
    MemSchedule s(c);
    MemTrace out;
    // Each time is computed from the integer i, so rounding errors do not add up over a long run.
    // The 1e-9 keeps a last tick that lands a hair above `until`.
    for (int i = 1; i * 0.3 <= until + 1e-9; ++i) {
        const double t = i * 0.3;
        const MemStep st = s.tick(t, rowCount);
        if (st.open) out.opens.push_back(t);
        if (st.close) out.closes.push_back(t);
        if (st.activate) out.rows.push_back(*st.activate);
        // An empty string is still a line; only an unset optional means no line. Both lists grow
        // together, so notes[i] belongs to lines[i].
        if (st.line) {
            out.lines.push_back(t);
            out.notes.push_back(*st.line);
        }
        if (st.end) {
            out.ends.push_back(t);
            break;
        }
    }
    return out;
}

TEST(SoakRuns, WithNoVariablesTheMemoryTestOnlyReportsAndEndsAfter40Seconds) {
    const MemTrace t = trace(MemConfig{}, 60, 10);
    EXPECT_TRUE(t.opens.empty());
    EXPECT_TRUE(t.rows.empty());
    ASSERT_FALSE(t.lines.empty());
    EXPECT_NEAR(t.lines.front(), 0.3, 1e-9) << "the first line on the first tick";
    for (size_t i = 1; i < t.lines.size(); ++i) {
        // Gaps are multiples of 0.3 s: 16 ticks make 4.8 s, too short, and 17 make 5.1 s, the only
        // gap that fits both bounds.
        EXPECT_GE(t.lines[i] - t.lines[i - 1], 5 - 1e-9);
        EXPECT_LT(t.lines[i] - t.lines[i - 1], 5.3);
    }
    for (const auto& n : t.notes) EXPECT_EQ(n, "");
    ASSERT_EQ(t.ends.size(), 1u);
    // Tick 133 falls at 39.9 s and tick 134 at 40.2 s, so the end is expected at the latter. The
    // trace could run to 60 s, so an end that comes late still shows.
    EXPECT_GE(t.ends[0], 40);
    EXPECT_LT(t.ends[0], 40.3);
}

TEST(SoakRuns, ACloseWaitsOnlyForTheOpen) {
    MemConfig late;
    // The close time of 3 s has already passed when the open comes at 6 s, so both must come out
    // of one step. Both lists then store the same t, and exact comparison works.
    late.open = 6;
    late.close = 3;
    const MemTrace a = trace(late, 10, 0);
    ASSERT_EQ(a.opens.size(), 1u);
    ASSERT_EQ(a.closes.size(), 1u);
    EXPECT_EQ(a.opens[0], a.closes[0]) << "closed on the tick that opened it";

    MemConfig never;
    never.close = 2;
    const MemTrace b = trace(never, 10, 0);
    EXPECT_TRUE(b.opens.empty());
    EXPECT_TRUE(b.closes.empty());
}

TEST(SoakRuns, CyclingActivatesEveryRowInTurnWhileThePageIsOpen) {
    MemConfig c;
    c.open = 1;
    c.close = 20;
    c.cycle = true;
    const MemTrace t = trace(c, 25, 50);
    // More than 50 activations are needed to see the wrap: entry 49 is row 49, entry 50 is row 0
    // again and entry 54 is row 4.
    ASSERT_GE(t.rows.size(), 55u);
    for (size_t i = 0; i < t.rows.size(); ++i) EXPECT_EQ(t.rows[i], i % 50);
    // The periodic lines count the switches while open, and say nothing
    // once closed.
    bool counted = false;
    for (const auto& n : t.notes) counted = counted || n.starts_with("已换 ");
    EXPECT_TRUE(counted);
    // The trace runs 5 s beyond the close at 20 s, so that a periodic line still falls after it.
    // With gaps of 5.1 s from 0.3 s on, that line comes at 20.7 s.
    EXPECT_EQ(t.notes.back(), "");
}

TEST(SoakRuns, TheSoakSwitchesOnWholeMultiplesOfFiveAndReportsEveryPeriod) {
    SoakConfig c;
    c.secs = 21;
    c.every = 10;
    SoakSchedule s(c);
    std::vector<double> played, status;
    double end = -1;
    // A late tick: 9.9 s is followed by 11.2 s, which skips the change at 10.
    for (double t : {1.0, 2.0, 5.01, 6.0, 9.9, 11.2, 15.0, 20.5, 21.0}) {
        const SoakStep st = s.tick(t, 3);
        if (st.play) played.push_back(t);
        if (st.status) status.push_back(t);
        if (st.end) end = t;
    }
    // A missed change is dropped, not caught up: 11.2 no longer counts for 10, while 20.5 still
    // counts for 20.
    EXPECT_EQ(played, (std::vector<double>{5.01, 15.0, 20.5}));
    EXPECT_EQ(s.switches(), 3);
    // The period runs from the previous report: 9.9 is only 8.9 s after the first, 11.2 is 10.2 s
    // after it, and 21.0 is 9.8 s after the second.
    EXPECT_EQ(status, (std::vector<double>{1.0, 11.2}));
    EXPECT_EQ(end, 21.0);

    SoakSchedule empty(c);
    EXPECT_FALSE(empty.tick(5, 0).play) << "an empty list switches nothing";
    EXPECT_EQ(empty.switches(), 0);
}

TEST(SoakRuns, LinesAndTheBoardTableHaveTheirFixedLayout) {
    // 120.25 is exact in binary, so the tie rounds to the even digit and prints as 120.2.
    EXPECT_EQ(memLine(0.3, 120.25, 14, "打开窗口"), "t=  0.3s    120.2 MB  线程 14  打开窗口");
    // Readings of -1 are printed as they are, and an empty note leaves the two separating spaces
    // at the end.
    EXPECT_EQ(memLine(12.0, -1, -1, ""), "t= 12.0s     -1.0 MB  线程 -1  ");
    EXPECT_EQ(soakLine(30, 88.5, 41, 9, {2, 30, 700}, "文件描述符 41(x)", "结束"),
              "t=    30s     88.5 MB  文件描述符   41  线程   9  换灯效 2  枚举 30  预览读 700  "
              "文件描述符 41(x)  结束");

    const auto table = boardTable({{"a", 0x3151, 0x4010},
                                   {"b", 0x05ac, 0x024f},
                                   {"c", 0x3151, 0x4010},
                                   {"d", 0x05ac, 0x024f},
                                   {"e", 0x05ac, 0x024f},
                                   {"f", 0x1, 0x2}});
    // The pair 0001:0002 occurs once, so it counts among the 3 kinds but gets no line. The groups
    // do not follow input order, since 3151:4010 is met first, but the names within a group do.
    EXPECT_EQ(table, (std::vector<std::string>{"6 块键盘,3 种 vid:pid", "  05AC:024F × 3: b d e",
                                               "  3151:4010 × 2: a c"}));
}

}  // namespace
}  // namespace ovik::soakruns
