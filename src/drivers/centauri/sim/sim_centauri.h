#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimCentauriProfile {
    uint32_t vid = 0x3854;
    uint32_t pid = 0x0401;
    std::string product = "MelGeek Centauri80";
    int leds = 244;  // LEDs of a whole frame (keys and strips)
    bool answersStart = true;
};

// A Centauri 80 family keyboard on top of SimHid, decoding the CRC-framed
// reports from the protocol's tables on its own: the two start reports
// (answered), and 0x86 reports of up to 17 LEDs each. A frame counts as
// taken when the report holding its last LED arrives.
class SimCentauri final : public SimBoard {
  public:
    static std::vector<std::pair<std::string, SimCentauriProfile>> boards();

    SimCentauri(platform::SimHid& hid, SimCentauriProfile def);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // Keys and strips.
    size_t ledSlots() const override { return std::max(kFrameSlots, size_t(state_->def.leds)); }

    // Every LED's colour (keys and strips).
    std::vector<uint8_t> leds() const;
    int starts() const;  // start reports taken
    int badReports() const;

  private:
    struct State {
        SimCentauriProfile def;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> building;
        std::vector<uint8_t> shown;
        int frames = 0;
        int starts = 0;
        int bad = 0;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
