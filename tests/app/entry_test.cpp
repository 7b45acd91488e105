#include "app/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "devtools/dev_switches.h"

namespace ovik {
namespace {

using Args = std::vector<std::string>;

// Every switch has a body that answers a status unique to it.
SwitchBodies allBodies() {
    // The clip probe stays unset here, so a test that wants "--gif-preview" to match has to set
    // `clipLoads` itself.
    SwitchBodies b;
    for (const SwitchRow& row : devSwitchRows()) {
        // The offset of 100 keeps these statuses apart from the 0 and 2 that the tests below
        // expect for version, help and errors.
        const int status = 100 + static_cast<int>(row.id);
        b[row.id] = [status](const Args&) { return status; };
    }
    return b;
}

// Copies just the named bodies. The others stay empty, which `pickSwitch` treats as a switch that
// is not there, and the clip probe is unset as well.
SwitchBodies onlyBodies(std::initializer_list<DevSwitch> ids) {
    SwitchBodies all = allBodies();
    SwitchBodies b;
    for (DevSwitch id : ids) b[id] = all[id];
    return b;
}

// Only "clip.gif" loads as a clip.
bool clipProbe(const std::string& path) {
    return path == "clip.gif";
}

// One command line, program name first, and the switch it must pick; an empty `expected` means
// that no switch matches.
struct DispatchCase {
    const char* what;
    Args args;
    std::optional<DevSwitch> expected;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.what;
}

class DispatchTable : public testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTable, PicksTheFirstMatchingSwitch) {
    const DispatchCase& c = GetParam();
    SwitchBodies bodies = allBodies();
    bodies.clipLoads = clipProbe;
    const auto picked = pickSwitch(c.args, bodies);
    // Past this check both optionals are set or both are empty, so testing `picked` alone is
    // enough before `c.expected` is dereferenced.
    ASSERT_EQ(picked.has_value(), c.expected.has_value()) << c.what;
    if (picked) {
        // Names are compared instead of ids so that a failure shows the switch's text and not a
        // bare number.
        EXPECT_EQ(devSwitchRow(*picked).name, devSwitchRow(*c.expected).name) << c.what;
    }
}

// Two rules decide these cases: rows are tried in table order, not in command-line order, and a
// row matches only if enough arguments follow its switch. So "--export-gif x" has one of its two
// values and is passed over. In "--fx-dump --preview" the second word could serve as a value, yet
// preview wins because its row comes earlier.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, DispatchTable,
    testing::Values(
        DispatchCase{"no arguments: normal start", {"ovik"}, std::nullopt},
        DispatchCase{"calib comes before k98 whatever the command-line order",
                     {"ovik", "--k98-selftest", "--calib-selftest"},
                     DevSwitch::calibSelftest},
        DispatchCase{"calib comes before k98, given in table order",
                     {"ovik", "--calib-selftest", "--k98-selftest"},
                     DevSwitch::calibSelftest},
        DispatchCase{
            "--f98-sims as the last argument is ignored", {"ovik", "--f98-sims"}, std::nullopt},
        DispatchCase{
            "--f98-sims with its path", {"ovik", "--f98-sims", "out.png"}, DevSwitch::f98Sims},
        DispatchCase{"--export-gif with one value", {"ovik", "--export-gif", "x"}, std::nullopt},
        DispatchCase{"--export-gif with two values",
                     {"ovik", "--export-gif", "x", "y"},
                     DevSwitch::exportGif},
        DispatchCase{"--gif-preview of a file that is no clip goes on to calib",
                     {"ovik", "--gif-preview", "missing.gif", "out", "--calib-selftest"},
                     DevSwitch::calibSelftest},
        DispatchCase{"--gif-preview of a file that is no clip, nothing after: normal start",
                     {"ovik", "--gif-preview", "missing.gif", "out"},
                     std::nullopt},
        DispatchCase{"--gif-preview of a clip",
                     {"ovik", "--gif-preview", "clip.gif", "out"},
                     DevSwitch::gifPreview},
        DispatchCase{"--gif-preview of a clip needs its second value",
                     {"ovik", "--gif-preview", "clip.gif"},
                     std::nullopt},
        DispatchCase{"--trend-selftest needs no value",
                     {"ovik", "--trend-selftest"},
                     DevSwitch::trendSelftest},
        DispatchCase{"--trend-selftest with its optional value",
                     {"ovik", "--trend-selftest", "ref.json"},
                     DevSwitch::trendSelftest},
        DispatchCase{"a lights snapshot passes the dispatch",
                     {"ovik", "--lights-snapshot", "out.png"},
                     std::nullopt},
        DispatchCase{"an unknown argument is ignored", {"ovik", "--bogus", "x"}, std::nullopt},
        DispatchCase{"comparison is case-sensitive", {"ovik", "--DUMP"}, std::nullopt},
        DispatchCase{
            "comparison is whole-string", {"ovik", "--dump=1", "-dump", "--dumpx"}, std::nullopt},
        DispatchCase{"a switch may stand anywhere", {"ovik", "a", "b", "--dump"}, DevSwitch::dump},
        DispatchCase{"a valueless position switch lets a later one run",
                     {"ovik", "--dump", "--fx-dump"},
                     DevSwitch::dump},
        DispatchCase{"a switch used as another's value still counts",
                     {"ovik", "--fx-dump", "--preview"},
                     DevSwitch::preview},
        DispatchCase{"values count after the first occurrence",
                     {"ovik", "--music-file", "a.wav", "--music-file"},
                     DevSwitch::musicFile}),
    [](const testing::TestParamInfo<DispatchCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so the index is
        // used and the wording in `what` is left to `PrintTo`.
        return "case" + std::to_string(info.index);
    });

// Each switch by its exact text: it matches with its values and not with one
// value fewer.
struct SwitchSpelling {
    const char* text;
    // The least number of arguments that must follow; an optional one is not counted, so
    // "--trend-selftest" has 0.
    size_t values;
    DevSwitch id;
};

TEST(Dispatch, OnlyRunsAboutThisComputersDevicesReachRealDevices) {
    struct Case {
        bool simulated;
        bool snapshot;
        std::optional<DevSwitch> sw;
        HidChoice want;
    };
    // The order of precedence is simulated, then snapshot, then the switch. With the first two
    // false, a normal start, dump and k20Probe get real devices, while calibSelftest gets none. A
    // snapshot together with dump still gives `empty`, so the switch cannot bring real devices
    // back.
    const Case cases[] = {
        {true, false, std::nullopt, HidChoice::simulated},
        {true, true, std::nullopt, HidChoice::simulated},
        {true, false, DevSwitch::dump, HidChoice::simulated},
        {false, false, std::nullopt, HidChoice::real},
        {false, false, DevSwitch::dump, HidChoice::real},
        {false, false, DevSwitch::k20Probe, HidChoice::real},
        {false, false, DevSwitch::calibSelftest, HidChoice::empty},
        // A snapshot run (the keymap's on-board mode among them) never opens
        // a real keyboard.
        {false, true, std::nullopt, HidChoice::empty},
        {false, true, DevSwitch::dump, HidChoice::empty},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseHid(c.simulated, c.snapshot, c.sw), c.want)
            << c.simulated << c.snapshot << (c.sw ? int(*c.sw) : -1);
    }
}

TEST(Dispatch, EverySwitchMatchesByItsTextAndValueCount) {
    const SwitchSpelling table[] = {
        {"--preview", 0, DevSwitch::preview},
        {"--f98-sims", 1, DevSwitch::f98Sims},
        {"--k20-probe", 0, DevSwitch::k20Probe},
        {"--export-gif", 2, DevSwitch::exportGif},
        {"--gif-preview", 2, DevSwitch::gifPreview},
        {"--calib-selftest", 0, DevSwitch::calibSelftest},
        {"--mouse-selftest", 0, DevSwitch::mouseSelftest},
        {"--wooting-selftest", 0, DevSwitch::wootingSelftest},
        {"--trend-selftest", 0, DevSwitch::trendSelftest},
        {"--eweadn-selftest", 0, DevSwitch::eweadnSelftest},
        {"--k98-selftest", 0, DevSwitch::k98Selftest},
        {"--mad60q-selftest", 0, DevSwitch::mad60qSelftest},
        {"--zoneshow-selftest", 0, DevSwitch::zoneshowSelftest},
        {"--reactive-preview", 1, DevSwitch::reactivePreview},
        {"--screen-test", 0, DevSwitch::screenTest},
        {"--fx-dump", 1, DevSwitch::fxDump},
        {"--ambient-preview", 1, DevSwitch::ambientPreview},
        {"--music-file", 1, DevSwitch::musicFile},
        {"--export-effects", 1, DevSwitch::exportEffects},
        {"--dump", 0, DevSwitch::dump},
    };
    SwitchBodies bodies = allBodies();
    // Without a probe that accepts "clip.gif", the "--gif-preview" row could not match, however
    // many values it had.
    bodies.clipLoads = clipProbe;
    for (const SwitchSpelling& s : table) {
        Args args{"ovik", s.text};
        // The same value serves every switch, because "--gif-preview" needs a name that the probe
        // accepts and this test's other bodies ignore their arguments.
        for (size_t i = 0; i < s.values; ++i) args.push_back("clip.gif");
        const auto picked = pickSwitch(args, bodies);
        ASSERT_TRUE(picked.has_value()) << s.text;
        EXPECT_EQ(*picked, s.id) << s.text;
        // Taking one argument away leaves "--export-gif" with one value of two and "--fx-dump"
        // with none. Switches without values are left out, as the pop would remove the switch
        // itself.
        if (s.values > 0) {
            args.pop_back();
            EXPECT_FALSE(pickSwitch(args, bodies).has_value()) << s.text << " without a value";
        }
    }
}

// For every pair of switches, the earlier one in the table wins, even when the
// later one comes first on the command line.
TEST(Dispatch, EarlierRowWinsForEveryPair) {
    SwitchBodies bodies = allBodies();
    bodies.clipLoads = clipProbe;
    const auto& rows = devSwitchRows();
    // Gives a switch exactly the values its row asks for, so that both switches of a pair could
    // match alone and only their order in the table decides.
    auto withValues = [](const SwitchRow& row) {
        Args a{std::string(row.name)};
        for (size_t i = 0; i < row.values; ++i) a.push_back("clip.gif");
        return a;
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        // Starting at i + 1 visits each pair once, with row i always the earlier one.
        for (size_t j = i + 1; j < rows.size(); ++j) {
            Args args{"ovik"};
            // The later row goes first on the command line. A picker that followed the order of
            // the arguments would return `rows[j]` and fail here.
            for (const auto& a : withValues(rows[j])) args.push_back(a);
            for (const auto& a : withValues(rows[i])) args.push_back(a);
            const auto picked = pickSwitch(args, bodies);
            ASSERT_TRUE(picked.has_value());
            EXPECT_EQ(*picked, rows[i].id) << rows[i].name << " vs " << rows[j].name;
        }
    }
}

TEST(Dispatch, SwitchWithoutBodyFallsThroughToTheNextPresentOne) {
    // All three switches stand on the command line, so the bodies alone decide. With k98 and dump
    // present, calib is skipped and k98 wins; with dump alone, both are skipped. A body for
    // preview does not help, since "--preview" is not among the arguments.
    const Args args{"ovik", "--calib-selftest", "--k98-selftest", "--dump"};
    EXPECT_EQ(pickSwitch(args, onlyBodies({DevSwitch::k98Selftest, DevSwitch::dump})),
              DevSwitch::k98Selftest);
    EXPECT_EQ(pickSwitch(args, onlyBodies({DevSwitch::dump})), DevSwitch::dump);
    EXPECT_EQ(pickSwitch(args, onlyBodies({DevSwitch::preview})), std::nullopt);
    EXPECT_EQ(pickSwitch(args, SwitchBodies{}), std::nullopt);
}

TEST(Dispatch, GifPreviewWithoutProbeNeverMatches) {
    const Args args{"ovik", "--gif-preview", "clip.gif", "out", "--dump"};
    // The switch has its body and both values, so the unset probe is the only thing that stops it.
    // It must count as "does not load" and let the search go on to "--dump", not be called while
    // empty.
    SwitchBodies bodies = allBodies();  // no clip probe
    EXPECT_EQ(pickSwitch(args, bodies), DevSwitch::dump);
}

TEST(Dispatch, ClipProbeIsAskedAboutTheFirstValue) {
    std::vector<std::string> asked;
    SwitchBodies bodies = onlyBodies({DevSwitch::gifPreview});
    bodies.clipLoads = [&](const std::string& p) {
        // Recording each path checks the number of calls too: the comparison below fails if the
        // probe is asked twice, about the output "b.png", or about the "c.gif" of the second
        // occurrence.
        asked.push_back(p);
        return true;
    };
    EXPECT_EQ(
        pickSwitch({"ovik", "--gif-preview", "a.gif", "b.png", "--gif-preview", "c.gif"}, bodies),
        DevSwitch::gifPreview);
    EXPECT_EQ(asked, (std::vector<std::string>{"a.gif"}));
}

TEST(Dispatch, RunsTheChosenBodyWithTheWholeArgumentList) {
    Args seen;
    int calls = 0;
    SwitchBodies bodies = allBodies();
    bodies[DevSwitch::fxDump] = [&](const Args& a) {
        seen = a;
        ++calls;
        return 7;
    };
    // The body must receive the program name, the "x" before the switch and the "--only" after it,
    // not just "rainbow", because it reads its own options from the full list.
    const Args args{"ovik", "x", "--fx-dump", "rainbow", "--only"};
    EXPECT_EQ(runDevSwitch(args, bodies), 7);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, args);

    // An empty result, unlike a status of 0, tells the caller to go on with the start; `calls`
    // staying at 1 shows that no body ran on the way.
    EXPECT_EQ(runDevSwitch({"ovik", "--lights-snapshot", "out.png"}, bodies), std::nullopt);
    EXPECT_EQ(calls, 1);
}

// A switch of this program without its values ends the start with a line
// saying what it needs and status 2, instead of starting the tray
// application; a switch that does match still wins, whatever comes after.
TEST(Dispatch, ASwitchWithoutItsValuesSaysWhatItNeedsAndEndsWithTwo) {
    struct Case {
        // `status` is empty where the start goes on. `said` is only the beginning of the message,
        // so the description of the values may change without breaking the test, except where a
        // case spells it out.
        Args args;
        std::optional<int> status;
        std::string said;  // the start of the line, empty when nothing is said
    };
    const SwitchBodies bodies = allBodies();
    const int fxDumpStatus = 100 + static_cast<int>(DevSwitch::fxDump);
    const Case cases[] = {
        {{"ovik", "--fx-dump"}, kMissingValueStatus, "--fx-dump 需要参数: 效果名"},
        {{"ovik", "--export-effects"}, kMissingValueStatus, "--export-effects 需要参数: "},
        {{"ovik", "--export-gif", "rainbow"}, kMissingValueStatus, "--export-gif 需要参数: "},
        {{"ovik", "--f98-sims"}, kMissingValueStatus, "--f98-sims 需要参数: "},
        // A matching switch runs; the one without values is not looked at.
        {{"ovik", "--fx-dump", "rainbow", "--export-effects"}, fxDumpStatus, ""},
        {{"ovik", "--dump", "--fx-dump"}, 100 + static_cast<int>(DevSwitch::dump), ""},
        // Switches that take no values.
        {{"ovik", "--trend-selftest"}, 100 + static_cast<int>(DevSwitch::trendSelftest), ""},
        // Those read after launch: without a value they would start a
        // snapshot run with nothing to do; one with its value goes on.
        {{"ovik", "--lights-snapshot"},
         kMissingValueStatus,
         "--lights-snapshot 需要参数: 输出图片路径"},
        {{"ovik", "--colorslots-snapshot"},
         kMissingValueStatus,
         "--colorslots-snapshot 需要参数: "},
        {{"ovik", "--lights-click"}, kMissingValueStatus, "--lights-click 需要参数: "},
        {{"ovik", "--lights-snapshot", "out.png", "--lights-click"}, std::nullopt, ""},
        {{"ovik", "--lights-snapshot", "out.png"}, std::nullopt, ""},
        {{"ovik"}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        std::ostringstream err;
        // The last argument is enough as a label here, as the message printed on failure is shown
        // by the checks below.
        EXPECT_EQ(runDevSwitch(c.args, bodies, err), c.status) << c.args.back();
        const std::string said = err.str();
        if (c.said.empty()) {
            EXPECT_TRUE(said.empty()) << said;
        } else {
            EXPECT_TRUE(said.starts_with(c.said)) << said;
            // Exactly one line break means that the message stands alone, without the list of
            // switches that follows an unknown switch.
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
        }
    }
    // A switch this program has no body for is not offered; standing alone
    // it says so instead of starting the tray application.
    std::ostringstream err;
    // "--fx-dump" lacks both its body and its value here. The missing body is what gets reported,
    // though the status is the same as for a missing value.
    EXPECT_EQ(runDevSwitch({"ovik", "--fx-dump"}, onlyBodies({DevSwitch::dump}), err),
              kMissingValueStatus);
    EXPECT_EQ(err.str(), "--fx-dump 这一版还没有做\n");
}

// What a start with "--help", "--version" or a switch this program does not
// know does: it never reaches the tray application.
TEST(Dispatch, HelpVersionAndUnknownSwitchesNeverStartTheApplication) {
    // Both texts are beginnings, not whole outputs, and an empty one demands that nothing at all
    // is written to that stream.
    struct Case {
        Args args;
        std::optional<int> status;
        std::string out;  // the start of standard output
        std::string err;  // the start of standard error
    };
    SwitchBodies bodies = allBodies();
    // With this probe "missing.gif" is refused as a clip. `pickSwitch` merely finds no match for
    // it, but `runDevSwitch` must name the file and end with 2.
    bodies.clipLoads = clipProbe;
    // The line break belongs to the expected beginning, so anything printed after the version on
    // the same line fails the check.
    const std::string version = std::string("Ovik ") + OVIK_BUILD_VERSION + "\n";
    // Help and an unknown switch both end with 2 and differ in the stream: help writes the list to
    // standard output, an unknown switch writes its name and then the list to standard error.
    // Version ends with 0.
    const Case cases[] = {
        {{"ovik", "--help"}, 2, "用法: ovik", ""},
        // Asked for on purpose, so it wins over a developer switch.
        {{"ovik", "--dump", "--help"}, 2, "用法: ovik", ""},
        {{"ovik", "--version"}, 0, version, ""},
        {{"ovik", "--k98-selftest", "--version"}, 0, version, ""},
        {{"ovik", "--bogus"}, 2, "", "不认识的开关: --bogus\n用法: ovik"},
        {{"ovik", "--DUMP"}, 2, "", "不认识的开关: --DUMP\n"},
        {{"ovik", "--dump=1"}, 2, "", "不认识的开关: --dump=1\n"},
        {{"ovik", "--lights-snapshot", "out.png", "--bogus"}, 2, "", "不认识的开关: --bogus\n"},
        // A matching developer switch runs; what else stands there is its
        // business.
        {{"ovik", "--dump", "--bogus"}, 100 + static_cast<int>(DevSwitch::dump), "", ""},
        // Known names: the run modes, options, Qt's own, and values.
        {{"ovik", "--lights-snapshot", "out.png"}, std::nullopt, "", ""},
        {{"ovik", "--lights"}, std::nullopt, "", ""},
        {{"ovik", "--k20"}, std::nullopt, "", ""},
        {{"ovik", "--keymap-snapshot", "out.png"}, std::nullopt, "", ""},
        {{"ovik", "--hud-snapshot", "out.png"}, std::nullopt, "", ""},
        {{"ovik", "--app-snapshot"}, std::nullopt, "", ""},
        {{"ovik", "--platform", "offscreen", "--style=fusion", "-reverse"}, std::nullopt, "", ""},
        {{"ovik", "--lights-click", "--只是名字"}, std::nullopt, "", ""},
        {{"ovik", "--"}, std::nullopt, "", ""},
        {{"ovik", "ovik://check-update"}, std::nullopt, "", ""},
        // "--gif-preview" of a file that is no clip, with nothing after it.
        {{"ovik", "--gif-preview", "missing.gif", "out.png"},
         2,
         "",
         "--gif-preview 读不出这个 GIF 动图: missing.gif\n"},
        {{"ovik", "--f98-snapshot"}, 2, "", "--f98-snapshot 需要参数: 输出图片路径\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        EXPECT_EQ(runDevSwitch(c.args, bodies, out, err), c.status) << what;
        EXPECT_TRUE(out.str().starts_with(c.out)) << what << "\n" << out.str();
        EXPECT_TRUE(err.str().starts_with(c.err)) << what << "\n" << err.str();
        // Every string starts with an empty one, so the checks above prove nothing for an empty
        // expectation; these two make sure that the stream was left untouched.
        if (c.out.empty()) {
            EXPECT_TRUE(out.str().empty()) << what << out.str();
        }
        if (c.err.empty()) {
            EXPECT_TRUE(err.str().empty()) << what << err.str();
        }
    }
}

// The list has one line for each switch, each naming the switch first.
TEST(Dispatch, TheListNamesEverySwitchOnALineOfItsOwn) {
    const std::string text = usageText();
    std::vector<std::string> lines;
    size_t at = 0;
    // Splits the text at its line breaks. A final line break adds no empty entry, because `at`
    // then equals the size and the loop ends. If the last line has none, `find` gives npos,
    // `substr` stops at the end of the text, and `at` is set to the size.
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    // Written out by hand, since the list also covers names that are read after the dispatch and
    // options such as "--only". A new switch is checked only once it is added here.
    const char* names[] = {
        "--preview",
        "--f98-sims",
        "--k20-probe",
        "--export-gif",
        "--gif-preview",
        "--calib-selftest",
        "--mouse-selftest",
        "--wooting-selftest",
        "--trend-selftest",
        "--eweadn-selftest",
        "--k98-selftest",
        "--mad60q-selftest",
        "--zoneshow-selftest",
        "--reactive-preview",
        "--screen-test",
        "--fx-dump",
        "--ambient-preview",
        "--music-file",
        "--export-effects",
        "--dump",
        "--colorlist-selftest",
        "--fxlook-selftest",
        "--leak-soak",
        "--mem-selftest",
        "--colorslots-snapshot",
        "--lights-snapshot",
        "--lights-collapse",
        "--lights-click",
        "--f98-snapshot",
        "--lights",
        "--k20",
        "--k20-snapshot",
        "--keymap-snapshot",
        "--hud-snapshot",
        "--to-file",
        "--only",
        "--times",
        "--new",
        "--help",
        "--version",
    };
    for (const char* name : names) {
        // The space after the name keeps a short name from matching a longer one: "--lights " does
        // not fit the line of "--lights-snapshot", nor "--k20 " that of "--k20-probe".
        const std::string head = std::string("  ") + name + " ";
        const auto n = std::count_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.starts_with(head); });
        // Exactly one, so a switch listed twice fails as well as one left out.
        EXPECT_EQ(n, 1) << name;
    }
}

TEST(Display, NeededUnlessThePlatformWorksWithoutOne) {
    struct Case {
        Args args;
        // A name missing from the map is an unset variable, which is not the same as one set to an
        // empty string.
        std::map<std::string, std::string> env;
        bool available;
    };
    // An empty DISPLAY or WAYLAND_DISPLAY counts as none. A platform name is read up to its colon,
    // so "offscreen:size=800x600" is still offscreen. In a list separated by semicolons, one entry
    // that works without a display is enough: "wayland;offscreen" passes and "wayland;xcb" does
    // not.
    const Case cases[] = {
        {{"ovik"}, {}, false},
        {{"ovik"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
        {{"ovik"}, {{"DISPLAY", ":0"}}, true},
        {{"ovik"}, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{"ovik"}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {{"ovik"}, {{"QT_QPA_PLATFORM", "minimal"}}, true},
        {{"ovik"}, {{"QT_QPA_PLATFORM", "offscreen:size=800x600"}}, true},
        {{"ovik"}, {{"QT_QPA_PLATFORM", "xcb"}}, false},
        {{"ovik"}, {{"QT_QPA_PLATFORM", "wayland;xcb"}}, false},
        {{"ovik"}, {{"QT_QPA_PLATFORM", "wayland;offscreen"}}, true},
        {{"ovik", "-platform", "offscreen"}, {}, true},
        {{"ovik", "--platform", "minimal"}, {}, true},
        // The argument wins over the environment.
        {{"ovik", "-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
        // A "-platform" with nothing after it chooses nothing.
        {{"ovik", "-platform"}, {}, false},
    };
    for (const Case& c : cases) {
        // Answers as getenv does, with null for an unset name. The pointer leads into the strings
        // of `c.env`, which stay unchanged while `displayAvailable` runs.
        const auto env = [&c](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        for (const auto& [k, v] : c.env) what += k + "=" + v + " ";
        EXPECT_EQ(displayAvailable(c.args, env), c.available) << what;
    }
}

}  // namespace
}  // namespace ovik
