#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "boards/key_slot.h"

namespace ovik {

// The lighting protocol of the Sonix wired keyboards: pure functions from a
// frame to the 64-byte feature reports that carry it, and from status replies
// to facts. All reports use report id 0.
//
// A frame is one colour table of 128 four-byte records (LED, red, green,
// blue), sent as: start command, status read, 8 table packets, an empty
// packet, commit, status read.
namespace SonixProto {

inline constexpr size_t kPacketSize = 64;
inline constexpr size_t kRecords = 128;
inline constexpr size_t kRecordSize = 4;
inline constexpr size_t kTableBytes = kRecords * kRecordSize;       // 512
inline constexpr size_t kTablePackets = kTableBytes / kPacketSize;  // 8

// LEDs refreshed by every frame: 1 to 127 (the controller never shows 0).
inline constexpr int kFirstLed = 1;
inline constexpr int kLastLed = 127;

// Command packets: 04 20 starts an upload, 04 02 commits it.
inline constexpr uint8_t kCmd = 0x04;
inline constexpr uint8_t kStart = 0x20;
inline constexpr uint8_t kCommit = 0x02;
// The number of table packets, written at the start command's `countAt`.
inline constexpr uint8_t kPacketCount = kTablePackets;
// The only command pairs (bytes 0, 1) a link may write.
inline constexpr std::array<std::array<uint8_t, 2>, 2> kCommands = {
    {{kCmd, kStart}, {kCmd, kCommit}}};

// The F3 key's LED, which flickers during an upload unless the command
// packets carry its colour in their second group of four bytes.
inline constexpr uint8_t kF3Led = 4;
inline constexpr size_t kGuardAt = 4;  // that second group: bytes 4 to 7
// A head shorter than this has no room for the guard.
inline constexpr size_t kGuardHeadMin = 8;

// Status replies: byte 3 = 1 is ready (with readyAt4, byte 4 = 1 too);
// byte 3 = FF after the commit means the keyboard dropped the frame.
inline constexpr size_t kStatusReadyAt = 3;
inline constexpr size_t kStatusReadyAt4 = 4;
inline constexpr uint8_t kReady = 0x01;
inline constexpr uint8_t kDropped = 0xFF;

// The spare record is searched from 127 down to 112.
inline constexpr int kSpareHigh = 127;
inline constexpr int kSpareLow = 112;

// The vendor collection of the lighting interface.
inline constexpr uint32_t kUsagePage = 0xFF13;

using Packet = std::array<uint8_t, kPacketSize>;
using Table = std::array<uint8_t, kTableBytes>;
using Rgb = std::array<uint8_t, 3>;
using Status = std::array<uint8_t, kPacketSize>;

// The kinds of packet a link writes; the whitelist is checked per kind.
enum class PacketKind { command, table, empty };

inline constexpr Packet kEmptyPacket{};

// The start command's significant bytes: 04 20, zeros, and the packet count
// at `countAt` (so countAt + 1 bytes; the count is where the models differ).
std::vector<uint8_t> head(int countAt);
// The start command as sent: `head` padded to 64 bytes, with the guard's
// record for LED 4 (04 r g b) in bytes 4 to 7. None when the head does not
// fit a packet.
std::optional<Packet> startCommand(std::span<const uint8_t> head, std::optional<Rgb> guard);
// 04 02, with the guard 04 02 00 00 04 r g b.
Packet commitCommand(std::optional<Rgb> guard);

// The colour table of a frame: record L = [L, r, g, b] of slot L for every LED
// from 1 to 127 the frame holds; every other record 0.
void buildTable(std::span<const uint8_t> frame, Table& out);
// Table packet p (0 to 7): table bytes 64p to 64p + 63.
std::span<const uint8_t> tablePacket(const Table& table, size_t p);

// The highest LED from 127 down to 112 that no key uses; none when all are used.
std::optional<int> spareRecord(const KeySlots& keys);
// Without the guard, LED 4's colour goes out a second time in the spare
// record, when that record is empty and the frame holds slot 4.
void applySpare(Table& table, int spare, std::span<const uint8_t> frame);

// Red, green, blue of slot 4, when the frame holds it.
std::optional<Rgb> f3Of(std::span<const uint8_t> frame);

bool ready(std::span<const uint8_t> status, bool readyAt4);
bool dropped(std::span<const uint8_t> status);

// Whether a packet of this kind may be written: at most 64 bytes, a command
// must start with a whitelisted pair, a table packet must hold records whose
// LED byte is 0, their own number or LED 4 (the spare), an empty packet
// zeros only.
bool allowed(PacketKind kind, std::span<const uint8_t> bytes, size_t packetIndex = 0);

}  // namespace SonixProto

}  // namespace ovik
