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

// What a simulated Sonix wired keyboard looks like.
struct SimSonixProfile {
    uint32_t vid = 0x0C45;
    uint32_t pid = 0x800A;
    std::string product = "AULA-F98Pro V3";
    uint32_t usagePage = 0xFF13;
    // Says "ready" in status byte 4 instead of byte 3.
    bool readyAt4 = false;
    // Status reads after a start command that still say "not ready".
    int readyAfter = 0;
};

// A Sonix wired keyboard on top of SimHid. It follows the upload on its own
// (start command, table packets, empty packet, commit), answers the status
// reads, and on a commit it did not drop shows the table's colours, so a test
// can read back what the keys show and compare it with the rendered frame.
//
// As a SimBoard: a record's LED number is the frame slot it came from, and
// the hand-back is the link closing the interface (nothing is written).
class SimSonix : public SimBoard {
  public:
    using Rgb = std::array<uint8_t, 3>;

    SimSonix(platform::SimHid& hid, SimSonixProfile def);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    // 3 bytes per LED number 0 to 127, as the keys show them now.
    std::vector<uint8_t> shown() const;
    // Commits that were shown, and commits dropped.
    int frames() const override;
    int drops() const;
    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    bool handedBack() const override;
    // Packets that did not fit the upload (unknown command, out of order).
    int protocolErrors() const;
    // The LED 4 colour carried by the last guarded command packet.
    std::optional<Rgb> guardColour() const;
    // Drop the next `n` commits (status byte 3 = FF); -1 drops every one.
    void dropCommits(int n);
    // Never say ready after a start command.
    void setNeverReady(bool on);
    // After `n` more feature writes the keyboard is pulled out.
    void unplugAfter(int n);

  private:
    struct State {
        SimSonixProfile def;
        mutable std::mutex mu;  // guards every field below
        enum class Phase { idle, table, empty, commit } phase = Phase::idle;
        int tableIdx = 0;
        std::array<uint8_t, 512> pending{};
        std::vector<uint8_t> leds = std::vector<uint8_t>(128 * 3, 0);
        std::array<uint8_t, 64> status{};
        int notReadyLeft = 0;
        bool neverReady = false;
        int dropLeft = 0;
        int frames = 0;
        int drops = 0;
        int errors = 0;
        std::optional<Rgb> guard;
        int unplugIn = -1;
        // True when the device is to be pulled out now.
        bool onFeature(const platform::SimReport& r);
        void take(const std::vector<uint8_t>& b);  // mu held
        std::vector<uint8_t> statusRead();
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
