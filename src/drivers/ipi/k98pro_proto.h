#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"

namespace ovik::K98Pro {

// The request/reply protocol of the IPI-chip keyboards, as pure functions of
// their arguments: the command whitelist, the 64-byte packets of a message,
// the reply parser, the facts read from replies, the capability decision and
// the colour payloads of the 08 01 frame. No state; any thread. The one side
// effect is the log line of a refused packet.

inline constexpr int vid = 0x372E;
inline constexpr int pid = 0x10E5;
inline constexpr uint8_t reportID = 9;
inline constexpr int ipiMaxPackets = 4;

inline constexpr size_t packetSize = 64;
inline constexpr size_t blockSize = 56;  // data bytes per packet
inline constexpr size_t maxMessagePackets = 255;

// The commands and their parameters; nothing else is ever sent.
inline constexpr uint8_t cmdQuery = 0x82;
inline constexpr uint8_t cmdSet = 0x84;
inline constexpr uint8_t cmdLight = 0x08;
inline constexpr uint8_t paramModel = 0x01;     // 82 01: model id (uuid)
inline constexpr uint8_t paramFirmware = 0x02;  // 82 02: firmware version
inline constexpr uint8_t paramCapability = 0x0F;
inline constexpr uint8_t paramLightState = 0x09;
inline constexpr uint8_t paramFrame = 0x01;  // 08 01: colour frame

struct OkCmd {
    uint8_t cmd;
    std::array<uint8_t, 4> params;
    size_t count;
};
inline constexpr std::array<OkCmd, 3> okCmds = {{
    {0x82, {0x01, 0x02, 0x0F, 0x09}, 4},
    {0x84, {0x01, 0, 0, 0}, 1},
    {0x08, {0x01, 0x02, 0, 0}, 2},
}};

using Packet = std::array<uint8_t, packetSize>;

// One reply: its own length byte and the 56 data bytes.
struct Reply {
    int n = 0;
    std::array<uint8_t, blockSize> d{};
    bool operator==(const Reply&) const = default;
};

// One LED and its colour; a colour group: one colour and the LEDs sharing it.
struct LedRecord {
    uint8_t id = 0;
    std::array<uint8_t, 3> c{};
};
struct Group {
    std::array<uint8_t, 3> c{};
    std::vector<uint8_t> ids;
    bool operator==(const Group&) const = default;
};

// The outcome of the capability decision.
struct Rt {
    enum class Kind { no, cap, rhythm, capEmpty };
    Kind kind = Kind::no;
    std::string why;  // for `no`: the reason
    bool operator==(const Rt&) const = default;
    static Rt no(std::string text) { return {Kind::no, std::move(text)}; }
};

bool ok(uint8_t cmd, uint8_t param);

// The packets of one message, or none when the pair is not whitelisted (one
// log line) or the message needs more than 255 packets.
std::vector<Packet> packets(uint8_t cmd, uint8_t param, std::span<const uint8_t> data,
                            uint8_t rid = reportID);

// The reply in `report` to (cmd, param), with or without the report id in
// front; none when it is not that answer.
std::optional<Reply> reply(std::span<const uint8_t> report, uint8_t cmd, uint8_t param,
                           uint8_t rid);

std::optional<std::vector<uint8_t>> body(const std::optional<Reply>& r);
std::optional<uint64_t> uuid(const std::optional<Reply>& r);
Rt decide(const std::optional<Reply>& cap, const std::optional<Reply>& light);

std::vector<Group> cluster(std::span<const LedRecord> leds, int tol);
std::optional<std::vector<uint8_t>> packAligned(const std::vector<Group>& groups, int max);
// The Aurora 65's payload: whole 56-byte blocks, exact colours when they fit
// four blocks, otherwise near colours merged until they do.
std::vector<uint8_t> ipiData(std::span<const LedRecord> leds);

// The colour-table payload of a frame for the LEDs `ids`: colours quantised
// from step 3 on, one step deeper while the payload is longer than 255 bytes,
// down to `deepest`. LEDs outside the frame are black. `step` gets the step
// used.
void colourTable(const Frame& frame, std::span<const int> ids, int deepest,
                 std::vector<uint8_t>& out, int* step = nullptr);

// One channel value at a quantisation step: (v >> s) x 255 / (2^(8-s) - 1).
constexpr uint8_t quantise(uint8_t v, int s) {
    return uint8_t((unsigned(v) >> s) * 255u / ((1u << (8 - s)) - 1u));
}

}  // namespace ovik::K98Pro
