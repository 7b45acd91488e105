#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "presets/ovik_preset.h"

namespace ovik {

class Lights;
class PresetUI;

// One board's side of the presets: its look captured as a preset, a preset
// put back onto it, and its presets pop-over. Main thread.
class PresetBinding {
  public:
    explicit PresetBinding(Lights& lights);
    PresetBinding(const PresetBinding&) = delete;
    PresetBinding& operator=(const PresetBinding&) = delete;
    ~PresetBinding();
    // --- Presets.
    // The kind under which `name` exists here ("reactive", "bar", "gif",
    // "custom"), or none; the empty kind tries reactive, bar and GIF.
    std::optional<std::string> presetResolve(const std::string& kind,
                                             const std::string& name) const;
    bool overlayKnown(const std::string& name) const;
    // The board's present look as a preset; none when nothing is remembered
    // or the remembered effect is gone.
    std::optional<OvikPreset> capturePreset(const std::string& name) const;
    OvikPreset::Overlay presetOverlay() const;
    // The option values of an effect on this board, keys without "lights.".
    std::map<std::string, std::string> presetOpts(const std::string& effect) const;
    // Puts a preset onto this board; none on success, else the user's message.
    std::optional<std::string> applyPreset(const OvikPreset& p);
    // Stores the zoned effect `name` as a new preset; its name, or none when
    // the effect is gone or the store refused the preset (full).
    std::optional<std::string> saveCustomAsPreset(const std::string& name);
    // The same, told on the main thread once settled: the preset's name
    // once the store's file holds it, none when it was refused or its write
    // failed.
    void saveCustomAsPreset(const std::string& name,
                            std::function<void(const std::optional<std::string>&)> told);
    // The presets pop-over of this board's page, made on first use with this
    // controller as its host and kept for the controller's life.
    PresetUI& presetUI();

  private:
    // The overlay's look and effect of a preset, on the player and stored.
    void applyOverlay(const OvikPreset::Overlay& ov);
    std::unique_ptr<PresetUI> presetUI_;
    Lights& lights_;
};

}  // namespace ovik
