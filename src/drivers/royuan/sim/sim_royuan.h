#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimRoyuanProfile {
    uint32_t vid = 0x3151;
    uint32_t pid = 0x4010;
    uint32_t page = 0xFFFF;
    uint32_t usage = 2;
    // The keyboard's own setting: mode, speed, brightness and the rest.
    std::vector<uint8_t> own = {0x87, 0x03, 0x02, 0x04, 0x01, 0x00, 0x00, 0x00};
    bool answersRead = true;
};

// A Royuan single-colour keyboard on top of SimHid, decoding the 64-byte
// feature packets from the protocol's table on its own: the read of its own
// setting (answered through the next feature read), the switch to
// whole-board direct colour, colours, and the restore of its setting.
class SimRoyuan final : public SimBoard {
  public:
    explicit SimRoyuan(platform::SimHid& hid, SimRoyuanProfile def = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    // The whole board shows one colour: slot 0 carries it.
    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    // Its own setting written back after the direct colour.
    bool handedBack() const override;
    // In direct colour with a colour of the program's, its own setting
    // overwritten by the switch.
    bool leaveTakenOver() override;
    bool direct() const;
    std::vector<uint8_t> setting() const;  // bytes 1..7 of the own setting now
    int badPackets() const;

  private:
    struct State {
        SimRoyuanProfile def;
        mutable std::mutex mu;  // guards every field below
        bool direct = false;
        bool handed = false;
        std::vector<uint8_t> colour = std::vector<uint8_t>(3, 0);
        std::vector<uint8_t> setting;
        int frames = 0;
        int bad = 0;
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
