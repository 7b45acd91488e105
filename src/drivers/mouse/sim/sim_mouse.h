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

struct SimMouseProfile {
    uint32_t pid = 0x1A66;  // the cable; 0x1ACE the shared receiver (report id 3), 0x1A68 its own
    uint8_t rid = 0;
    bool online = true;  // the mouse behind the shared receiver is awake
    std::string model = "KERIS AP";
};

// The gaming mouse on top of SimHid, written from its command table: it
// answers the online (12 00 02) and model (12 12 01) queries and shows the
// colour of each direct-colour command (51 29 01 00 00 r g b).
//
// To the simulated-device mode it is a board of one slot: slot 0 holds the
// colour of its single LED, each colour command counts as a frame, and it is
// never handed back (the follower only stops writing; the mouse keeps its
// last colour).
class SimMouse final : public SimBoard {
  public:
    SimMouse(platform::SimHid& hid, SimMouseProfile profile = {});

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override { return colorWrites(); }
    bool handedBack() const override { return false; }

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }
    std::array<uint8_t, 3> color() const;
    int colorWrites() const;
    int bad() const;  // reports that are no whitelisted command
    void setOnline(bool on);

  private:
    struct State {
        SimMouseProfile profile;
        mutable std::mutex mu;  // guards every field below
        std::array<uint8_t, 3> color{};
        int writes = 0;
        int bad = 0;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
