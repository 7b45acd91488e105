#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// What a simulated 0xDD keyboard looks like.
struct SimFlAlphaProfile {
    uint32_t vid = 0x19F5;
    uint32_t pid = 0xFB84;
    std::string product = "FL Alpha75 HE";
    size_t maxOutputReportSize = 64;
    // (frame slot, HID usage) of every key the keyboard has.
    std::vector<std::pair<int64_t, int64_t>> keys{};
    // LEDs the keyboard takes colours for (the wire frame is 3 bytes each).
    int leds = 128;
    // The keyboard's own LED order differs from the key map's slots: the
    // keys with a usage take each other's LED numbers in reverse. Its key
    // table (command 0x07) tells which LED belongs to which key. Without it
    // every key's LED is its slot.
    bool scrambled = true;
};

// A keyboard of the 0xDD family on top of SimHid: one interface with the
// keyboard collection 1:0 and 64-byte reports. It takes packets 55 cmd 00
// sum len off-lo off-hi 00 data and answers each with an input report
// AA cmd: 0x03 with firmware bytes, 0x07 with the requested bytes of its key
// table from byte 8, 0xDD after storing the data at its offset. Frames are
// the runs of 0xDD packets with rising offsets.
class SimFlAlpha final : public SimBoard {
  public:
    SimFlAlpha(platform::SimHid& hid, SimFlAlphaProfile profile);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;

    // The LED a key slot shows on; -1 when none.
    int ledOf(int64_t slot) const;
    // The 384-byte key table the keyboard reports.
    std::vector<uint8_t> keyTable() const;
    // The wire bytes the keyboard holds now (3 x leds).
    std::vector<uint8_t> wire() const;
    // Well-formed packets received per command byte.
    int packets(uint8_t cmd) const;
    // Packets that are not well formed (wrong size, start, checksum, range).
    int strange() const;

    // Stop acknowledging 0xDD packets (everything else is still answered).
    void setAcking(bool on);
    // Stop answering 0x03 and 0x07.
    void setAnsweringProbe(bool on);
    // The key table the keyboard reports instead of its own.
    void setKeyTable(std::vector<uint8_t> table);
    // After `n` more well-formed packets the keyboard is pulled out.
    void unplugAfter(int n);

  private:
    struct State {
        SimFlAlphaProfile profile;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> table, wire;
        std::vector<int> ledOfSlot;  // per slot 0..127, -1 for none
        int frames = 0, strange = 0;
        int lastOff = -1;
        std::vector<int> counts = std::vector<int>(256, 0);
        bool acking = true, answeringProbe = true;
        int unplugIn = -1;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
