#include "app/entry.h"

#include <algorithm>

#include "app/dump_switch.h"
#include "app/effects_export.h"
#include "app/eweadn_selftest.h"
#include "app/fx_dump.h"

namespace ovik {

namespace {

constexpr std::array<SwitchRow, kDevSwitchCount> kRows{{
    {DevSwitch::preview, "--preview", SwitchTest::presence, 0, false},
    {DevSwitch::f98Sims, "--f98-sims", SwitchTest::position, 1, false},
    {DevSwitch::k20Probe, "--k20-probe", SwitchTest::presence, 0, false},
    {DevSwitch::exportGif, "--export-gif", SwitchTest::position, 2, false},
    {DevSwitch::gifPreview, "--gif-preview", SwitchTest::position, 2, true},
    {DevSwitch::calibSelftest, "--calib-selftest", SwitchTest::presence, 0, false},
    {DevSwitch::mouseSelftest, "--mouse-selftest", SwitchTest::presence, 0, false},
    {DevSwitch::wootingSelftest, "--wooting-selftest", SwitchTest::presence, 0, false},
    // A position test that needs no value: the body reads an optional one.
    {DevSwitch::trendSelftest, "--trend-selftest", SwitchTest::position, 0, false},
    {DevSwitch::eweadnSelftest, "--eweadn-selftest", SwitchTest::presence, 0, false},
    {DevSwitch::k98Selftest, "--k98-selftest", SwitchTest::presence, 0, false},
    {DevSwitch::mad60qSelftest, "--mad60q-selftest", SwitchTest::presence, 0, false},
    {DevSwitch::zoneshowSelftest, "--zoneshow-selftest", SwitchTest::presence, 0, false},
    {DevSwitch::reactivePreview, "--reactive-preview", SwitchTest::position, 1, false},
    {DevSwitch::screenTest, "--screen-test", SwitchTest::presence, 0, false},
    {DevSwitch::fxDump, "--fx-dump", SwitchTest::position, 1, false},
    {DevSwitch::ambientPreview, "--ambient-preview", SwitchTest::position, 1, false},
    {DevSwitch::musicFile, "--music-file", SwitchTest::position, 1, false},
    {DevSwitch::exportEffects, "--export-effects", SwitchTest::position, 1, false},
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

std::optional<int> runDevSwitch(const std::vector<std::string>& args, const SwitchBodies& bodies) {
    const auto picked = pickSwitch(args, bodies);
    if (!picked) return std::nullopt;
    return bodies[*picked](args);
}

SwitchBodies builtInSwitchBodies() {
    SwitchBodies bodies;
    // Each developer switch registers its body here as it is built.
    bodies[DevSwitch::eweadnSelftest] = eweadnSelftestSwitchBody;
    bodies[DevSwitch::fxDump] = fxDumpSwitchBody;
    bodies[DevSwitch::exportEffects] = exportEffectsSwitchBody;
    bodies[DevSwitch::dump] = dumpSwitchBody;
    return bodies;
}

}  // namespace ovik
