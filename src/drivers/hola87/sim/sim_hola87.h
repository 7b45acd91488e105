#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimHola87Profile {
    uint32_t pid = 0xA021;
    uint32_t usagePage = 0xFF02;
};

// A HOLA87 on top of SimHid: a vendor-page interface with 64-byte output
// reports AA 55 CC 33 cmd. 0x09 takes it over; parts 0xF0..0xF5 carry 18
// LEDs each, and the sixth part completes a frame. It answers nothing.
class SimHola87 final : public SimBoard {
  public:
    SimHola87(platform::SimHid& hid, SimHola87Profile profile = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;

    int takeOvers() const;
    int strange() const;

  private:
    struct State {
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> leds = std::vector<uint8_t>(324, 0);
        int frames = 0, takeOvers = 0, strange = 0;
        void onReport(const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
