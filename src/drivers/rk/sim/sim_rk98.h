#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// A simulated RK98 keyboard on top of SimHid: one vendor interface whose
// feature report 0x0A takes a colour frame as seven 65-byte reports. It
// reassembles the 433-byte data block from the reports as they come, in
// order, and shows the block's 126 LEDs once the seventh report completes
// it; a report of any other shape, or one out of turn, counts as bad and
// drops the half-built frame.
class SimRK98 final : public SimBoard {
  public:
    struct Options {
        uint32_t pid = 0x00C1;
        std::string product = "RK98";
        // The size of feature report 0x0A its descriptor declares, report id
        // left out.
        size_t featureBytes = 64;
        // Some hosts show no descriptor: then only MaxFeatureReportSize.
        bool hideDescriptor = false;
        size_t maxFeatureReportSize = 65;
        uint32_t locationId = 0;
    };

    SimRK98(platform::SimHid& hid, Options options);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    // The colours the keyboard shows: 3 bytes per LED, 126 LEDs.
    std::vector<uint8_t> leds() const;
    // The last complete data block, all 433 bytes.
    std::vector<uint8_t> block() const;
    int badReports() const;
    // After `n` more well-formed reports the device is pulled out.
    void unplugAfter(int n);
    // After `n` more well-formed reports the next write ends with `result`.
    void failAfter(int n, platform::HidResult result);

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;

  private:
    struct State {
        mutable std::mutex mu;  // guards every field
        std::array<uint8_t, 433> building{};
        int next = 1;  // the report expected next
        std::array<uint8_t, 433> shown{};
        int frames = 0;
        int bad = 0;
        int unplugIn = -1;
        int failIn = -1;
        platform::HidResult failWith = platform::HidResult::ok;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
