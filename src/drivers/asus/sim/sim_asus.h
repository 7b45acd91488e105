#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// What a simulated ASUS keyboard looks like.
struct SimAsusProfile {
    enum class Kind {
        rog,   // wired ROG board: C0 81 reports on page FF00 / 1
        omni,  // the ROG Omni receiver: C0 81 as report 2, paired-device query as report 1
        tx75,  // the TX75: 74 on / off, C0 83 reports
    };
    Kind kind = Kind::rog;
    uint32_t pid = 0x1A83;
    std::string product = "ROG AZOTH";
    // The receiver's paired keyboard, and whether it answers the query.
    uint32_t paired = 0x1A83;
    bool answersQuery = true;
};

// An ASUS keyboard (or the Omni receiver) on top of SimHid. LED slot n shows
// the colour an entry for slot n carried; frames are runs of colour reports
// with rising first slots. Nothing is ever answered but the receiver's
// paired-device query (01 A0 -> 01 A0 .. pid-lo pid-hi at reply bytes 4, 5
// counted from A0).
class SimAsus final : public SimBoard {
  public:
    SimAsus(platform::SimHid& hid, SimAsusProfile profile);

    // The colour interface (the receiver's page FF00 one for the Omni).
    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }
    // The receiver's page FF02 query interface; null for keyboards.
    const std::shared_ptr<platform::SimDevice>& query() const { return query_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // The TX75 only: still in software mode, showing a frame's colours.
    bool leaveTakenOver() override;

    // The TX75 is in its software lighting mode.
    bool softwareMode() const;
    int modeSwitches(bool on) const;
    int queries() const;
    int colourReports() const;
    int strange() const;

  private:
    struct State {
        SimAsusProfile profile;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> leds = std::vector<uint8_t>(256 * 3, 0);
        int frames = 0, strange = 0, queries = 0, colours = 0, on = 0, off = 0;
        int lastFirst = -1;
        bool soft = false;
        void onColour(const platform::SimReport& r);
        void onQuery(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
    std::shared_ptr<platform::SimDevice> query_;
};

}  // namespace ovik::sim
