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

// What a simulated Nuvoton-chip keyboard looks like.
struct SimNuvotonProfile {
    uint32_t vid = 0x05AC;
    uint32_t pid = 0x024F;
    std::string product = "Gaming Keyboard";
    // The model text it reports; none: the query goes unanswered.
    std::optional<std::string> model = std::string("NUVOTON,KB,1.02,2024,K217");
    bool acks = true;  // acknowledges every report
    uint32_t usagePage = 0xFF1B;
};

// A keyboard of the Nuvoton vendor lighting protocol on top of SimHid: one
// interface (usage page 0xFF1B, usage 0x91) taking 64-byte output reports
// with report id 1, decoded by the protocol's table on its own: the
// real-time switch, the colour blocks of bank 0 into its 132-LED buffer, the
// two black packets of bank 1 that end a frame, and the model query. Every
// report it takes is acknowledged (while `acks`); the query only with the
// model text, when it has one. Anything else counts as a bad report.
class SimNuvoton final : public SimBoard {
  public:
    static constexpr size_t kLeds = 132;

    SimNuvoton(platform::SimHid& hid, SimNuvotonProfile profile);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    // The LED buffer, 396 bytes.
    std::vector<uint8_t> leds() const;
    bool realTime() const;
    int blocks() const;  // colour blocks of bank 0 taken
    int queries() const;
    int badReports() const;
    void setAcks(bool on);
    void setModel(std::optional<std::string> model);
    // After `n` more colour blocks the keyboard is pulled out.
    void unplugAfterBlocks(int n);

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // In real-time mode showing a frame of ours, as a run whose hand-back
    // was cut short left it.
    bool leaveTakenOver() override;
    size_t ledSlots() const override { return kLeds; }

    // The model reply this keyboard sends for a text.
    static std::vector<uint8_t> modelReply(const std::string& text);

  private:
    struct State {
        SimNuvotonProfile profile;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> leds = std::vector<uint8_t>(3 * kLeds, 0);
        bool realTime = false;
        bool handedBack = false;
        int blocks = 0, queries = 0, bad = 0, frames = 0;
        int unplugIn = -1;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> st_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
