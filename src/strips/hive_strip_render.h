#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "strips/hive_strip.h"
#include "strips/hive_zone.h"

namespace ovik {

// Colours a strip board's strip LEDs for one frame, zone by zone, from each
// zone's settings, and switches the key backlight off when the user asked.
// The board's link calls apply() on every frame it sends (after it has put the
// follow colours of nearby keys into the strip LEDs) and, while `animated()`,
// from its keeper thread between frames, so that moving strips keep moving
// while the keys stand still. All animation is a function of the time passed
// in, so the two callers' frames continue one another.
//
// Lock order: `lk` is taken first; HiveStrip's lock and the audio meter's are
// taken inside it, one at a time, never the other way round.
class HiveStripRender {
  public:
    using Zones = std::vector<std::shared_ptr<const HiveZone>>;
    static constexpr size_t kBands = 18;

    // Where music mode hears from: the process's audio meter, or a stand-in.
    struct Audio {
        std::function<void()> touch;                    // keep capture running
        std::function<double(std::span<double>)> peek;  // band levels in, overall level out
    };
    static Audio systemAudio();

    // The board's zones, its settings prefix and the number of key LEDs at the
    // start of the frame (0: the key-backlight switch does nothing).
    HiveStripRender(Zones zones, std::string prefix, int64_t keyLeds = 0,
                    Audio audio = systemAudio());

    const Zones zones;
    const std::string prefix;
    const std::vector<std::string> keys;  // per zone: prefix + "strip." + id + "."
    const int64_t keyLeds;

    // Writes the zones' LEDs of `frame` (3 bytes per LED, the link's LED
    // order) for the time `now` in seconds since 1970; LEDs outside the frame
    // are skipped, everything else stays as it was.
    void apply(std::span<uint8_t> frame, double now);

    // Whether the last frame (or the constructor) found a zone in a moving
    // mode. Read without the lock by the link's keeper: a stale answer only
    // adds or drops one keeper frame.
    bool animated() const { return animated_.load(std::memory_order_relaxed); }

    // A hue in turns to full-saturation red, green, blue (0..1).
    static std::array<double, 3> hue(double h);

  private:
    std::mutex lk_;                       // guards cfgs_, tmp_, bands_ for the whole of apply()
    std::vector<HiveStrip::Cfg> cfgs_;    // per zone: the settings the last frame used
    std::vector<double> tmp_;             // follow smoothing scratch, (longest segment + 1) x 3
    std::array<double, kBands> bands_{};  // music band levels
    std::atomic<bool> animated_{false};
    const Audio audio_;
};

}  // namespace ovik
