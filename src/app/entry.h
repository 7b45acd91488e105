#pragma once

#include <array>
#include <cstddef>
#include <functional>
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

// Runs the switch that matches and answers its exit status, or answers none
// when the normal start should go on.
[[nodiscard]] std::optional<int> runDevSwitch(const std::vector<std::string>& args,
                                              const SwitchBodies& bodies);

// The bodies built into this program.
SwitchBodies builtInSwitchBodies();

}  // namespace ovik
