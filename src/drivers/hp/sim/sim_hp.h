#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// What a simulated wired HP GT06 looks like.
struct SimHpProfile {
    std::string product = "HP GT06";
    uint8_t caps = 0x1B;  // capability byte: bits 0, 1, 3 and 4
    uint16_t firmware = 0x1027;
    bool beads = true;      // answers the LED-table queries
    bool extraLeds = true;  // LEDs under the Calculator and Mute slots
    bool answers = true;    // answers reads at all
    // Stands in for the 2.4 GHz receiver (258A:02D7): reads come as
    // acknowledged sub-frames, colours as realtime reports.
    bool receiver = false;
    uint8_t dedicated = 1;  // the receiver's 82 0E answer
    bool ackSubFrames = true;
};

// The wired HP GT06 on top of SimHid, decoding report 9 from the protocol's
// tables on its own: the three identity reads, the LED-table queries, and
// the colour commands 08 01 (groups of keys), 08 02 (one colour) and 08 04
// (groups of LEDs in RGB565), assembled from their packets.
class SimHpGt06 final : public SimBoard {
  public:
    SimHpGt06(platform::SimHid& hid, SimHpProfile def = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;

    // The keyboard's LED table: the LEDs of each slot 0..106.
    static std::vector<std::vector<uint8_t>> beadTable(bool extraLeds);
    int commands(uint8_t parameter) const;  // 08 xx commands taken
    int badPackets() const;

  private:
    struct State {
        SimHpProfile def;
        mutable std::mutex mu;  // guards every field below
        std::vector<std::vector<uint8_t>> beads;
        std::vector<uint8_t> shown = std::vector<uint8_t>(107 * 3, 0);
        std::vector<uint8_t> pending;
        int frames = 0;
        int bad = 0;
        int cmd01 = 0, cmd02 = 0, cmd04 = 0;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
        void decode(uint8_t parameter, const std::vector<uint8_t>& data);
        std::optional<std::vector<uint8_t>> answerFor(const std::vector<uint8_t>& wired);
        void onReceiver(const std::vector<uint8_t>& p, std::vector<std::vector<uint8_t>>& out);
        std::vector<uint8_t> gathered;  // sub-frame data of the read being received
        int expect = 1;
        int sync = 0;
        std::vector<uint8_t> rt;  // realtime data of the frame being received
        int rt1 = 0, rt2 = 0, rt3 = 0;
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
