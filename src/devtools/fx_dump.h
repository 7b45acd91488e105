#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "boards/key_slot.h"
#include "effects/reactive_effect.h"

namespace ovik {

// `--fx-dump NAME`: prints the colours one ambient look gives every key at a
// few moments, one line of "r g b" triples per moment; with "FX_XY=1" a line
// of key centres first. Only looks of the ambient catalogue can be dumped.

// The environment the dump reads.
struct FxDumpEnv {
    std::optional<std::string> snapMap = std::nullopt;    // "SNAP_MAP": a shipped key map's name
    std::optional<std::string> snapBoard = std::nullopt;  // "SNAP_BOARD"
    std::optional<std::string> n = std::nullopt;          // "FX_N": number of moments
    std::optional<std::string> t0 = std::nullopt;         // "FX_T0": first moment, seconds
    std::optional<std::string> step = std::nullopt;       // "FX_STEP": seconds between moments
    std::optional<std::string> xy = std::nullopt;         // "FX_XY"

    static FxDumpEnv fromProcess();
};

// The moments to render: FX_T0 + FX_STEP * i for i below FX_N when FX_N is
// an integer (none when it is 0 or negative), else the default five.
std::vector<double> fxDumpMoments(const FxDumpEnv& env);

// The keys to render on: the named shipped map; else, for "SNAP_BOARD=mad60q",
// the MAD60Q's calibrated keys (its "mad60q_map" found through `finder`,
// rewritten by the calibration of board "mad60q"); else the K99 map. A map
// name that is not a plain file name (path separators, "..") is not looked
// up.
KeySlots fxDumpKeys(const FxDumpEnv& env, const KeyMap::Finder& finder = KeyMap::find);

// A coordinate in its shortest exact decimal form, always with a fraction
// or exponent ("12.5", "300.0").
std::string shortestDecimal(double v);

// The dump itself; answers the exit status: 1 with "没有这个效果: " + name
// when the ambient list has no look of that name, else 0.
int fxDump(const std::string& name, std::span<const ReactiveEffect> ambient, const KeySlots& keys,
           const std::vector<double>& moments, bool centres, std::ostream& out);

// The switch's body in the program.
int fxDumpSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
