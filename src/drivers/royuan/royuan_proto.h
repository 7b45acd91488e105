#pragma once

#include <cstdint>
#include <vector>

#include "boards/key_slot.h"

namespace ovik {

// The Royuan keyboards that take one colour for the whole board from the
// host: one key slot covering the key area, written as an RGB setting over
// 64-byte feature reports, with the keyboard's own setting read at every
// open and written back at release and quit.
namespace RoyuanMono {

struct Id {
    int vid, pid;
    uint32_t page, usage;
};
const std::vector<Id>& ids();
const KeySlots& keys();

using Bytes = std::vector<uint8_t>;
// The checksum closing every packet: 0xFF minus the sum of the bytes.
uint8_t ck(const Bytes& bytes);
Bytes packet(Bytes body);  // body + checksum, padded to 64 bytes

}  // namespace RoyuanMono

}  // namespace ovik
