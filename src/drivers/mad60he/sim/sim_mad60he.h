#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "platform/threads/clock.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimMad60HeProfile {
    uint32_t pid = 0x1054;
    std::string product = "MAD 60 HE";
    int rows = 5;  // LED matrix
    int cols = 14;
    std::array<uint8_t, 7> effect = {0x05, 0x03, 0x20, 0x00, 0x00, 0x00, 0x00};
    uint32_t maxOutput = 32;
    // Each write takes this long on `clock` before it is answered, as through
    // a slow hub (tests).
    platform::FakeClock* clock = nullptr;
    double writeDelay = 0;
};

// A MAD 60 HE (or ATK RS7) on top of SimHid: 32-byte output reports on the
// vendor interface FF60 / 0x61, each answered by a 32-byte input report:
// 01 00 the version, 08 41 the current effect (7 bytes), 07 41 sets it,
// 08 45 row col 08 reads 8 LEDs of its per-key table, 07 42 row col 08
// writes them. The table shows on the keys while the effect is number 1
// (custom); the LED of frame slot s sits at row s / cols, column s % cols.
class SimMad60He final : public SimBoard {
  public:
    SimMad60He(platform::SimHid& hid, SimMad60HeProfile profile = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    // Complete sweeps of per-key writes (the last row's second half).
    int frames() const override;
    // Its own effect and its own per-key table again, after frames.
    bool handedBack() const override;
    // In the custom effect a link switches it to, with a table of the
    // link's colours, as a write-back cut short leaves it.
    bool leaveTakenOver() override;

    std::vector<uint8_t> effect() const;
    // The user picks another effect on the keyboard.
    void setEffect(std::vector<uint8_t> e);
    // The per-key table: 16 LEDs per row, 3 bytes each.
    std::vector<uint8_t> table() const;
    std::vector<uint8_t> ownTable() const;
    // Answers: off for every command, or off for the effect query or the
    // per-key reads, or an effect reply with byte 2 = 40.
    void setAnswers(bool on);
    void setEffectAnswers(bool on);
    void setReadAnswers(bool on);
    void setBadEffectReply(bool on);
    void setWriteEchoes(bool on);
    int strange() const;

  private:
    struct State {
        mutable std::mutex mu;  // guards every field below
        SimMad60HeProfile profile;
        std::vector<uint8_t> effect, table, own;
        int frames = 0, strange = 0;
        bool answers = true, effectAnswers = true, readAnswers = true, badEffect = false,
             writeEchoes = true;
        void onOutput(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
