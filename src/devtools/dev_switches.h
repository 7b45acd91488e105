#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovik {

// The developer switches the process entry knows, in the order they are
// tested. The first one that matches runs instead of the tray application.
enum class DevSwitch {
    preview,
    f98Sims,
    k20Probe,
    exportGif,
    gifPreview,
    calibSelftest,
    mouseSelftest,
    wootingSelftest,
    trendSelftest,
    eweadnSelftest,
    k98Selftest,
    mad60qSelftest,
    zoneshowSelftest,
    reactivePreview,
    screenTest,
    fxDump,
    ambientPreview,
    musicFile,
    exportEffects,
    dump,
};

inline constexpr size_t kDevSwitchCount = static_cast<size_t>(DevSwitch::dump) + 1;

// How a switch is recognised on the command line.
enum class SwitchTest {
    // Some argument equals the switch.
    presence,
    // Some argument equals the switch and at least `values` arguments follow
    // its first occurrence.
    position,
};

struct SwitchRow {
    DevSwitch id;
    std::string_view name;
    SwitchTest test;
    // Arguments that must follow the first occurrence (position test only).
    size_t values;
    // The first value must load as a GIF clip.
    bool needsClip;
    // What the values are, for the line printed when they are missing.
    std::string_view needs = {};
    // What the switch does, for the list of switches.
    std::string_view what = {};
};

// The switch table, in test order.
const std::array<SwitchRow, kDevSwitchCount>& devSwitchRows();
const SwitchRow& devSwitchRow(DevSwitch id);

// A switch's body: gets the whole argument list (program path first) and
// answers the process's exit status. Bodies that need an event loop run one
// themselves and answer when it ends.
using SwitchBody = std::function<int(const std::vector<std::string>& args)>;

// Answers whether a file loads as a GIF clip.
using ClipProbe = std::function<bool(const std::string& path)>;

// What the dispatch can run. A switch without a body is treated as if it were
// not on the command line, so the dispatch goes on with the next one.
struct SwitchBodies {
    std::array<SwitchBody, kDevSwitchCount> body;
    // Without a probe no file counts as a clip.
    ClipProbe clipLoads;

    SwitchBody& operator[](DevSwitch id) { return body[static_cast<size_t>(id)]; }
    const SwitchBody& operator[](DevSwitch id) const { return body[static_cast<size_t>(id)]; }
};

// Does this row match the argument list (ignoring whether a body exists)?
[[nodiscard]] bool switchMatches(const SwitchRow& row, const std::vector<std::string>& args,
                                 const ClipProbe& clipLoads);

// The switch that runs for these arguments, or none for the normal start.
[[nodiscard]] std::optional<DevSwitch> pickSwitch(const std::vector<std::string>& args,
                                                  const SwitchBodies& bodies);

// When no switch matches but a switch of this program stands on the command
// line without the values it needs: the line that says what it needs.
[[nodiscard]] std::optional<std::string> missingValues(const std::vector<std::string>& args,
                                                       const SwitchBodies& bodies);

// The same for the switches the running application reads (such as
// "--lights-snapshot"): one of them stands last, with no value after it, and
// none of them has its value.
[[nodiscard]] std::optional<std::string> missingAfterLaunchValue(
    const std::vector<std::string>& args);

// The exit status of a start whose switch lacks its values.
inline constexpr int kMissingValueStatus = 2;
// The exit status after "--help" or an unknown switch: the list of switches
// was printed instead of running anything.
inline constexpr int kUsageStatus = 2;

// The program's version, from the build.
std::string_view programVersion();

// Every switch this program takes, one line each: the developer switches in
// the order they are tested, those the running application reads, and
// "--help" and "--version".
std::string usageText();

// The first argument that looks like a switch of this program ("--" and a
// name) but is none, nor an option of one, nor one of Qt's own; none when
// every such argument is known. The values of a known switch are skipped.
[[nodiscard]] std::optional<std::string> unknownSwitch(const std::vector<std::string>& args);

// Runs the switch that matches and answers its exit status, or answers none
// when the normal start should go on. Nothing meant as a developer switch
// ever falls through to the tray application:
// - "--help" prints the list of switches to `out` and answers kUsageStatus;
//   "--version" prints the version to `out` and answers 0;
// - an unknown switch prints what was not understood and the list to `err`
//   and answers kUsageStatus;
// - a switch of the table this program has no body for, a "--gif-preview"
//   whose file is no clip, or a switch without its values (one of the table
//   or one read after launch) prints why to `err` and answers
//   kMissingValueStatus.
[[nodiscard]] std::optional<int> runDevSwitch(const std::vector<std::string>& args,
                                              const SwitchBodies& bodies);
[[nodiscard]] std::optional<int> runDevSwitch(const std::vector<std::string>& args,
                                              const SwitchBodies& bodies, std::ostream& err);
[[nodiscard]] std::optional<int> runDevSwitch(const std::vector<std::string>& args,
                                              const SwitchBodies& bodies, std::ostream& out,
                                              std::ostream& err);

// Whether a switch is about the devices attached to this computer (the
// battery readings, the speaker probe). Every other one runs against no
// device at all.
[[nodiscard]] bool devSwitchReadsDevices(DevSwitch id);

// Whether a run works on a copy of the user's settings, so that what it
// clicks and folds on the lights page is never saved: the list runs
// (--lights-click, --lights-collapse).
[[nodiscard]] bool runKeepsSettingsUnsaved(const std::vector<std::string>& args);

// Which HID service a run gets: the simulated keyboards of OVIK_SIM, an
// empty simulated service, or this computer's devices. Snapshot runs and
// developer switches that are not about this computer's devices get the
// empty one, so their pictures and self-tests never reach a real keyboard.
enum class HidChoice { simulated, empty, real };
[[nodiscard]] HidChoice chooseHid(bool simulated, bool snapshot, std::optional<DevSwitch> sw);

// The bodies built into this program.
SwitchBodies builtInSwitchBodies();

}  // namespace ovik
