#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "strips/hive_strip.h"
#include "strips/hive_zone.h"

namespace ovik {

// What the light-strip settings card shows and stores, without the card: the
// values of each zone's controls, which rows each zone's mode shows, the
// value labels, and the writes through HiveStrip that every change makes.
// The card mirrors these values in its controls. Main thread.
class HiveStripCardModel {
  public:
    // The values of one zone's controls.
    struct ZoneControls {
        int modeIndex = 0;  // index into HiveStrip::allCases; below 0 means no selection
        double r = 1, g = 1, b = 1;
        double speed = 1;   // slider 0.25..3
        double bright = 1;  // slider 0..1
        bool reverse = false;
        bool rainbow = false;
        bool soft = false;
    };
    // The rows of a zone under its header, each shown or hidden.
    struct Rows {
        bool color = false, speed = false, reverse = false, rainbow = false, soft = false,
             bright = false;
        bool operator==(const Rows&) const = default;
    };
    // Which control of a zone changed.
    enum class Control { mode, color, speed, bright, reverse, rainbow, soft };

    HiveStripCardModel(std::string prefix, std::vector<std::shared_ptr<const HiveZone>> zones);

    const std::string& prefix() const { return prefix_; }
    size_t zoneCount() const { return zones_.size(); }
    const HiveZone& zone(size_t i) const { return *zones_[i]; }
    ZoneControls& controls(size_t i) { return controls_[i]; }
    const ZoneControls& controls(size_t i) const { return controls_[i]; }
    bool keysOn() const { return keysOn_; }
    bool loopOn() const { return loopOn_; }

    // Puts zone i's stored settings into its controls.
    void load(size_t i);

    // The mode the zone's pop-up shows (follow when nothing is selected).
    HiveStrip::Mode mode(size_t i) const;
    static Rows rowsFor(HiveStrip::Mode mode, bool rainbow);
    Rows rows(size_t i) const { return rowsFor(mode(i), controls_[i].rainbow); }

    // "1×", "1.5×", "0.25×"; "50%".
    static std::string speedText(double speed);
    static std::string brightText(double bright);
    // The nearest multiple of 0.05, halves away from 0.
    static double snap(double v);

    // A control of zone `tag` changed (its new value already in controls()):
    // a slider's value is snapped, and the zone's settings are stored. A tag
    // that is no zone's changes nothing; false then.
    bool changed(int tag, Control sender);
    // The two switches store their value and nothing else.
    void keysChanged(bool on);
    void loopChanged(bool on);

    // A change announced from elsewhere concerns this card when its object is
    // this card's prefix. Reloading takes the key switch and every zone
    // again; the loop switch stays as it is.
    bool concerns(const std::string& object) const { return object == prefix_; }
    void reloadExternal();

    // Texts of the card.
    static constexpr const char* kKeysTitle = "按键灯（轴灯）";
    static constexpr const char* kLoopTitle = "连成一圈";
    bool showsLoop() const { return zones_.size() >= 2; }
    std::string loopNote() const;
    static const std::array<std::string, 3>& notes();

  private:
    const std::string prefix_;
    const std::vector<std::shared_ptr<const HiveZone>> zones_;
    std::vector<ZoneControls> controls_;
    bool keysOn_ = true;
    bool loopOn_ = true;
};

}  // namespace ovik
