#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "presets/preset_codec.h"

namespace ovik {

class PresetStore;
class CustomFxStore;

// Presets moved between computers as ".ovikfx" files: export writes the
// chosen presets with the light shows their zoned effects run; import reads
// several files, installs their zoned effects and shows and adds their
// presets to the store in one write. The panels belong to the caller, which
// passes what the user chose. Main thread.
namespace PresetTransfer {

struct Message {
    std::string text;
    bool warning = false;  // shown in orange
};

// The proposed file name: "/" made "-", plus ".ovikfx".
std::string proposedName(const std::string& base);

// Where the file goes: the proposed name in, a path out, none on cancel.
using ChoosePath = std::function<std::optional<std::filesystem::path>(const std::string& proposed)>;

// Writes the presets where the chooser says. None when the user cancelled
// (nothing written, nothing shown); otherwise the line to show.
std::optional<Message> exportPresets(const std::vector<OvikPreset>& presets,
                                     const std::string& file, const ChoosePath& choose);
// Every stored preset under "Ovik 灯效组合"; an empty store asks for no place.
std::optional<Message> exportAll(const PresetStore& store, const ChoosePath& choose);

struct Host {
    PresetCodec::ResolveBase presetResolve;
    PresetCodec::EffectKnown overlayKnown;
    std::function<void()> lsChanged;
    std::function<void()> cfxChanged;
};

// Imports the chosen files (none: the user cancelled; nothing happens).
std::optional<Message> importFiles(const std::optional<std::vector<std::filesystem::path>>& files,
                                   PresetStore& presets, CustomFxStore& custom, const Host& host);

}  // namespace PresetTransfer

}  // namespace ovik
