#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimCherry20Profile {
    // How the keyboard answers a 0x12 packet.
    enum class Answers {
        echo,        // command, length and offset of the packet, status 0
        noOffset,    // offset bytes that never match the packet's
        offsetZero,  // always offset 0: only the first packet is answered right
        short63,     // as echo, but 63 bytes without the report id
        none,        // never
    };
    Answers answers = Answers::echo;
    uint32_t maxOutput = 64;
};

// A Cherry MX Board 2.0S on top of SimHid: the lighting interface FF1C /
// 0x92 takes output report 4, 64 bytes: 04, a 16-bit sum of bytes 3..63,
// 0x12, a length, a 16-bit offset, 0, then the frame bytes. The packet that
// ends at byte 384 completes a frame. Nothing else is a command it knows.
class SimCherry20 final : public SimBoard {
  public:
    SimCherry20(platform::SimHid& hid, SimCherry20Profile profile = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;

    // Packets with a bad sum, length, offset or command.
    int strange() const;
    void setAnswers(SimCherry20Profile::Answers a);

  private:
    struct State {
        mutable std::mutex mu;  // guards every field below
        SimCherry20Profile profile;
        std::vector<uint8_t> staged = std::vector<uint8_t>(384, 0);
        std::vector<uint8_t> shown = std::vector<uint8_t>(384, 0);
        int frames = 0, strange = 0;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
