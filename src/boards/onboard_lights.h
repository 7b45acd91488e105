#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ovik {

// A keyboard's own lighting, as its family offers it on the board's page:
// one of the firmware's modes with its colour (or multicolour), brightness,
// speed and direction, which the keyboard shows by itself once playback
// stops. The family fills in its tables and its store; the page draws the
// card from them. Made once by the family and never changed, so any thread
// reads it.
struct OnboardLights {
    // The user's choice.
    struct Setting {
        int mode = 1;  // 1..modes.size(), row + 1 of modes
        uint8_t r = 0;
        uint8_t g = 0;
        uint8_t b = 0;
        bool colorful = true;
        int bright = 1;  // levelMin..levelMax
        int speed = 1;   // levelMin..levelMax
        int dir = 0;     // 0 normal, 1 reversed

        bool operator==(const Setting&) const = default;
    };
    struct Color {
        std::string name;
        uint8_t r, g, b;
    };

    std::vector<std::string> modes;  // the modes' names, in the firmware's order
    std::vector<Color> colors;       // the fixed colours beside "多彩"
    int levelMin = 1;
    int levelMax = 1;

    // The stored choice; missing keys give the family's defaults.
    std::function<Setting()> saved;
    // Stores a choice.
    std::function<void(const Setting&)> save;
    // Hands a choice to the keyboard off the calling thread and returns at
    // once; the keyboard being away is no failure: it keeps its own state.
    std::function<void(const Setting&)> send;
};

}  // namespace ovik
