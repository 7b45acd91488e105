#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "boards/onboard_lights.h"

namespace ovik {

namespace platform {
class Settings;
}

// The F98 Pro's own lighting: one of the firmware's modes with its colour (or
// multicolour), brightness, speed and direction. The keyboard keeps running
// it with nothing attached; the program stores the user's choice and writes
// it through the receiver.
struct F98Onboard {
    int mode = 12;  // 1..20, row + 1 of modes()
    uint8_t r = 255;
    uint8_t g = 0;
    uint8_t b = 0;
    bool colorful = true;
    int bright = 5;  // 1..6
    int speed = 4;   // 1..6
    int dir = 0;     // 0 normal, 1 reversed

    bool operator==(const F98Onboard&) const = default;

    struct Mode {
        std::string_view zh;
        std::string_view en;
    };
    struct Color {
        std::string_view name;
        uint8_t r, g, b;
    };
    static constexpr int modeCount = 20;
    static constexpr int levelMin = 1;
    static constexpr int levelMax = 6;

    static const std::array<Mode, modeCount>& modes();
    static const std::array<Color, 8>& colors();

    // The stored record in the process's settings (or the given store);
    // missing or unreadable keys give the defaults above.
    static F98Onboard saved();
    static F98Onboard read(const platform::Settings& s);
    // Stores all six keys.
    void save() const;
    void saveTo(platform::Settings& s) const;

    // The 19-byte body the receiver carries to the keyboard. Fields outside
    // what the keyboard understands are clamped (levels to 1..6, direction
    // to 0..1, everything else to one byte) rather than wrapped.
    std::vector<uint8_t> payload() const;
    // The mode's Chinese name, or "模式 N" for a number outside the table.
    std::string name() const;
};

// Keys of the stored copy.
namespace f98keys {
inline constexpr std::string_view mode = "lights.f98.ob.mode";
inline constexpr std::string_view rgb = "lights.f98.ob.rgb";
inline constexpr std::string_view colorful = "lights.f98.ob.colorful";
inline constexpr std::string_view bright = "lights.f98.ob.bright";
inline constexpr std::string_view speed = "lights.f98.ob.speed";
inline constexpr std::string_view dir = "lights.f98.ob.dir";
// Set once the stored lighting has been written at a launch.
inline constexpr std::string_view restored = "lights.f98.stopped";
// Set the keyboard's clock at launch (default on).
inline constexpr std::string_view autoTime = "f98.autoTime";
}  // namespace f98keys

// Whether the keyboard's clock is set at launch.
bool f98AutoSync(const platform::Settings& s);
void setF98AutoSync(platform::Settings& s, bool on);

// The record and the page's choice, field for field.
OnboardLights::Setting f98Setting(const F98Onboard& rec);
F98Onboard f98Record(const OnboardLights::Setting& s);

}  // namespace ovik
