#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "drivers/hp/hp_gt06_proto.h"

namespace ovik {

// The HP GT06 through its 2.4 GHz receiver: reads travel as the wired
// reports cut into acknowledged sub-frames; colours travel as realtime
// reports of one of three frame types, never answered.
namespace HpGt06RxCodec {

using Bytes = std::vector<uint8_t>;

inline constexpr int vid = 0x258A;
inline constexpr int pid = 0x02D7;
inline constexpr int frameData = 14;
inline constexpr int rtData = 13;
inline constexpr int maxRtPackets = 24;

struct RxFrame {
    int total = 0;
    int current = 0;
    int sync = 0;
    Bytes data;
    bool isAck = false;
};

std::optional<std::vector<Bytes>> frames(const Bytes& wired, int& sync);
std::optional<RxFrame> parse(const Bytes& report);
std::optional<Bytes> ack(const Bytes& report);
int key(int total, int current, int sync);
std::optional<int> keyOf(const Bytes& report);
std::optional<std::vector<Bytes>> realtime(int type, const Bytes& data, int beadCount = 0);
std::optional<Bytes> beadColors(const Bytes& frame, const HpGt06Codec::BeadTable& beads);
std::optional<std::vector<Bytes>> encode(const Bytes& frame, bool fullBoard,
                                         const std::optional<HpGt06Codec::BeadTable>& beads,
                                         HpGt06Codec::Memory& memory);

}  // namespace HpGt06RxCodec

}  // namespace ovik
