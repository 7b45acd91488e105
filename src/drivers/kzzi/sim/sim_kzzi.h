#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimKzziProfile {
    std::string product = "Kzzi-i98";
    size_t reportSize = 520;
    uint8_t build[2] = {0x10, 0x09};  // bytes 16 and 17 of the 0x82 answer
    uint8_t layout = 0x29;            // byte 11 of the 0x83 answer
};

// The KZZI i98 on top of SimHid, decoding feature report 6 from the
// protocol's tables on its own: the 0x82 and 0x83 queries (answered through
// the next feature read) and the 0x08 colour report of 126 LEDs.
class SimKzzi final : public SimBoard {
  public:
    SimKzzi(platform::SimHid& hid, SimKzziProfile def = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    int queries() const;
    int badReports() const;

  private:
    struct State {
        SimKzziProfile def;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> shown = std::vector<uint8_t>(378, 0);
        int frames = 0;
        int queries = 0;
        int bad = 0;
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
