#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/unit_key_map.h"
#include "platform/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// What the program knows about the Eweadn keyboards (vendor 0x1CA6, one
// model under 0x38A6): the model table, how to find the lighting interface,
// the command whitelist every outgoing packet passes, the check of a settings
// reply, and the hint the lights page shows when the keyboard's own
// brightness or lamp switches work against the program.
namespace Eweadn {

struct Model {
    int pid;
    std::string id;  // board id, log tag and settings prefix "lights." + id + "."
    std::string title;
    std::string map;                  // key-map file
    bool direct;                      // driven with 05 05 packets (else: the colour-table takeover)
    std::optional<std::string> name;  // product-name filter of the interface lookup
    bool keyRead;                     // the probe reads the key-code table
    bool deco;                        // decoration light zones
    int vid;
};

inline constexpr int vid = 0x1CA6;
// A keyboard brightness below this counts as low.
inline constexpr int lowBright = 80;
// The Nexus 61 Aura: its own pacing and probe reads.
inline constexpr int nexusPid = 0x6A05;

// The 14 models in catalogue order.
const std::vector<Model>& models();
// The first row with this product id (the vendor is not compared).
const Model* model(int pid);

// The key maps of every family are read by the unit key-map loader; this is
// the name the Eweadn boards and the other families know it by.
inline UnitKeyMap::Loaded load(const std::string& name) {
    return UnitKeyMap::load(name);
}

// The Product text upper-cased without blanks and "-"; empty when missing.
std::string normName(const platform::HidDeviceRef& device);
// The lighting interface of this product id, or null.
platform::HidDeviceRef iface(int pid);
bool isPresent(int pid);

// Whether a packet may go to the keyboard. `base` is the settings reply the
// link saved (at least 10 bytes to count): a settings write passes only as
// the takeover write or as exactly that saved record written back.
[[nodiscard]] bool safe(std::span<const uint8_t> packet,
                        const std::optional<std::vector<uint8_t>>& base);
// The 10-byte settings record of a 05 01 reply, or none when the reply does
// not look like one.
[[nodiscard]] std::optional<std::vector<uint8_t>> sane(
    const std::optional<std::vector<uint8_t>>& reply);

// The hint: a headline and an advice line.
using Hint = std::pair<std::string, std::string>;

// Updates the hint after a settings reading of board `board`. One hint is
// shown at a time, for 15 s.
void setNote(const std::string& board, int bright, const std::optional<Hint>& hint,
             const platform::Clock& clock = platform::Clock::system());
// The hint state, each read as a whole value (any thread).
Hint note();
std::string noteBoard();
double noteUntil();  // seconds since 1970; the hint shows while this is later than now
// Back to the empty state (tests and self-tests).
void resetNote();

// The hint for the lamp switches the probe found, or none.
std::optional<Hint> lampHint(int dual, uint8_t open, bool decoOff);

// A decoration zone the keyboard reports.
struct DecoArea {
    int area;
    int rows;
    int cols;
    bool operator==(const DecoArea&) const = default;
};
// The zones of a 02 08 reply.
std::vector<DecoArea> decoAreas(const std::optional<std::vector<uint8_t>>& reply);
// For each LED of a rows x cols zone, in row-major order, the key LED slots
// whose colours it shows.
std::vector<std::vector<int>> decoSample(const KeySlots& keys, int rows, int cols);

}  // namespace Eweadn

}  // namespace ovik
