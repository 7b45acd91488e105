#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// A simulated RK R98 on its cable (258A:0143) on top of SimHid: one vendor
// interface whose feature report 6 takes the identification request
// (82 01 00 01 00 06 00) or a colour report (08 00 00 01 00 7A 01, then
// 126 LEDs of green, red, blue). After a request the next read of report 6
// answers the identification record. It keeps what its LEDs show and counts
// every write that is neither, which a well-behaved host never sends.
class SimRkR98 : public SimBoard {
  public:
    struct Options {
        size_t featureSize = 520;  // MaxFeatureReportSize, report id included
        // The identification record it answers.
        std::array<uint8_t, 6> psd = {0x03, 0x00, 0x00, 0x00, 0x00, 0x53};
        bool replyWithId = true;  // the answer starts with the report id
        bool answers = true;      // false: a request gets no answer at all
        // The usage pair of the interface.
        uint32_t usagePage = 0xFF00;
        uint32_t usage = 1;
    };

    SimRkR98(platform::SimHid& hid, Options options);
    explicit SimRkR98(platform::SimHid& hid) : SimRkR98(hid, Options{}) {}

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    // Runs while a colour report is being taken, before it counts (a test
    // makes the write slow with it).
    void duringColourWrite(std::function<void()> fn);

    // R, G, B per LED as the keyboard shows them, 126 LEDs.
    std::vector<uint8_t> leds() const;
    int requests() const;
    int strangeWrites() const;

    // SimBoard: LED s shows slot s; the hand-back is closing the interface.
    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;

  private:
    struct State {
        Options options;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> leds = std::vector<uint8_t>(126 * 3, 0);
        int frames = 0;
        int requests = 0;
        int strange = 0;
        std::function<void()> during;
        void onFeature(platform::SimDevice& dev, const platform::SimReport& r);
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
