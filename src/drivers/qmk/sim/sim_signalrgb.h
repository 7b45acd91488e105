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

// What a simulated QMK keyboard with real-time colour firmware looks like.
struct SimSignalRGBProfile {
    uint32_t vid = 0x342D;
    uint32_t pid = 0xE554;
    std::string product = "NUT108";
    // The answer to the version query (major, minor, patch); none: silence.
    std::optional<std::array<uint8_t, 3>> version = std::array<uint8_t, 3>{1, 0, 2};
    // The answer to the LED-count query; none: silence.
    std::optional<int> ledCount = 230;
    // The status byte of every colour reply (0xFD and up are errors).
    uint8_t colourStatus = 0x00;
};

// A QMK keyboard speaking the streaming protocol over its Raw HID interface
// (usage page 0xFF60, usage 0x61, 32-byte reports without report ids), on top
// of SimHid. It decodes every report by the protocol's table on its own:
// 0x22 and 0x27 are answered as told, 0x25 starts and 0x26 ends streaming,
// 0x24 sets the colours of up to nine LEDs and is answered with its status.
// Anything else counts as a bad report.
class SimSignalRGB final : public SimBoard {
  public:
    static constexpr size_t kLeds = 264;

    SimSignalRGB(platform::SimHid& hid, SimSignalRGBProfile profile);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    // Three bytes per LED as last told, LEDs 0 .. n-1.
    std::vector<uint8_t> leds(size_t n) const;
    bool streaming() const;
    int colourPackets() const;
    int enters() const;
    int leaves() const;
    int badReports() const;
    void setColourStatus(uint8_t status);
    // After `n` more colour packets the keyboard is pulled out.
    void unplugAfterPackets(int n);

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // The LEDs it says it has, its strip included.
    size_t ledSlots() const override;

  private:
    struct State {
        SimSignalRGBProfile profile;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> leds = std::vector<uint8_t>(3 * kLeds, 0);
        bool streaming = false;
        bool handedBack = false;
        int packets = 0, enters = 0, leaves = 0, bad = 0, frames = 0;
        int lastFirst = -1;
        double lastAt = -1e18;
        int unplugIn = -1;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> st_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
