#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimWootingProfile {
    uint32_t pid = 0x1300;
    std::string product = "Wooting 60HE";
    // Current firmware: page 0xFF55, feature report 1 (8 bytes), input
    // report 2, output reports 4 (255 bytes) and 5 (511 bytes). Legacy
    // firmware: page 0x1337 without report ids, one output report of
    // `legacyOut` bytes.
    bool v3 = true;
    size_t legacyOut = 256;
    bool outputs = true;  // v3: false leaves out both output reports
    uint8_t layout = 0;
};

// A Wooting keyboard on top of SimHid, written from the protocol's report
// layouts: it answers the version (01) and device configuration (13)
// features with input reports, enters (21) and leaves (20) SDK mode, and
// decodes the 0B colour body (126 RGB565 cells) from one large report or
// four small ones.
//
// As a SimBoard: slot n is cell n, each channel expanded from its 5 or 6
// bits (low bits 0); a frame is one complete colour body; handed back means
// SDK mode was left after frames.
class SimWooting : public SimBoard {
  public:
    SimWooting(platform::SimHid& hid, SimWootingProfile profile = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }
    bool sdk() const;
    int features(uint8_t cmd) const;
    void setAnswering(bool on);

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // Still in SDK mode, showing a frame's colours.
    bool leaveTakenOver() override;

  private:
    struct State {
        SimWootingProfile profile;
        mutable std::mutex mu;  // guards every field below
        bool sdk = false;
        bool answering = true;
        std::vector<uint16_t> cells = std::vector<uint16_t>(126, 0);
        std::vector<uint8_t> pending;  // small reports of a body in progress
        int frames = 0;
        int counts[256] = {};
        void onFeature(platform::SimDevice& dev, const platform::SimReport& r);
        void onOutput(const platform::SimReport& r);
        void takeBody(const uint8_t* body, size_t len);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
