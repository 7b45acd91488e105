#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "drivers/keychron/keychron_proto.h"

namespace ovik {

// Where a Keychron link puts each frame slot among the firmware's LEDs:
// matched by key code (models that are), or else the firmware's own
// numbering where it differs from the layout's. A value: the link keeps one,
// touched under its core's fence (the player thread).
struct KeychronLedMap {
    std::map<int, int> remap;   // layout LED -> firmware LED, where they differ
    std::map<int, int> byCode;  // frame slot -> firmware LED, when matched by code

    // The frame's colours (three bytes a slot) laid out for `leds` firmware
    // LEDs; a LED no slot reaches stays black.
    std::vector<uint8_t> place(std::span<const uint8_t> frame, int leds) const;
};

// Pure steps of a Keychron frame and of reading the keyboard's numbering.
namespace Keychron {

using Colour = std::array<uint8_t, 3>;
using Bytes = std::vector<uint8_t>;

// Through the receiver: packets sent before their answers are waited for,
// and the most packets of one frame.
inline constexpr int rxWindow = 1;
inline constexpr int rxBudget = 99;

// The firmware's LED numbering (rows × cols, 255: none) against the
// layout's keys: where they differ, `remap` takes the firmware's LED (one
// the firmware has), and `bad` names each key that differs.
struct TableCheck {
    std::map<int, int> remap;
    std::vector<std::string> bad;
};
TableCheck checkTable(const std::vector<std::vector<int>>& table,
                      const std::vector<KeychronKey>& keys, int leds);

// A key code read at a place of the matrix.
struct CodeAt {
    int r = 0, c = 0, kc = 0;
};
// Matching by key code: each key with a code takes the first LED whose
// place reads that code (`codes`: code -> LED), every other key the LED of
// its matrix place when free. `unmatched` names the keys the codes did not
// place, `left` the LEDs no key took.
struct CodeMatch {
    std::map<int, int> byCode;
    std::vector<std::string> unmatched;
    std::vector<int> left;
};
CodeMatch matchCodes(const std::map<int, int>& codes, const std::vector<std::vector<int>>& table,
                     const std::vector<KeychronKey>& keys, int leds);
// Whether a code is a basic keyboard usage (4..231).
inline bool basicCode(int kc) {
    return kc >= 4 && kc <= 231;
}

// Black mode's split of a frame of `leds` LEDs: its peak (the brightest
// channel anywhere) and the region of each LED, 1 (off) for one darker than
// offBelow or than half the peak, else 0 (per-key).
struct BlackSplit {
    int peak = 0;
    Bytes regions;
};
BlackSplit blackSplit(std::span<const uint8_t> colours, size_t leds);
// The region table written before the colours: off wherever the next
// table or the one shown is: a LED turns on only once its colour is written.
Bytes darkFirst(const Bytes& next, const Bytes& shown);

// The colour packets of `leds` LEDs, nine a packet, by their first LED.
std::vector<std::pair<int, Bytes>> colourPackets(int leds,
                                                 const std::function<Colour(int)>& colour);
// Which packets go out through the receiver, and in what order: a packet
// not answered before comes first, then those whose colours moved most (hue
// measured round the circle), unchanged ones only on a `full` refresh; at
// most `budget`. Indexes into `packets`.
std::vector<size_t> receiverOrder(const std::vector<std::pair<int, Bytes>>& packets,
                                  const std::map<int, Bytes>& answered, bool full, size_t budget);

// Whether an answer tells of a failure: too short, FF, or an A8 answer with
// a status.
inline bool failedAnswer(const Bytes& r) {
    return r.size() < 3 || r[0] == 0xFF || (r[0] == 0xA8 && r[2] != 0);
}
// A good answer of at least `minLen` bytes (and three): not FF, and an A8
// answer with status 0.
bool validAnswer(const std::optional<Bytes>& r, size_t minLen);

}  // namespace Keychron

}  // namespace ovik
