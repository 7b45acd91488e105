#include "app/entry.h"

#include <algorithm>
#include <iostream>

#include "app/dump_switch.h"
#include "app/effects_export.h"
#include "app/eweadn_selftest.h"
#include "app/f98_sheet.h"
#include "app/fx_dump.h"
#include "app/zoneshow_selftest.h"
#include "k20/k20_probe.h"
#include "media/offline_audio.h"
#include "media/screen_test.h"

namespace ovik {

namespace {

constexpr std::array<SwitchRow, kDevSwitchCount> kRows{{
    {DevSwitch::preview, "--preview", SwitchTest::presence, 0, false},
    {DevSwitch::f98Sims, "--f98-sims", SwitchTest::position, 1, false, "输出图片路径"},
    {DevSwitch::k20Probe, "--k20-probe", SwitchTest::presence, 0, false},
    {DevSwitch::exportGif, "--export-gif", SwitchTest::position, 2, false, "效果名和输出 GIF 路径"},
    {DevSwitch::gifPreview, "--gif-preview", SwitchTest::position, 2, true,
     "GIF 文件和输出图片路径"},
    {DevSwitch::calibSelftest, "--calib-selftest", SwitchTest::presence, 0, false},
    {DevSwitch::mouseSelftest, "--mouse-selftest", SwitchTest::presence, 0, false},
    {DevSwitch::wootingSelftest, "--wooting-selftest", SwitchTest::presence, 0, false},
    // A position test that needs no value: the body reads an optional one.
    {DevSwitch::trendSelftest, "--trend-selftest", SwitchTest::position, 0, false},
    {DevSwitch::eweadnSelftest, "--eweadn-selftest", SwitchTest::presence, 0, false},
    {DevSwitch::k98Selftest, "--k98-selftest", SwitchTest::presence, 0, false},
    {DevSwitch::mad60qSelftest, "--mad60q-selftest", SwitchTest::presence, 0, false},
    {DevSwitch::zoneshowSelftest, "--zoneshow-selftest", SwitchTest::presence, 0, false},
    {DevSwitch::reactivePreview, "--reactive-preview", SwitchTest::position, 1, false,
     "输出图片路径"},
    {DevSwitch::screenTest, "--screen-test", SwitchTest::presence, 0, false},
    {DevSwitch::fxDump, "--fx-dump", SwitchTest::position, 1, false, "效果名"},
    {DevSwitch::ambientPreview, "--ambient-preview", SwitchTest::position, 1, false,
     "输出图片路径"},
    {DevSwitch::musicFile, "--music-file", SwitchTest::position, 1, false, "音频文件"},
    {DevSwitch::exportEffects, "--export-effects", SwitchTest::position, 1, false,
     "已存在的输出文件夹"},
    {DevSwitch::dump, "--dump", SwitchTest::presence, 0, false},
}};

// The table is indexed by the enum; keep the two in step.
constexpr bool rowsInEnumOrder() {
    for (size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<size_t>(kRows[i].id) != i) return false;
    }
    return true;
}
static_assert(rowsInEnumOrder());

// The switches the running application reads that take a value, in the
// order it tests them. Without its value such a switch still puts the
// process in snapshot mode, which then has nothing to do and never ends.
struct AfterLaunchRow {
    std::string_view name;
    std::string_view needs;
};
constexpr std::array<AfterLaunchRow, 4> kAfterLaunchRows{{
    {"--colorslots-snapshot", "输出图片路径"},
    {"--lights-snapshot", "输出图片路径"},
    {"--lights-collapse", "分组名"},
    {"--lights-click", "列表里的条目名"},
}};

}  // namespace

const std::array<SwitchRow, kDevSwitchCount>& devSwitchRows() {
    return kRows;
}

const SwitchRow& devSwitchRow(DevSwitch id) {
    return kRows[static_cast<size_t>(id)];
}

bool switchMatches(const SwitchRow& row, const std::vector<std::string>& args,
                   const ClipProbe& clipLoads) {
    auto first = std::find(args.begin(), args.end(), row.name);
    if (first == args.end()) return false;
    if (row.test == SwitchTest::presence) return true;
    const auto following = static_cast<size_t>(args.end() - first) - 1;
    if (following < row.values) return false;
    if (row.needsClip) return clipLoads && clipLoads(*(first + 1));
    return true;
}

std::optional<DevSwitch> pickSwitch(const std::vector<std::string>& args,
                                    const SwitchBodies& bodies) {
    for (const SwitchRow& row : kRows) {
        // A switch whose body this program does not have yet is not offered.
        if (!bodies[row.id]) continue;
        if (switchMatches(row, args, bodies.clipLoads)) return row.id;
    }
    return std::nullopt;
}

std::optional<std::string> missingValues(const std::vector<std::string>& args,
                                         const SwitchBodies& bodies) {
    if (pickSwitch(args, bodies)) return std::nullopt;
    for (const SwitchRow& row : kRows) {
        if (!bodies[row.id] || row.test != SwitchTest::position || row.values == 0) continue;
        const auto first = std::find(args.begin(), args.end(), row.name);
        if (first == args.end()) continue;
        if (static_cast<size_t>(args.end() - first) - 1 >= row.values) continue;
        return std::string(row.name) + " 需要参数: " + std::string(row.needs);
    }
    return std::nullopt;
}

std::optional<std::string> missingAfterLaunchValue(const std::vector<std::string>& args) {
    const AfterLaunchRow* lacking = nullptr;
    for (const AfterLaunchRow& row : kAfterLaunchRows) {
        const auto first = std::find(args.begin(), args.end(), row.name);
        if (first == args.end()) continue;
        // One that has its value runs, whatever else stands there.
        if (first + 1 != args.end()) return std::nullopt;
        if (lacking == nullptr) lacking = &row;
    }
    if (lacking == nullptr) return std::nullopt;
    return std::string(lacking->name) + " 需要参数: " + std::string(lacking->needs);
}

std::optional<int> runDevSwitch(const std::vector<std::string>& args, const SwitchBodies& bodies) {
    return runDevSwitch(args, bodies, std::cerr);
}

std::optional<int> runDevSwitch(const std::vector<std::string>& args, const SwitchBodies& bodies,
                                std::ostream& err) {
    const auto picked = pickSwitch(args, bodies);
    if (!picked) {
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
    return bodies[*picked](args);
}

bool displayAvailable(const std::vector<std::string>& args,
                      const std::function<const char*(const char*)>& env) {
    const auto set = [&env](const char* name) {
        const char* v = env(name);
        return v != nullptr && *v != '\0';
    };
    // Qt takes "-platform NAME" (or "--platform NAME") over the environment.
    std::string platform;
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "-platform" || args[i] == "--platform") {
            platform = args[i + 1];
            break;
        }
    }
    if (platform.empty() && set("QT_QPA_PLATFORM")) platform = env("QT_QPA_PLATFORM");
    // A list ("wayland;xcb") is tried in order; one entry that needs no
    // display server is enough. Options follow a colon ("offscreen:size=…").
    size_t start = 0;
    while (!platform.empty() && start <= platform.size()) {
        size_t end = platform.find(';', start);
        if (end == std::string::npos) end = platform.size();
        std::string name = platform.substr(start, end - start);
        name = name.substr(0, name.find(':'));
        if (!name.empty() && !name.starts_with("xcb") && !name.starts_with("wayland")) return true;
        start = end + 1;
    }
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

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
    bodies[DevSwitch::zoneshowSelftest] = zoneshowSelftestSwitchBody;
    return bodies;
}

}  // namespace ovik
