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

// What a simulated Eweadn keyboard looks like and how it answers.
struct SimEweadnProfile {
    uint32_t vid = 0x1CA6;
    uint32_t pid = 0x4405;
    std::string product = "META60";
    // Direct-drive models show their lighting collection as (0xFFB0, 1), the
    // colour-table boards as (0xFF80, 1).
    uint32_t usagePage = 0xFFB0;
    uint32_t usage = 1;
    // The settings record: lamp switch, mode, brightness, three more bytes.
    uint8_t lampSwitch = 3;
    uint8_t mode = 4;
    uint8_t bright = 100;
    std::array<uint8_t, 3> tail{0x00, 0x02, 0x01};
    // Decoration zones: area, rows, columns and the zone's own switch.
    struct Zone {
        uint8_t area, rows, cols, on;
    };
    std::vector<Zone> zones{};
    uint8_t dual = 0;       // lamp-layer value (02 0A)
    uint8_t spaceCode = 2;  // 02 0B: 0, 1, 2 = 1, 3, 5 LEDs under the space bar
    int escLed = 21;        // where the key-code table has Escape
    bool answersHandshake = true;
    bool answersSettings = true;
};

// An Eweadn-protocol keyboard on top of SimHid, written from the protocol's
// packet table: it answers the reads (handshake, zones, lamp layers, space
// LEDs, key codes, settings, colour-table pages, the Nexus reads), keeps
// what the writes change (settings, colour table, direct colours of the keys
// and the decoration zones) and counts every packet it does not know, which
// a well-behaved host never sends.
class SimEweadn final : public SimBoard {
  public:
    using Bytes = std::vector<uint8_t>;
    static constexpr size_t kLeds = 126;

    SimEweadn(platform::SimHid& hid, SimEweadnProfile profile);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    // The settings record as the keyboard holds it now (10 bytes).
    Bytes settings() const;
    void setSettings(uint8_t lampSwitch, uint8_t mode, uint8_t bright);
    // The stored colour table: 9 pages of 15 LEDs (blue, green, red, 0xFF).
    std::vector<Bytes> table() const;
    // The factory table the keyboard starts with.
    static std::vector<Bytes> factoryTable();
    // Colours (r, g, b) of key LED n as last driven directly, and of zone
    // LED i of a decoration area; black when never told.
    std::array<uint8_t, 3> directLed(size_t n) const;
    std::array<uint8_t, 3> zoneLed(int area, size_t i) const;
    // The alpha byte a zone LED was sent with (0xFF lit or dark, 0 unused).
    uint8_t zoneAlpha(int area, size_t i) const;
    // Settings writes received, as the packets' bytes 4 to 9.
    std::vector<Bytes> settingsWrites() const;
    int strangePackets() const;
    // After `n` more output reports the keyboard is pulled out (the n-th
    // still reaches it).
    void unplugAfter(int n);

    // SimBoard
    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    // Its own settings written back last, and on a colour-table board its
    // own colour table too.
    bool handedBack() const override;
    // Still showing the program's colours: a colour-table board in the
    // table mode (lamp switch 1) with its own table overwritten, a direct
    // one with its keys driven directly.
    bool leaveTakenOver() override;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

// The simulated keyboard of a catalogue id of the Eweadn family; none for an
// id the family does not have.
std::optional<SimEweadnProfile> simEweadnProfile(const std::string& boardId);
const std::vector<std::string>& simEweadnIds();

}  // namespace ovik::sim
