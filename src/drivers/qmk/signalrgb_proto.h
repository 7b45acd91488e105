#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "drivers/common/owed_reports.h"
#include "drivers/qmk/signalrgb_table.h"

namespace ovik::SignalRGB {

// The protocol's reports and the LED buffer of one frame, as pure functions:
// the link owns the device, the clock and the state.

using Report = std::array<uint8_t, reportSize>;

// The whitelist every outgoing command passes: one of the five commands,
// no longer than a report; a colour packet with 1 to 9 LEDs that fit the
// report and do not run past the one-byte LED range; the other commands
// with nothing after the command byte.
bool allowed(std::span<const uint8_t> command);

// The command padded with zeros to a whole report (longer input is cut).
Report padded(std::span<const uint8_t> command);
// The hand-back as it goes out: leave streaming (0x26), one output report.
OwedReport handBackReport();
// Whether a report kept from a hand-back cut short may be written back:
// exactly that report.
[[nodiscard]] bool owedReport(const OwedReport& report);
// Where a board's debt of a hand-back cut short is kept.
inline std::string owedKey(const std::string& tag) {
    return tag + ".pendingBack";
}
// A colour packet for LEDs first .. first + n - 1, n = rgb.size() / 3.
Report colourPacket(size_t first, std::span<const uint8_t> rgb);

struct Version {
    int major = 0, minor = 0, patch = 0;
};
// A version reply of at least 4 bytes.
std::optional<Version> versionOf(std::span<const uint8_t> reply);
// Whether a version reply (at least 3 bytes) reports protocol 1.0.
bool isProtocol10(std::span<const uint8_t> reply);
// The count of an LED-count reply of at least 2 bytes.
std::optional<int> ledCountOf(std::span<const uint8_t> reply);
// The error status of a colour reply (0x24, status >= 0xFD), if it is one.
std::optional<uint8_t> colourError(std::span<const uint8_t> reply);

// For each strip LED (by strip index) the slots of the keys it averages:
// keys whose horizontal centre lies within half a group's width of the LED's
// place along the keys' span, else the nearest key. Empty without a strip.
using StripSources = std::vector<std::vector<int64_t>>;
StripSources stripSources(const KeySlots& keys, int64_t ledCount, int64_t stripStart,
                          int64_t groups, const std::optional<std::vector<double>>& stripX,
                          bool side);

// What a link needs to turn frames into LED buffers, worked out once.
struct Layout {
    KeySlots keys;
    int64_t ledCount = 0;
    bool side = false;
    int64_t stripStart = 0;
    StripSources strip;          // empty unless the board has a strip
    std::vector<uint8_t> isKey;  // per LED: 1 when some key has it as its slot
    int64_t keyLeds = 0;         // highest key slot + 1, at most ledCount

    static Layout make(KeySlots keys, int64_t ledCount, bool side, int64_t stripStart,
                       int64_t groups, const std::optional<std::vector<double>>& stripX);
};

// Fills `out` (3 x max(ledCount, 1) bytes, reused) from the frame: every key
// whose three bytes lie in the frame shows its colour, every LED that is no
// key's shows the keys' average, and the strip LEDs the average of their
// source keys. A key the frame does not reach stays black and is not
// counted.
void fillLeds(const Frame& frame, const Layout& layout, std::vector<uint8_t>& out);

// LEDs a frame sends: all of them on a board with a strip over a wired link,
// else the key LEDs only.
size_t ledsToSend(const Layout& layout, bool slow);

// Scales the first `leds` LEDs of `out` down so their byte sum stays within
// leds x 765 x cap; the factor when it had to, none when the sum fit.
std::optional<double> capPower(std::span<uint8_t> out, size_t leds, double cap);

}  // namespace ovik::SignalRGB
