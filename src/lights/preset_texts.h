#pragma once

#include <string>

#include "presets/ovik_preset.h"

namespace ovik {

// The words the presets pop-over shows of a preset and of an import. Pure.
namespace PresetTexts {

// The one-line summary of a preset: its base effect (family and palette when
// it belongs to one, "分区 · " and the name for a zoned one) and its overlay.
std::string layerText(const OvikPreset& p);
// An import's outcome as the message line shows it: a long list of skipped
// presets or notes is named in part and counted.
std::string shortImportText(const std::string& text);

}  // namespace PresetTexts

}  // namespace ovik
