#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimMad60QProfile {
    uint32_t pid = 0x31D1;
    std::string product = "TITAN68";
    int type = 1;           // 4 and 5 give the LED count in bytes 49-50
    int count = 72;         // LEDs, one per layout position (position i is LED i)
    int perKey = 1;         // LEDs per key in the key map's order: slot k shows LED perKey * k
    uint8_t status = 0x55;  // status of frame packet answers
};

// A MAD60Q-family keyboard on top of SimHid, written from the family's
// packet and reply tables: it answers the information block (0x12) and the
// LED position table (0x21), keeps the LED frame bytes of 0x1D packets and
// turns sync off on 0x1E.
//
// As a SimBoard: slot k shows LED perKey * k; a frame is a 0x1D packet at
// offset 0; handed back means sync was turned off after frames.
class SimMad60Q : public SimBoard {
  public:
    SimMad60Q(platform::SimHid& hid, SimMad60QProfile profile = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }
    std::vector<uint8_t> ledBytes() const;
    int packets() const;  // 0x1D packets taken
    void setStatus(uint8_t status);
    void setAnswering(bool on);

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;

  private:
    struct State {
        SimMad60QProfile profile;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> info, table, leds;
        int frames = 0, packets = 0;
        bool syncOff = false, answering = true;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
