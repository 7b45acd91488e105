#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_map.h"

namespace ovik {

// The Fly75 family: wired keyboards whose controller takes sequence-numbered
// 64-byte requests on a vendor interface (0xFF00 / 1). Only the second
// lighting generation has a real-time colour write that leaves the stored
// settings alone, so first-generation keyboards are refused. The models,
// their LED counts, the requests and the replies; no I/O.
namespace Fly75 {

inline constexpr int cols = 17;
struct Model {
    int vid, pid;
    std::string id, title, map;
};
const std::vector<Model>& models();
int64_t ledCount(const std::string& map);

using Bytes = std::vector<uint8_t>;
// A request: its sequence number, then up to 63 bytes of `body`.
Bytes request(uint8_t seq, const Bytes& body);
// The reply to request `seq` of `body` (a leading report id dropped, cut
// to 64 bytes), when `reply` is one.
std::optional<Bytes> answer(Bytes reply, uint8_t seq, const Bytes& body);

// What the device information (reply to 01) says: a row or column count of
// 0 keeps the one given; second-generation lighting has a protocol after
// "V0.01".
struct Info {
    std::string protocol;
    std::string firmware;
    int rows = 0;
    int usedCols = 0;
    bool v2 = false;
};
// None when the reply is too short to hold it.
std::optional<Info> info(const Bytes& reply, int rows, int usedCols);
// Whether a row's layout (reply to 30 01 00 row) holds the masks of
// `usedCols` columns.
bool layoutWhole(const Bytes& layout, int usedCols);
// The 17 LED masks of a row from its layout, one per column up to
// `usedCols`: 0x02 (one LED) each when the layout is not whole.
Bytes rowMasks(const Bytes& layout, int usedCols);
// The frame slot (row x 17 + column) of each LED in wire order: row by row,
// column by column up to `usedCols`, one per bit of the column's mask, from
// `rows` rows of 17 masks.
std::vector<int> ledOrder(const Bytes& masks, int rows, int usedCols);
// The colour of every matrix slot of `rows` rows: the frame's, and for an
// extra LED left dark, its owner's.
Bytes colours(const Frame& frame, int rows, const ExtraLeds& extra);
// Page `page` (1-based) of `pages` of a frame: 31 00 01 06 pages page, then
// 19 LEDs of `order` from `leds`, zeros to 64 bytes.
Bytes page(uint8_t seq, int pages, int page, const Bytes& leds, const std::vector<int>& order);

}  // namespace Fly75

}  // namespace ovik
