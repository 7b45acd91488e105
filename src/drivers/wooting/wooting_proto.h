#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/board.h"
#include "boards/unit_key_map.h"

namespace ovik {

// The USB HID protocol of the Wooting keyboards: models, key maps, the
// whitelisted feature commands, the RGB565 colour body and its reports,
// replies, descriptor report sizes and the interface lookup. Pure functions
// but for the lazily loaded key maps.
namespace WootingProto {

inline constexpr int vid = 0x31E3;
inline constexpr uint32_t pageV3 = 0xFF55;
inline constexpr uint32_t pageV2 = 0x1337;
inline constexpr int cells = 126;
inline constexpr size_t v2Len = 256;
inline constexpr size_t smallLen = 64;
inline constexpr int smallCount = 4;
inline constexpr uint8_t cmdFrame = 0x0B;
inline constexpr uint8_t cmdVersion = 0x01;
inline constexpr uint8_t cmdDevCfg = 0x13;
inline constexpr uint8_t cmdInit = 0x21;
inline constexpr uint8_t cmdResetAll = 0x20;
inline constexpr std::array<uint8_t, 4> allowedFeature = {0x01, 0x13, 0x21, 0x20};

struct Model {
    int64_t base;
    std::string id;
    std::string title;
    std::string group;
    std::string map;
    int64_t esc;
};

const std::vector<Model>& models();
const std::map<std::string, UnitKeyMap::Loaded>& maps();

using Bytes = std::vector<uint8_t>;
using Sizes = std::vector<std::pair<int, int>>;  // (report id, length with the id byte)

std::optional<Model> model(int64_t pid);
bool featureAllowed(uint8_t cmd);
std::optional<Bytes> feature(bool v3, uint8_t cmd, int featLen);
uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b);
Bytes body(bool v3, std::span<const uint8_t> frame);
std::optional<std::vector<Bytes>> packets(bool v3, bool small, int rid, int repLen,
                                          std::span<const uint8_t> frame);
bool checkFrame(bool v3, const std::vector<Bytes>& reports);
std::optional<std::pair<int, int>> pickV3(const Sizes& sizes);
std::optional<int> replyAt(std::span<const uint8_t> reply, uint8_t cmd);
std::string version(std::span<const uint8_t> reply);
int layout(std::span<const uint8_t> reply);
Sizes reportSizes(std::span<const uint8_t> descriptor, uint8_t type);

}  // namespace WootingProto

}  // namespace ovik
