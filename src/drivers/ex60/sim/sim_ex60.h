#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimEx60Profile {
    std::string product = "EX60";
    size_t reportSize = 32;
    uint8_t effect = 3;  // the keyboard's own effect before any program
    std::string serial{};  // its USB serial number; none when empty
    // Its 130 custom colours before any program; empty: a ramp of its own.
    std::vector<uint8_t> colours{};
};

// An EX60 on top of SimHid, written from its command table: it answers the
// version (01) and hardware (F6) queries and colour reads (5E), takes
// custom colours (5F, hue, saturation and value per LED) and switches to its
// custom effect (6A) and back (6B). Its 130 custom colours start as a hue
// ramp of its own.
//
// As a SimBoard: slot n is LED n, showing its custom colour while the custom
// effect runs; a frame is a colour write from LED 0 while in the custom
// effect; handed back means its own effect and custom colours are back.
class SimEx60 : public SimBoard {
  public:
    static constexpr int leds = 130;
    static constexpr uint8_t customEffect = 0xFE;

    SimEx60(platform::SimHid& hid, SimEx60Profile profile = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }
    uint8_t effect() const;
    std::vector<uint8_t> colours() const;
    std::vector<uint8_t> initialColours() const;
    int reads() const;  // 5E reads answered
    void setAnswering(bool on);

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    size_t ledSlots() const override { return std::max(kFrameSlots, size_t(leds)); }
    int frames() const override;
    bool handedBack() const override;
    // In its custom effect, every custom colour one the program wrote.
    bool leaveTakenOver() override;

  private:
    struct State {
        SimEx60Profile profile;
        mutable std::mutex mu;  // guards every field below
        uint8_t effect = 0;
        uint8_t previous = 0;
        std::vector<uint8_t> colours, colours0;
        int frames = 0;
        int reads = 0;
        bool answering = true;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
