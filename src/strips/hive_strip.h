#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "strips/hive_zone.h"

namespace ovik {

// The light strips of a keyboard's case (a light box and a light band), which
// its link drives as further LEDs after the keys. They are divided into zones,
// each with its own mode, colour, brightness, speed and switches, stored per
// board in the user defaults under
//   board prefix + "strip." + zone id + "." + field
// and two per-board switches under prefix + "strip.loop" (zones run as one
// loop) and prefix + "strip.keys" (key backlight on).
//
// Settings are cached for the life of the process on first read or write, so
// the renderer asks on every frame without touching the store. Every cache
// sits behind one lock, which is never held while another lock is taken.
// All members are static and callable from any thread.
class HiveStrip {
  public:
    HiveStrip() = delete;

    enum class Mode { follow, solid, breathe, rainbow, chase, music, off };
    static constexpr std::array<Mode, 7> allCases = {Mode::follow,  Mode::solid, Mode::breathe,
                                                     Mode::rainbow, Mode::chase, Mode::music,
                                                     Mode::off};
    // The stored form of a mode ("follow" ...) and back; the way back matches
    // exactly, case included, and gives nothing for any other text.
    static const char* raw(Mode m);
    static std::optional<Mode> mode(const std::string& raw);

    // One zone's settings.
    struct Cfg {
        Mode mode = Mode::follow;
        double r = 1, g = 1, b = 1;  // zone colour, 0..1 each
        double bright = 1;           // 0..1
        double speed = 1;            // animation speed factor, 0.25..3 as read
        bool reverse = false;        // run the animation the other way
        bool rainbow = false;        // running hues instead of the colour (chase, music)
        bool soft = false;           // smooth along each segment (follow)

        bool operator==(const Cfg&) const = default;
    };

    // The menu titles of the modes, in allCases order.
    static const std::array<std::string, 7>& modeTitles();
    static const std::string& modeTitle(Mode m);
    // The version from which the strip feature counts as new.
    static constexpr const char* newSince = "1.1.3";
    // Name of the notification posted when a zone or the key switch is
    // toggled from outside the strip card; its object is the board prefix.
    static constexpr const char* changed = "HiveStripChanged";

    // --- Zone files -----------------------------------------------------------
    struct Loaded {
        std::vector<std::shared_ptr<const HiveZone>> zones;
        int64_t maxLed = -1;          // highest LED number of the map rows and zones
        std::optional<int64_t> leds;  // the file's own LED count
    };
    // Reads the zone file name + ".json" afresh (nothing is cached) from the
    // resource folder;
    // loadFile reads the given file. A missing or malformed
    // file gives no zones, -1 and none. Malformed zones and segments are
    // skipped one by one.
    static Loaded load(const std::string& name);
    static Loaded loadFile(const std::filesystem::path& path);
    // How many LEDs the link must send: the largest of the base, the highest
    // LED + 1 and the file's count.
    static int64_t sendLeds(int64_t base, const std::string& name);
    static int64_t sendLeds(int64_t base, const Loaded& loaded);

    // --- Settings -------------------------------------------------------------
    // The zone key prefix: prefix + "strip." + id + ".".
    static std::string key(const std::string& prefix, const std::string& id);
    static Cfg cfg(const std::string& key);
    static Cfg cfg(const std::string& prefix, const std::string& id);
    // Stores a zone's settings (the cache at once, the user defaults after).
    // Posts nothing.
    static void set(const std::string& prefix, const std::string& id, const Cfg& cfg);

    struct Rgb {
        double r = 1, g = 1, b = 1;
        bool operator==(const Rgb&) const = default;
    };
    // "#RRGGBB" (any "#" at either end ignored, a signed hexadecimal number
    // in between) to 0..1 components; white when it does not read.
    static Rgb rgbOf(const std::string& text);
    // 0..1 components to "#RRGGBB".
    static std::string hexOf(double r, double g, double b);

    static bool loop(const std::string& prefix);
    static bool keysOn(const std::string& prefix);
    static void setLoop(const std::string& prefix, bool on);
    static void setKeysOn(const std::string& prefix, bool on);
    // Switches the key backlight over, posts `changed`, returns the new state.
    static bool toggleKeys(const std::string& prefix);
    // Turns a zone off, or back to the mode it had before it was turned off
    // (follow when there is none); posts `changed`; returns the new mode.
    static Mode toggleZone(const std::string& prefix, const std::string& id);

    // Modes whose colours keep changing without key input.
    static bool flows(Mode m);
    static bool animated(Mode m) { return flows(m); }

    // The board's overall strip brightness as the player sets it (in memory
    // only; 1 until set).
    static void setGlobal(const std::string& prefix, double bright);
    static double globalBright(const std::string& prefix);

    // --- Change notification --------------------------------------------------
    // Called with the board prefix on the thread that posts; observers that
    // touch controls move to the main thread themselves.
    using Observer = std::function<void(const std::string& prefix)>;
    // Observation lasts as long as the returned token is held.
    [[nodiscard]] static std::shared_ptr<const Observer> observe(Observer fn);
    static void post(const std::string& prefix);
};

}  // namespace ovik
