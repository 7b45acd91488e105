#pragma once

#include <optional>
#include <string>
#include <vector>

#include "presets/ovik_preset.h"

namespace ovik::PresetSync {

// Saved presets that carry the same zoned effect as `def` under `oldName`
// follow it to its new name. True when any preset changed.
bool customRenamed(std::vector<OvikPreset>& presets, const std::string& oldName,
                   const CustomDef& def);
// The stored zoned effect a custom preset should play: same name and content
// first, then any of the same content; none when nothing fits.
std::optional<std::string> resolveCustom(const OvikPreset& p, const std::vector<CustomDef>& defs);

}  // namespace ovik::PresetSync
