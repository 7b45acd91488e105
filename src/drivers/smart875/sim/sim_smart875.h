#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// What a simulated SMART875 VIA board looks like.
struct SimSmart875Profile {
    uint32_t pid = 0x6390;
    std::string product = "SMART875";
    // Its own lighting at plug-in.
    uint8_t effect = 6, bright = 180, speed = 2, h = 40, s = 220;
    bool answerVersion = true;
    bool answerSpeed = true;
    bool answerLighting = true;
};

// A SMART875 on top of SimHid: the VIA raw HID interface (page FF60 / 61,
// 32-byte reports). It answers 01 with the protocol version and 08 03 x
// reads with the request followed by the value(s); 07 03 x writes set its
// working effect, brightness or hue and saturation.
class SimSmart875 final : public SimBoard {
  public:
    SimSmart875(platform::SimHid& hid, SimSmart875Profile profile);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    // Every slot shows the board's one colour while it is on Solid.
    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // On Solid in a dim grey of the program's: its own effect, colour and
    // brightness lost.
    bool leaveTakenOver() override;

    uint8_t effect() const;
    uint8_t bright() const;
    uint8_t hue() const;
    uint8_t sat() const;
    int writes(uint8_t what) const;
    int strange() const;

  private:
    struct State {
        SimSmart875Profile profile;
        mutable std::mutex mu;  // guards every field below
        uint8_t effect, bright, speed, h, s;
        int frames = 0, strange = 0;
        int writes[8] = {};
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
