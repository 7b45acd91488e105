#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace ovik {

// The Alienware AW510K (wired): 64-byte reports with no report id on one
// vendor interface (FF00 / 1), some as output and some as feature reports.
// Every update is five steps: init, ready, commit, a count of the keys that
// follow, then the keys four to a data packet, in sequence. Nothing is read
// back and nothing restored: the keyboard keeps the last frame. The
// reports and the whitelist; no I/O.
namespace AW510K {

inline constexpr int vid = 0x04F2;
inline constexpr int pid = 0x1830;
inline constexpr size_t reportLen = 64;
inline constexpr size_t ledCount = 106;
inline constexpr const char* hint =
    "只支持插线；用前先退出 Alienware Command Center（AWCC）。停止后键盘停在最后一帧，拔插 USB "
    "回到原灯效";

using Packet = std::vector<uint8_t>;

// The LED code of each frame slot 0..105.
const std::array<uint8_t, ledCount>& leds();
// Block offsets in a data packet.
inline constexpr std::array<size_t, 4> blk = {4, 19, 34, 49};

// 64 bytes of zero with the given bytes set (positions 0..63).
Packet pk(const std::map<size_t, uint8_t>& bytes);
const Packet& initPkt();
const Packet& ready();
const Packet& commit();
Packet count(int n);

// The whitelist's view of an update in progress: the key count the last
// count packet announced, and the last data packet's sequence number.
struct St {
    int n = 0;
    int seq = 0;
    bool operator==(const St&) const = default;
};

bool allowed(bool feat, std::span<const uint8_t> pkt, const St& st);

// One key of an update: its frame slot and colour.
struct Key {
    size_t slot;
    uint8_t r, g, b;
};
// Data packet `s` (1, 2, ...) of an update: 0E 01 00 s, then entries
// 4(s - 1) to 4(s - 1) + 3 of `keys` in the four blocks, each with the key's
// LED code and colour; a block past the last key is empty (code and colour
// 0x00, the fixed bytes as in every block).
Packet data(int s, std::span<const Key> keys);

}  // namespace AW510K

}  // namespace ovik
