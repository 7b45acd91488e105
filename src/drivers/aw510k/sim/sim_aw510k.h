#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimAw510kProfile {
    uint32_t maxOutput = 64;
    uint32_t maxFeature = 64;
};

// An Alienware AW510K on top of SimHid: one vendor interface (FF00 / 1) that
// takes 64-byte reports without a report id. An update is init (output),
// ready (feature), commit (output), a count of keys (feature), then that
// many keys in 14-byte blocks, four to a numbered data packet (output); the
// keys take their colours when the last announced packet has come. Anything
// out of that order is counted as strange and changes nothing.
class SimAw510k final : public SimBoard {
  public:
    SimAw510k(platform::SimHid& hid, SimAw510kProfile profile = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;

    int strange() const;
    // Keys carried by the last complete update.
    int lastKeys() const;

  private:
    struct State {
        mutable std::mutex mu;  // guards every field below
        int step = 0;           // 0 idle, 1 after init, 2 after ready, 3 after commit, 4 data
        int announced = 0, seq = 0, got = 0;
        std::vector<uint8_t> staged = std::vector<uint8_t>(318, 0);
        std::vector<uint8_t> shown = std::vector<uint8_t>(318, 0);
        int frames = 0, strange = 0, lastKeys = 0;
        void onOutput(const platform::SimReport& r);
        void onFeature(const platform::SimReport& r);
        void reset();
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
