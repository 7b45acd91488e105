#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimRazerProfile {
    uint8_t tid = 0x1F;        // the transaction id it answers; others get status 0x05
    uint8_t storedEffect = 1;  // its stored effect, reported by the 0F 82 query
    uint8_t storedSize = 9;
    bool answerQuery = true;
};

// A Razer V3 Pro TKL on top of SimHid: interface 3 with 90-byte feature
// reports. Each checked request is answered by the next feature read: the
// request with status 0x02 (or 0x05 for a transaction id it does not use).
// Row reports stage colours on its 6 x 22 grid; the show-frame report shows
// them; a set effect of another effect shows that effect instead.
class SimRazer final : public SimBoard {
  public:
    SimRazer(platform::SimHid& hid, SimRazerProfile profile = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // Showing a frame of ours (effect 8), as a run whose hand-back was cut
    // short left it; its stored effect stays in its memory.
    bool leaveTakenOver() override;

    int effect() const;
    int strange() const;

  private:
    struct State {
        SimRazerProfile profile;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> staged = std::vector<uint8_t>(396, 0),
                             shown = std::vector<uint8_t>(396, 0);
        std::vector<uint8_t> reply;
        int effect = -1;  // the effect shown; -1: the stored one, untouched
        int frames = 0, strange = 0;
        bool restored = false;
        void onFeature(const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
