#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimMad60QProfile {
    uint32_t pid = 0x31D1;
    std::string product = "TITAN68";
    int type = 1;    // 4 and 5 give the LED count in bytes 49-50, the others in byte 4
    int count = 72;  // the LED count the information block gives
    // The LED index at each layout position, as the keyboard's position
    // table lists it (above 1023: no LED there). Empty: position i holds
    // LED i, for i below count.
    std::vector<uint16_t> positions{};
    int perKey = 1;  // layout positions per key in the key map's order
    // Where each key's first layout position is, for a layout that does not
    // run key by key; empty: position perKey * slot.
    std::vector<uint16_t> keyPosition{};
    uint8_t status = 0x55;  // status of frame packet answers
    // What the keyboard's own lighting shows on every LED until it is taken
    // over and again once sync is turned off.
    std::array<uint8_t, 3> onboard = {0x20, 0x40, 0x80};
};

// A MAD60Q-family keyboard on top of SimHid (vendor 28E9, page 0xFF87 usage
// 0x20, report 6), written from the family's packet, reply, information
// block and position table layouts. It checks every packet (length, report
// id, checksum, the zero byte 7, len at most 56, zeros after the data) and
// answers only the four commands it knows: 0x12 reads the information
// block, 0x21 the LED position table, 0x1D writes LED frame bytes and takes
// the lighting over, 0x1E turns sync off and gives the keyboard its own
// lighting back. Anything else counts as bad and gets no answer.
//
// As a SimBoard: slot k shows the LED at layout position perKey * k; a
// frame is the packet that ends the LED frame (the one the link always
// writes); handed back means sync was turned off after frames, both of the
// 0x1E packets (offsets 0 and 56) taken since the last frame bytes.
class SimMad60Q : public SimBoard {
  public:
    SimMad60Q(platform::SimHid& hid, SimMad60QProfile profile = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }
    // The LED frame bytes the link streamed, 3 per LED (highest LED + 1).
    std::vector<uint8_t> ledBytes() const;
    // What the LEDs show now: the streamed bytes while synced, else the
    // keyboard's own lighting.
    std::vector<uint8_t> shown() const;
    bool synced() const;
    int packets() const;     // 0x1D packets taken
    int badPackets() const;  // packets refused by the checks above
    void setStatus(uint8_t status);
    void setAnswering(bool on);

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // Synced, showing a dim grey of the program's, as a run left it whose
    // sync-off was cut.
    bool leaveTakenOver() override;

  private:
    struct State {
        SimMad60QProfile profile;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> info, table, leds;
        std::vector<uint16_t> positions;
        int frames = 0, packets = 0, bad = 0;
        bool synced = false, syncOff = false, answering = true;
        int offParts = 0;  // 1: the 0x1E packet at offset 0 taken, 2: at offset 56
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
