#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "boards/key_slot.h"

namespace ovik {

// The Aurora 65 NearLink edition ("极光65 星闪版"): its ids, the request and reply packets (5C len
// cmd sum payload), the command whitelist every request passes, and the key values by which the
// keyboard names its keys.
namespace Spark1 {

inline constexpr int vid = 0x1CA5;
inline constexpr int pid = 0x0F01;
inline constexpr const char* tag = "aurora65sl";
inline constexpr size_t perPacket = 14;
inline constexpr const char* hint =
    "只支持插线；先关掉星闪官方驱动网页；灯效要先在官方驱动里切成『自定义』";
inline constexpr const char* needCustom =
    "请先在 IPI / 星闪官方驱动里把灯效切成『自定义』，再回来播放";

inline constexpr uint8_t cmdInfo = 0x00;
inline constexpr uint8_t cmdSync = 0x01;
inline constexpr uint8_t cmdMainLight = 0x18;
inline constexpr uint8_t cmdKeyColour = 0x2A;
inline constexpr uint8_t cmdMatrix = 0x2B;

using Rgb = std::array<uint8_t, 3>;
using Packet = std::array<uint8_t, 64>;

const KeySlots& keys();
const std::set<uint8_t>& mapValues();
const std::vector<uint8_t>& prgbRead();

std::optional<uint8_t> value(int64_t slot);
int slot(uint8_t value);
bool nameOk(const std::optional<std::string>& name);

bool ok(uint8_t cmd, std::span<const uint8_t> payload, const std::set<uint8_t>& writable);
std::optional<Packet> pkt(uint8_t cmd, std::span<const uint8_t> payload, uint8_t fill,
                          const std::set<uint8_t>& writable);

struct Entry {
    uint8_t v;
    Rgb c;
};
std::vector<uint8_t> wrMulti(std::span<const Entry> entries);
std::vector<uint8_t> wr(uint8_t v, Rgb c);
std::vector<uint8_t> readReq(std::span<const uint8_t> values);

std::optional<std::vector<uint8_t>> norm(std::span<const uint8_t> report);
bool isReply(std::span<const uint8_t> reply, uint8_t cmd);
bool changed(Rgb old, Rgb now);

}  // namespace Spark1

}  // namespace ovik
