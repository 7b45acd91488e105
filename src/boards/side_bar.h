#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boards/key_slot.h"
#include "platform/threads/clock.h"

namespace ovik {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// A keyboard's light bar or ring beside the keys: where its LEDs sit in the
// device's numbering and on the key map. A SideSampler colours it from the key
// frame. A bar is a value and never changes; tuned() makes a new one.
struct SideBar {
    uint8_t cmd = 0;        // report command byte; 0xDD marks the K99 V3 side-light firmware
    int64_t start = 0;      // first LED in the device's numbering
    int64_t count = 0;      // number of LEDs
    Rect rect;              // area on the key-map canvas
    bool vertical = false;  // LEDs run top to bottom when no points are given
    std::optional<std::vector<Point>> pts;  // explicit position of each LED
    int64_t avgFirst = 0;                   // first LEDs show the average of all keys
    std::set<int64_t> previewHide;

    // The command byte of the K99 V3 side-light firmware's bar.
    static constexpr uint8_t fwCmd = 0xDD;
    // "VersionNumber" of the wired K99 V3 that carries the side-light firmware.
    static constexpr uint32_t fwMarker = 0x4C28;

    // Global overrides and switches in the user defaults.
    static constexpr const char* ringShiftKey = "lights.side.ringShift";
    static constexpr const char* startKey = "lights.side.start";
    static constexpr const char* countKey = "lights.side.count";
    static constexpr const char* cmdKey = "lights.side.cmd";
    static constexpr const char* fwSeenKey = "lights.k99FwSeen";
    // Per board: prefix + field.
    static constexpr const char* fwField = "sideFw";
    static constexpr const char* followField = "sideFollow";

    // The K99 V3 firmware bar for a key list: a ring of 56 LEDs around the
    // upper rows down to the Caps Lock row, then a column of 6.
    static SideBar k99Fw(const KeySlots& keys);

    // Position of LED i on the key map.
    Point point(int64_t i) const;

    // This bar with the user's global start, count and command overrides.
    SideBar tuned() const;

    // The user's switch for a 0xDD bar of a board: never on before the
    // side-light firmware has been seen.
    static bool fw(const std::string& prefix);
    // The user's switch for any other bar of a board.
    static bool follow(const std::string& prefix);
    static void setFw(const std::string& prefix, bool on);
    static void setFollow(const std::string& prefix, bool on);
    // The switch that governs this bar: fw() for a 0xDD bar, else follow().
    bool active(const std::string& prefix) const;
    // The same answer for a board's frame path, which asks once per frame:
    // the user's switch is kept in memory and read again only after the
    // settings changed. Any thread.
    std::function<bool()> activeCheck(const std::string& prefix) const;

    // Whether the wired K99 V3 was last seen with the side-light firmware.
    // Looks at the attached devices at most once every 3 s (by `clock`), and
    // remembers the answer across runs. Any thread.
    static bool k99FwSeen(const platform::Clock& clock = platform::Clock::system());
    // The answer the last look left, without looking at the devices: what
    // the GUI thread reads (the board's player keeps it fresh). Any thread.
    static bool k99FwKept();
    // fw() from the kept answer, for the GUI thread.
    static bool fwKept(const std::string& prefix);
    // Tests: forget when the devices were last looked at.
    static void resetSeenForTesting();

    bool operator==(const SideBar&) const = default;
};

}  // namespace ovik
