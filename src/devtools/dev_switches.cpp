/*
 * Decides from the command line whether the process runs one developer switch, answers with a
 * message and an exit status, or goes on to the tray application. Constant tables describe the
 * known names; matching, the usage text and the check for unknown names all read them.
 * runDevSwitch() answers help and version, asks pickSwitch() for a row that both matches and has a
 * body, runs that body, and otherwise tries its reasons for refusing in a fixed order. An empty
 * answer means the normal start. chooseHid() separately maps the chosen switch to the HID service
 * for the run.
 */
#include "devtools/dev_switches.h"

#include <algorithm>
#include <cstddef>
#include <iostream>

#include "devtools/calib_selftest.h"
#include "devtools/dump_switch.h"
#include "devtools/effects_export.h"
#include "devtools/eweadn_selftest.h"
#include "devtools/f98_sheet.h"
#include "devtools/fx_dump.h"
#include "devtools/gif_switches.h"
#include "devtools/k98_selftest.h"
#include "devtools/mad60q_selftest.h"
#include "devtools/mouse_selftest.h"
#include "devtools/preview_sheets.h"
#include "devtools/trend_selftest.h"
#include "devtools/wooting_selftest.h"
#include "devtools/zoneshow_selftest.h"
#include "drivers/k20/k20_link.h"
#include "media/offline_audio.h"
#include "media/screen_test.h"
#include "platform/session/ovik_run.h"
#include "platform/session/version.h"

namespace ovik {

namespace {

// Row order is priority: pickSwitch() takes the first row that matches, so "--dump --preview" runs
// the preview. `values` counts required arguments only; bracketed ones in the help text are left
// to the body, as with "--export-gif", which requires two and mentions two more.
constexpr std::array<SwitchRow, kDevSwitchCount> kRows{{
    {DevSwitch::preview,
     "--preview",
     SwitchTest::presence,
     0,
     false,
     {},
     "[图片路径] 画出托盘电量标题在几种电量情况下的样子"},
    {DevSwitch::f98Sims, "--f98-sims", SwitchTest::position, 1, false, "输出图片路径",
     "<图片路径> 画出 F98 每个板载灯效的示意"},
    {DevSwitch::k20Probe,
     "--k20-probe",
     SwitchTest::presence,
     0,
     false,
     {},
     "[--to-file] 探测 K20 GT 音箱的各个接口"},
    {DevSwitch::exportGif, "--export-gif", SwitchTest::position, 2, false, "效果名和输出 GIF 路径",
     "<效果名> <GIF 路径> [秒数] [叠加效果名] 把灯效连同打字过程导出成 GIF"},
    {DevSwitch::gifPreview, "--gif-preview", SwitchTest::position, 2, true,
     "GIF 文件和输出图片路径", "<GIF 文件> <图片路径> 把 GIF 映射到键位上,画出几帧"},
    {DevSwitch::calibSelftest,
     "--calib-selftest",
     SwitchTest::presence,
     0,
     false,
     {},
     "校准挂起自测"},
    {DevSwitch::mouseSelftest,
     "--mouse-selftest",
     SwitchTest::presence,
     0,
     false,
     {},
     "鼠标协议自测"},
    {DevSwitch::wootingSelftest,
     "--wooting-selftest",
     SwitchTest::presence,
     0,
     false,
     {},
     "Wooting 协议自测"},
    // A position test that needs no value: the body reads an optional one.
    {DevSwitch::trendSelftest,
     "--trend-selftest",
     SwitchTest::position,
     0,
     false,
     {},
     "[参考文件] 潮流灯效对照参考值自测"},
    {DevSwitch::eweadnSelftest,
     "--eweadn-selftest",
     SwitchTest::presence,
     0,
     false,
     {},
     "Eweadn 和直驱型号自测"},
    {DevSwitch::k98Selftest,
     "--k98-selftest",
     SwitchTest::presence,
     0,
     false,
     {},
     "K98 Pro 协议自测"},
    {DevSwitch::mad60qSelftest,
     "--mad60q-selftest",
     SwitchTest::presence,
     0,
     false,
     {},
     "MAD60Q 灯珠过渡自测"},
    {DevSwitch::zoneshowSelftest,
     "--zoneshow-selftest",
     SwitchTest::presence,
     0,
     false,
     {},
     "分区灯光秀导入导出自测"},
    {DevSwitch::reactivePreview, "--reactive-preview", SwitchTest::position, 1, false,
     "输出图片路径", "<图片路径> [--only 名字,…] [--times 秒,…] 画出按键灯效的对照表"},
    {DevSwitch::screenTest,
     "--screen-test",
     SwitchTest::presence,
     0,
     false,
     {},
     "试看屏幕取色三秒"},
    {DevSwitch::fxDump, "--fx-dump", SwitchTest::position, 1, false, "效果名",
     "<效果名> 打印一个氛围灯效在几个时刻给每个键的颜色"},
    {DevSwitch::ambientPreview, "--ambient-preview", SwitchTest::position, 1, false, "输出图片路径",
     "<图片路径> [--only 文字,…] [--new] 画出氛围灯效的对照表"},
    {DevSwitch::musicFile, "--music-file", SwitchTest::position, 1, false, "音频文件",
     "<音频文件> [秒数] 用音乐分析读一个音频文件"},
    {DevSwitch::exportEffects, "--export-effects", SwitchTest::position, 1, false,
     "已存在的输出文件夹", "<文件夹> 离线渲染整个灯效目录,写成三个文件"},
    {DevSwitch::dump, "--dump", SwitchTest::presence, 0, false, {}, "打印读到的所有电量"},
}};

// The table is indexed by the enum; keep the two in step.
constexpr bool rowsInEnumOrder() {
    // Also catches a row left out: the last element would then be value-initialized with id 0,
    // which differs from its index 19.
    for (size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<size_t>(kRows[i].id) != i) return false;
    }
    return true;
}
static_assert(rowsInEnumOrder());

// The switches the running application reads, in the order it tests them.
// Without its value such a switch still puts the process in snapshot mode,
// which then has nothing to do and never ends.
struct AfterLaunchRow {
    std::string_view name;
    // Either 0 or 1 here. missingAfterLaunchValue() checks just that something follows the name,
    // so a row needing two values would also need a real count there.
    size_t values;
    std::string_view needs;
    std::string_view what;
};
// unknownSwitch() must find these names, or runDevSwitch() would refuse them before the
// application could read them.
constexpr std::array<AfterLaunchRow, 12> kAfterLaunchRows{{
    {"--colorlist-selftest", 0, {}, "灯效页颜色列表自测"},
    {"--fxlook-selftest", 0, {}, "灯效页效果外观自测"},
    {"--leak-soak", 0, {}, "长时间轮换灯效,看内存和句柄"},
    {"--mem-selftest", 0, {}, "灯效页内存自测"},
    {"--colorslots-snapshot", 1, "输出图片路径", "<图片路径> 画出保存的颜色格"},
    {"--lights-snapshot", 1, "输出图片路径", "<图片路径> 画出灯效页"},
    {"--lights-collapse", 1, "分组名", "<分组名> 在灯效列表里收起一个分组"},
    {"--lights-click", 1, "列表里的条目名", "<条目名> 在灯效列表里点一个条目"},
    {"--f98-snapshot", 1, "输出图片路径", "<图片路径> 画出 F98 板载灯效窗口"},
    {"--lights", 0, {}, "启动后打开第一块已连接键盘的灯效页"},
    {"--k20", 0, {}, "启动后打开 K20 GT 音箱窗口"},
    {"--k20-snapshot", 1, "输出图片路径", "<图片路径> 画出 K20 GT 音箱窗口"},
}};

// Options read by the bodies of the switches above, and how many values
// follow each.
struct OptionRow {
    std::string_view name;
    size_t values;
};
// Listed so that unknownSwitch() accepts them and steps over their values; the help lines for them
// are written separately in usageText().
constexpr std::array<OptionRow, 4> kOptionRows{{
    {"--to-file", 0},
    {"--only", 1},
    {"--times", 1},
    {"--new", 0},
}};

// Qt's own command-line options, which it also takes with two dashes.
constexpr std::array<OptionRow, 18> kQtRows{{
    {"--platform", 1},
    {"--platformpluginpath", 1},
    {"--platformtheme", 1},
    {"--plugin", 1},
    {"--qwindowgeometry", 1},
    {"--qwindowicon", 1},
    {"--qwindowtitle", 1},
    {"--reverse", 0},
    {"--session", 1},
    {"--display", 1},
    {"--geometry", 1},
    {"--style", 1},
    {"--stylesheet", 1},
    {"--widgetcount", 0},
    {"--qmljsdebugger", 1},
    {"--nograb", 0},
    {"--dograb", 0},
    {"--sync", 0},
}};

constexpr std::string_view kHelp = "--help";
constexpr std::string_view kVersion = "--version";

}  // namespace

const std::array<SwitchRow, kDevSwitchCount>& devSwitchRows() {
    return kRows;
}

// Indexes without a search or a bounds check, which is valid because the assertion above ties each
// row's position to its id.
const SwitchRow& devSwitchRow(DevSwitch id) {
    return kRows[static_cast<size_t>(id)];
}

// Looks at the first occurrence alone; a repeated switch further on cannot make up for values
// missing after the first one.
bool switchMatches(const SwitchRow& row, const std::vector<std::string>& args,
                   const ClipProbe& clipLoads) {
    auto first = std::find(args.begin(), args.end(), row.name);
    if (first == args.end()) return false;
    if (row.test == SwitchTest::presence) return true;
    // For {"ovik", "--gif-preview", "a.gif", "b.png"} the switch is at index 1, so 4 - 1 - 1 = 2
    // arguments follow. They are counted whatever they are, even if one is itself a switch.
    const auto following = static_cast<size_t>(args.end() - first) - 1;
    if (following < row.values) return false;
    // The count check above must come first: it guarantees that an argument exists after the
    // switch. A row with needsClip therefore needs `values` of at least 1. An empty probe counts
    // as no match.
    if (row.needsClip) return clipLoads && clipLoads(*(first + 1));
    return true;
}

// Goes by table order, not by the order on the command line.
std::optional<DevSwitch> pickSwitch(const std::vector<std::string>& args,
                                    const SwitchBodies& bodies) {
    for (const SwitchRow& row : kRows) {
        // A switch whose body this program does not have yet is not offered.
        if (!bodies[row.id]) continue;
        // A row that is present but does not match is passed over, so "--fx-dump" standing last
        // does not stop an earlier "--dump" from running.
        if (switchMatches(row, args, bodies.clipLoads)) return row.id;
    }
    return std::nullopt;
}

std::optional<std::string> missingValues(const std::vector<std::string>& args,
                                         const SwitchBodies& bodies) {
    // A switch that can run outranks one that lacks its values, so no complaint is made in that
    // case.
    if (pickSwitch(args, bodies)) return std::nullopt;
    for (const SwitchRow& row : kRows) {
        // Rows without a body get their own message in runDevSwitch(). Rows needing no values,
        // "--trend-selftest" among them, can lack nothing.
        if (!bodies[row.id] || row.test != SwitchTest::position || row.values == 0) continue;
        const auto first = std::find(args.begin(), args.end(), row.name);
        if (first == args.end()) continue;
        // Enough values but still no match means the clip test refused the file; runDevSwitch()
        // reports that with the file's name.
        if (static_cast<size_t>(args.end() - first) - 1 >= row.values) continue;
        return std::string(row.name) + " 需要参数: " + std::string(row.needs);
    }
    return std::nullopt;
}

std::optional<std::string> missingAfterLaunchValue(const std::vector<std::string>& args) {
    const AfterLaunchRow* lacking = nullptr;
    for (const AfterLaunchRow& row : kAfterLaunchRows) {
        if (row.values == 0) continue;
        const auto first = std::find(args.begin(), args.end(), row.name);
        if (first == args.end()) continue;
        // One that has its value runs, whatever else stands there.
        if (first + 1 != args.end()) return std::nullopt;
        // Kept rather than returned, because a later row may still turn out to have its value.
        // With "--lights-click X --lights-collapse" the collapse row comes first in the table and
        // lacks its value, then the click row is found complete and the answer is none.
        if (lacking == nullptr) lacking = &row;
    }
    if (lacking == nullptr) return std::nullopt;
    return std::string(lacking->name) + " 需要参数: " + std::string(lacking->needs);
}

std::string_view programVersion() {
    return version();
}

// Rows of the two switch tables show up here by themselves. The snapshot and option lines further
// down are written by hand, so a new one has to be added here as well as where it is recognised.
std::string usageText() {
    std::string text = "用法: ovik [开关]\n不带开关时启动托盘程序。开发用的开关,每次用一个:\n";
    // Puts one space between name and description, which is why the descriptions begin with their
    // own argument placeholders.
    const auto line = [&text](std::string_view name, std::string_view what) {
        text += "  " + std::string(name) + " " + std::string(what) + "\n";
    };
    for (const SwitchRow& row : kRows) line(row.name, row.what);
    text += "启动托盘程序后才处理的开关:\n";
    for (const AfterLaunchRow& row : kAfterLaunchRows) line(row.name, row.what);
    text += "不启动托盘程序、画完就退出的截图开关:\n";
    line("--keymap-snapshot",
         "<模式> <图片路径> 画出改键窗口或它的一个面板(模式: fn、rec、noperm、macro、macroempty、"
         "keytab、macropage、picker、actions、recommend、cheat、hard，别的词画基础层)");
    line("--hud-snapshot", "<样例名> <图片路径> 画出屏幕提示(样例: fav、sat、pause、bright)");
    text += "配合上面的开关用:\n";
    line("--to-file", "和 --k20-probe 一起用:结果写进运行目录里的 k20probe.txt");
    line("--only", "<名字,…> 和 --reactive-preview、--ambient-preview 一起用:只画这些");
    line("--times", "<秒,…> 和 --reactive-preview 一起用:画这些时刻");
    line("--new", "和 --ambient-preview 一起用:只画目录里最后加的 19 个");
    line(kHelp, "列出这些开关");
    line(kVersion, "打印版本号");
    return text;
}

std::optional<std::string> unknownSwitch(const std::vector<std::string>& args) {
    // How many values follow a known name; none for a name this program
    // does not know.
    const auto known = [](std::string_view a) -> std::optional<size_t> {
        for (const SwitchRow& row : kRows) {
            if (a == row.name) return row.values;
        }
        for (const AfterLaunchRow& row : kAfterLaunchRows) {
            if (a == row.name) return row.values;
        }
        for (const OptionRow& row : kOptionRows) {
            if (a == row.name) return row.values;
        }
        if (a == kHelp || a == kVersion) return 0;
        // The keymap and HUD snapshots and the other run modes of the
        // snapshot flags are read by the parts they belong to.
        for (const std::string& flag : platform::OvikRun::snapshotFlags()) {
            // No values are skipped for these flags. What follows is examined like any other
            // argument, so a plain word passes and a "--" name is looked up in its own right.
            if (a == flag) return 0;
        }
        for (const OptionRow& row : kQtRows) {
            if (a == row.name) return row.values;
            // Qt also takes "--style=fusion".
            if (a.starts_with(row.name) && a.size() > row.name.size() &&
                a[row.name.size()] == '=') {
                // The value sits inside this argument, so nothing more is skipped: "--style=fusion
                // --odd" still reports "--odd", whereas in "--style --odd" the second argument is
                // taken as the style. Requiring '=' right after the name keeps "--platform" from
                // matching longer names that begin with it.
                return 0;
            }
        }
        return std::nullopt;
    };
    // Starts after the program path; an empty list simply skips the loop.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Plain words, options with a single dash and a bare "--" are never reported.
        if (!a.starts_with("--") || a == "--") continue;
        const auto values = known(a);
        if (!values) return a;
        // Together with the loop's own step this lands behind the values: "--fx-dump" at index 1
        // moves on to index 3. If the values are missing, the index passes the end and the loop
        // stops, leaving that complaint to the later checks.
        i += *values;
    }
    return std::nullopt;
}

std::optional<int> runDevSwitch(const std::vector<std::string>& args, const SwitchBodies& bodies) {
    return runDevSwitch(args, bodies, std::cout, std::cerr);
}

std::optional<int> runDevSwitch(const std::vector<std::string>& args, const SwitchBodies& bodies,
                                std::ostream& err) {
    return runDevSwitch(args, bodies, std::cout, err);
}

// The order of the checks is part of the behaviour: each message relies on the earlier cases
// having been ruled out.
std::optional<int> runDevSwitch(const std::vector<std::string>& args, const SwitchBodies& bodies,
                                std::ostream& out, std::ostream& err) {
    const auto has = [&args](std::string_view name) {
        // Skips the program path, but an empty list has no element to step over, and moving past
        // its end would be undefined.
        return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), name) != args.end();
    };
    // Asked for on purpose: they win over anything else given with them.
    if (has(kHelp)) {
        out << usageText() << std::flush;
        return kUsageStatus;
    }
    if (has(kVersion)) {
        out << "Ovik " << programVersion() << std::endl;
        return 0;
    }
    // Comes before the check for unknown names, so a switch that can run does so even with an
    // unrecognised argument beside it.
    if (const auto picked = pickSwitch(args, bodies)) return bodies[*picked](args);

    // Nothing meant as a developer switch starts the tray application.
    if (const auto odd = unknownSwitch(args)) {
        err << "不认识的开关: " << *odd << "\n" << usageText() << std::flush;
        return kUsageStatus;
    }
    // Needed because pickSwitch() and missingValues() both pass over rows without a body; without
    // this loop such a switch would end in the normal start.
    for (const SwitchRow& row : kRows) {
        if (bodies[row.id] || !has(row.name)) continue;
        err << row.name << " 这一版还没有做" << std::endl;
        return kMissingValueStatus;
    }
    const SwitchRow& gif = devSwitchRow(DevSwitch::gifPreview);
    // With at least two arguments after the switch and a body present, the one way left to get
    // here is that the file did not load as a clip. The distance includes the switch itself, hence
    // 3 > 2 for exactly two values, and at + 1 is valid.
    if (const auto at = std::find(args.begin(), args.end(), gif.name);
        at != args.end() && args.end() - at > static_cast<std::ptrdiff_t>(gif.values)) {
        err << gif.name << " 读不出这个 GIF 动图: " << *(at + 1) << std::endl;
        return kMissingValueStatus;
    }
    // A developer switch without its values is a mistake on the command
    // line, not a wish to start the tray application.
    if (const auto line = missingValues(args, bodies)) {
        err << *line << std::endl;
        return kMissingValueStatus;
    }
    if (const auto line = missingAfterLaunchValue(args)) {
        err << *line << std::endl;
        return kMissingValueStatus;
    }
    return std::nullopt;
}

// A new switch counts as needing no devices until it is named here, and chooseHid() then gives it
// the empty service.
bool devSwitchReadsDevices(DevSwitch id) {
    return id == DevSwitch::dump || id == DevSwitch::k20Probe;
}

// Matches the bare names anywhere in the list, whether or not a value follows.
bool runKeepsSettingsUnsaved(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--lights-click" || a == "--lights-collapse") return true;
    }
    return false;
}

// Earlier conditions win: simulation applies even to "--dump", and a snapshot run gets the empty
// service whatever the switch. The real devices remain for the normal start and for the switches
// that devSwitchReadsDevices() names.
HidChoice chooseHid(bool simulated, bool snapshot, std::optional<DevSwitch> sw) {
    if (simulated) return HidChoice::simulated;
    if (snapshot) return HidChoice::empty;
    if (sw && !devSwitchReadsDevices(*sw)) return HidChoice::empty;
    return HidChoice::real;
}

// An entry not assigned stays an empty function, which the dispatch treats as not built.
// Assignment order is irrelevant, since each entry is stored by its enum value.
SwitchBodies builtInSwitchBodies() {
    SwitchBodies bodies;
    // Each developer switch registers its body here as it is built.
    bodies[DevSwitch::eweadnSelftest] = eweadnSelftestSwitchBody;
    bodies[DevSwitch::f98Sims] = f98SimsSwitchBody;
    bodies[DevSwitch::fxDump] = fxDumpSwitchBody;
    bodies[DevSwitch::exportEffects] = exportEffectsSwitchBody;
    bodies[DevSwitch::dump] = dumpSwitchBody;
    bodies[DevSwitch::musicFile] = musicFileSwitchBody;
    bodies[DevSwitch::screenTest] = screenTestSwitchBody;
    bodies[DevSwitch::k20Probe] = k20ProbeSwitchBody;
    bodies[DevSwitch::calibSelftest] = calibSelftestSwitchBody;
    bodies[DevSwitch::mouseSelftest] = mouseSelftestSwitchBody;
    bodies[DevSwitch::wootingSelftest] = wootingSelftestSwitchBody;
    bodies[DevSwitch::trendSelftest] = trendSelftestSwitchBody;
    bodies[DevSwitch::k98Selftest] = k98SelftestSwitchBody;
    bodies[DevSwitch::mad60qSelftest] = mad60qSelftestSwitchBody;
    bodies[DevSwitch::preview] = previewSwitchBody;
    bodies[DevSwitch::reactivePreview] = reactivePreviewSwitchBody;
    bodies[DevSwitch::ambientPreview] = ambientPreviewSwitchBody;
    bodies[DevSwitch::exportGif] = exportGifSwitchBody;
    bodies[DevSwitch::gifPreview] = gifPreviewSwitchBody;
    bodies[DevSwitch::zoneshowSelftest] = zoneshowSelftestSwitchBody;
    // Without this probe "--gif-preview" could never match, whatever file it was given.
    bodies.clipLoads = clipLoads;
    return bodies;
}

}  // namespace ovik
