#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimIkbcProfile {
    uint8_t mode = 0xAA;     // its own effect; 0xAA shows the frames
    bool answerMode = true;  // answers the 0x0E query
    bool leadingZero = false;
    bool obeysSwitch = true;  // 07 and an effect number switches to that effect
    std::string serial{};     // its USB serial number; none when empty
};

// An ikbc 108S on top of SimHid: page FF02 / 2, product "ikbc USB", 64-byte
// reports AA 55 CC 33 cmd. Frame parts F0..F5 show only while its effect is
// 0xAA; 0x0E is answered with the effect at reply byte 14; 07 and an effect
// number (07 AA: the music effect) selects that effect.
class SimIkbc final : public SimBoard {
  public:
    SimIkbc(platform::SimHid& hid, SimIkbcProfile profile = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // In the music effect showing a frame of ours, as a run whose hand-back
    // was cut short left it; its own effect, when that was the music effect
    // too, becomes effect 0x01, which only a way back brings back.
    bool leaveTakenOver() override;

    uint8_t mode() const;
    // The user picks an effect on the keyboard itself.
    void setMode(uint8_t mode);
    int switches() const;  // 07 AA received
    // The effect number of every 07 received, in order.
    std::vector<uint8_t> effectWrites() const;
    int queries() const;
    int strange() const;

  private:
    struct State {
        SimIkbcProfile profile;
        uint8_t own = 0xAA;  // the effect it had before any program
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> leds = std::vector<uint8_t>(324, 0);
        int frames = 0, switches = 0, queries = 0, strange = 0;
        std::vector<uint8_t> effectWrites;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
