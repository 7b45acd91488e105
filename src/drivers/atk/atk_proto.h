#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_map.h"
#include "boards/key_slot.h"

namespace ovik {

// One ATK keyboard model that takes per-key colour through its raw HID
// interface (0xFF60 / 0x61): its frame grid, product ids and key map.
struct AtkModel {
    std::string tag;                            // board id stem and settings word
    std::string title;                          // display name of every board of the model
    int cols = 0;                               // LED slots per row of the frame grid
    int leds = 0;                               // LED slots of the keyboard
    std::vector<int> pids;                      // the first is the primary one
    std::string map;                            // key map "res/" + map + ".json"
    uint8_t cmd = 0x1D;                         // 0x1D: four-byte packet head; 0x20: five-byte head
    std::optional<std::vector<int>> rowLens{};  // LEDs per row where rows are shorter
    bool boost = false;                         // colour bytes pass through Atk::boostLUT()
    int minVersion = 0;                         // lowest firmware that may be streamed to; 0: none

    // The key list and extra LEDs of the model's map, read by the catalogue
    // on first use (empty when the map is missing).
    const KeySlots& keys() const;
    const ExtraLeds& extra() const;
};

namespace Atk {

inline constexpr int vid = 0x373B;

// 255 * (i / 255)^0.7, rounded half up: lifts dark values for boards whose
// LEDs swallow them.
const std::array<uint8_t, 256>& boostLUT();

}  // namespace Atk

}  // namespace ovik

namespace ovik::AtkCodec {

// Pure functions of the ATK raw-HID protocol: the packets, the facts read
// from replies and the frame-to-LED mapping. No state, any thread.

using Mode = std::array<uint8_t, 6>;

// Whether a packet (before padding) is one this protocol sends: the version
// query, the mode read, a mode write with exactly six bytes, or a colour
// packet whose length matches its LED count.
bool allowed(std::span<const uint8_t> packet);

// The packet as the report body: padded with zeros to `length` bytes, or cut.
void report(std::span<const uint8_t> packet, size_t length, std::vector<uint8_t>& out);

// Firmware version from the reply to the version query: byte 5 as lower-case
// hex (one digit below 0x10) followed by byte 6 as two hex digits, read as a
// decimal number (01 10 -> 110); 0 for a text with a hex letter or a reply
// shorter than 7 bytes.
int version(std::span<const uint8_t> reply);

// The six mode bytes of a mode-read reply (08 41 2E + 6 bytes); none when the
// reply is shorter or its head differs.
std::optional<Mode> mode(std::span<const uint8_t> reply);

// The mode restore packet.
std::array<uint8_t, 9> modeRestore(const Mode& m);

// LEDs per colour packet for an output report of `outLen` - 1 bytes.
int perPacket(uint8_t cmd, int outLen, int version);

// Rows of the frame grid, and the LEDs row `r` carries.
int rows(const AtkModel& m);
int rowLength(const AtkModel& m, int r);

// The LED bytes of a frame: m.leds x 3 bytes, the frame copied in, extra LEDs
// that were left black take their owner's colour, then the boost table.
void ledBytes(const AtkModel& m, const Frame& frame, bool builtinExtra, std::vector<uint8_t>& out);

// One colour packet for LEDs start .. start + n - 1 of row `row`, read from
// the LED bytes.
void colourPacket(uint8_t cmd, int row, int start, int n, int cols, std::span<const uint8_t> leds,
                  std::vector<uint8_t>& out);

}  // namespace ovik::AtkCodec
