#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimZh980Profile {
    int notReadyFor = 0;  // start replies that show no ready mark before one does
    bool badEnd = false;  // end replies carry 0xFF
};

// A ZH980 on top of SimHid: 05AC:024F "ZUOHE980", page FF13, 64-byte feature
// reports. 04 20 opens a frame (the next read shows ready in byte 4), data
// reports carry (index, red, green, blue) entries, 04 02 shows the frame.
class SimZh980 final : public SimBoard {
  public:
    SimZh980(platform::SimHid& hid, SimZh980Profile profile = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    int strange() const;

  private:
    struct State {
        SimZh980Profile profile;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> staged = std::vector<uint8_t>(384, 0),
                             shown = std::vector<uint8_t>(384, 0);
        std::vector<uint8_t> reply;
        int frames = 0, strange = 0, notReadyLeft = 0;
        bool open = false;
        void onFeature(const platform::SimReport& r);
        std::vector<uint8_t> read();
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
