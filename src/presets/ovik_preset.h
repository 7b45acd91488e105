#pragma once

#include <map>
#include <optional>
#include <string>

#include "presets/custom_def.h"

namespace ovik {

// One keyboard's saved look under a name: the base effect with its look, the
// key-press overlay with its look, their options, and the definition of a
// custom zoned effect when the base is one. A plain value: it holds what it
// is given; only the preset file reader brings numbers into range.
struct OvikPreset {
    struct MusicBg {
        bool on = false;
        std::string color = "#3D5AFE";
        double level = 0.3;
        double sat = 1.0;
        bool operator==(const MusicBg&) const = default;
    };
    struct Base {
        std::string kind = "reactive";  // "reactive", "bar", "gif", "custom" or ""
        std::string effect;
        double speed = 1.0;
        double brightness = 1.0;
        double saturation = 1.0;
        bool flipH = false;
        bool flipV = false;
        bool reverse = false;
        std::optional<std::string> color;
        std::optional<MusicBg> musicBg;
        std::map<std::string, std::string> opts;
        bool operator==(const Base&) const = default;
    };
    struct Overlay {
        std::optional<std::string> effect;
        double speed = 1.0;
        bool followBase = true;
        double brightness = 1.0;
        double saturation = 1.0;
        bool colorOn = false;
        std::string color = "#FF3CAC";
        bool keyRamp = false;
        double rise = 0.1;
        double fall = 0.6;
        bool exclusive = false;
        std::map<std::string, std::string> opts;
        bool operator==(const Overlay&) const = default;
    };

    std::string name;
    std::string created;
    Base base;
    Overlay overlay;
    std::optional<CustomDef> custom;

    bool operator==(const OvikPreset&) const = default;
};

}  // namespace ovik
