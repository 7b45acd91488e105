#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimFly75Profile {
    uint32_t vid = 0x39C6;
    uint32_t pid = 0x51DE;
    std::string protocol = "V1.00";
    uint8_t rows = 6;
    uint8_t cols = 17;
    uint8_t mask = 0x02;  // the LED mask of every key: one LED at its bottom
    bool answersLayout = true;
};

// A Fly75 keyboard on top of SimHid, decoding the sequence-numbered 64-byte
// requests from the protocol's tables on its own: device information, row
// layouts, and frame pages of 19 LEDs in its own LED order.
class SimFly75 final : public SimBoard {
  public:
    explicit SimFly75(platform::SimHid& hid, SimFly75Profile def = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    // Slot n is grid position n (row n / 17, column n % 17).
    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    int badReports() const;

  private:
    struct State {
        SimFly75Profile def;
        mutable std::mutex mu;  // guards every field below
        std::vector<int> order;
        std::vector<uint8_t> building;
        std::vector<uint8_t> shown;
        int frames = 0;
        int bad = 0;
        int expectPage = 1;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
