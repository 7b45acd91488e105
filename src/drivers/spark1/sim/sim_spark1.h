#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// What a simulated Aurora 65 NearLink edition looks like.
struct SimSpark1Profile {
    std::string product = "Aurora 65 SL";
    // The key values of its key matrix (HID usages, modifiers 0xE0..0xE7).
    std::vector<uint8_t> values{};
    int mode = 21;           // the effect mode; 21 is custom
    bool boot = false;       // in its firmware-update mode
    bool zeroFirst = false;  // replies carry a 0x00 in front of the 0x5C
    bool answerMatrix = true;
    bool answerColourRead = true;
    // Takes this long to acknowledge a colour write, on `clock` (tests).
    platform::FakeClock* clock = nullptr;
    double writeDelay = 0;
};

// The keyboard on top of SimHid: one interface on page 0xFFA0 / 1 with
// 64-byte reports. It checks each request (5C len cmd sum payload fill) and
// answers sync, information, main-light, key-matrix and key-colour reads
// from its own state; a colour write (01 then value r g b entries) changes
// its working colours and is acknowledged with command 0xAA. Every key
// starts on a custom colour of its own, which it keeps stored.
class SimSpark1 final : public SimBoard {
  public:
    SimSpark1(platform::SimHid& hid, SimSpark1Profile profile);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // Showing colours of the link's instead of its own, as a write-back cut
    // short leaves it (until it is plugged in again).
    bool leaveTakenOver() override;

    std::array<uint8_t, 3> colour(uint8_t value) const;
    std::array<uint8_t, 3> stored(uint8_t value) const;
    int writes() const;
    int requests(uint8_t cmd) const;
    int strange() const;

    void setMode(int mode);
    void setAckingWrites(bool on);

  private:
    struct State {
        SimSpark1Profile profile;
        mutable std::mutex mu;  // guards every field below
        std::map<uint8_t, std::array<uint8_t, 3>> stored, shown;
        std::map<uint8_t, int> requests;
        int writes = 0, strange = 0;
        bool ackWrites = true;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
