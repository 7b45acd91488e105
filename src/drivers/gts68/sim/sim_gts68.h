#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimGts68Profile {
    uint32_t pid = 0xAB17;
    std::string product = "GTS68";
    bool echo = true;
};

// A GTS68 on top of SimHid: page FF60 / 61, 32-byte reports. It echoes every
// request; 6A enters external control, 6B leaves it, 5F packets (first LED
// big-endian, count, then hue, saturation, value per LED) set LED colours,
// which it shows only under external control.
class SimGts68 final : public SimBoard {
  public:
    SimGts68(platform::SimHid& hid, SimGts68Profile profile);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    // The LEDs' HSV turned back into red, green and blue.
    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // Still under external control, showing a frame's colours.
    bool leaveTakenOver() override;

    bool external() const;
    std::array<uint8_t, 3> hsvAt(size_t led) const;
    int packets() const;
    int strange() const;
    void setEcho(bool on);

  private:
    struct State {
        SimGts68Profile profile;
        mutable std::mutex mu;  // guards every field below
        std::vector<std::array<uint8_t, 3>> hsv = std::vector<std::array<uint8_t, 3>>(140);
        bool external = false, everExternal = false;
        int frames = 0, packets = 0, strange = 0, lastFirst = -1;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
