#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovik {

class SideSampler;
struct HiveZone;

// Optional interfaces of a driver's link, through which Board::calLink hands
// it the pieces that depend on the board and the user's settings. calLink
// looks for them on the link that makeLink returned, never on anything a
// wrapper holds, so a driver opts in by implementing them on its own class.

// A link that sends a side light bar with its frames (the K99 link).
class SideBarSink {
  public:
    virtual ~SideBarSink() = default;
    // The sampler that colours the bar from each frame sent, and the switch
    // that says, asked once per frame, whether the bar is to be sent at all.
    // Replaces whatever the link held.
    virtual void setSide(std::shared_ptr<const SideSampler> sampler, std::function<bool()> on) = 0;
};

// A link that drives light strips after its key LEDs (the Centauri 80 link).
class StripSink {
  public:
    virtual ~StripSink() = default;
    // The board's strip zones (never empty), its settings prefix and its key
    // LED count: the link keeps a new HiveStripRender made from them and
    // consults it when it builds its reports. Replaces whatever it held.
    virtual void setStrips(const std::vector<std::shared_ptr<const HiveZone>>& zones,
                           const std::string& prefix, int64_t keyLeds) = 0;
};

}  // namespace ovik
