#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>

#include "boards/key_slot.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The model numbers 258A:010C keyboards answer, per model with an entry of
// its own (the F87 Pro family's are F87Pro::models()).
namespace Models258A {
inline constexpr std::array<int, 1> aulaF99 = {0x00A4};
inline constexpr std::array<int, 4> aulaF75 = {0x005C, 0x00CD, 0x00E1, 0x0191};
inline constexpr std::array<int, 2> leobogHi98 = {0x0121, 0x0122};
inline constexpr std::array<int, 1> leobogHi8 = {0x00CA};
inline constexpr std::array<int, 1> sg75 = {0x01B2};
inline constexpr std::array<int, 3> leobogHi75 = {0x009B, 0x00A2, 0x00A3};
inline constexpr std::array<int, 1> lingbaoK98 = {0x0212};
inline constexpr std::array<int, 1> k99v2 = {0x01DF};
inline constexpr std::array<int, 1> mchoseG98 = {0x0132};
inline constexpr std::array<int, 1> kx75 = {0x01C7};
inline constexpr std::array<int, 1> ausdomH75 = {0x031A};
inline constexpr std::array<int, 1> mxrsScc100 = {0x01CF};
}  // namespace Models258A

// One namespace per model: its key map (loaded once) and its matcher, which
// answers false for an unknown model number.
namespace AulaF99 {
const KeySlots& keys();
bool isF99(std::optional<int> model);
}  // namespace AulaF99

namespace AulaF75 {
const std::set<int>& models();
const KeySlots& keys();
bool isF75(std::optional<int> model);
// The F75 entry's 258A:010C interface: one whose keyboard answers an F75
// model (F87Pro::iface), else none.
platform::HidDeviceRef iface();
}  // namespace AulaF75

namespace LeobogHi98 {
const KeySlots& keys();
bool isHi98(std::optional<int> model);
}  // namespace LeobogHi98

namespace LeobogHi8 {
const KeySlots& keys();
bool isHi8(std::optional<int> model);
}  // namespace LeobogHi8

namespace SG75 {
const KeySlots& keys();
bool isSG75(std::optional<int> model);
}  // namespace SG75

namespace LeobogHi75 {
const KeySlots& keys();
bool isHi75(std::optional<int> model);
}  // namespace LeobogHi75

namespace LingbaoK98 {
const KeySlots& keys();
bool isK98(std::optional<int> model);
}  // namespace LingbaoK98

namespace K99V2 {
const KeySlots& keys();
bool isK99V2(std::optional<int> model);
}  // namespace K99V2

namespace MchoseG98 {
// The K99 V2's key map.
const KeySlots& keys();
bool isG98(std::optional<int> model);
}  // namespace MchoseG98

namespace KX75 {
const KeySlots& keys();
bool isKX75(std::optional<int> model);
}  // namespace KX75

namespace AusdomH75 {
const KeySlots& keys();
bool isH75(std::optional<int> model);
}  // namespace AusdomH75

namespace MxrsScc100 {
const KeySlots& keys();
bool isSCC100(std::optional<int> model);
}  // namespace MxrsScc100

// The K98 boards: the same frame report on product ids of their own.
namespace K98 {
inline constexpr int vid = 0x258A;
inline constexpr std::array<int, 2> pids = {0x0195, 0x027D};
inline constexpr double minGap = 0.04;
const KeySlots& keys();
// The board id (and link tag) of the entry for this product id: "k98" for
// 0x0195, else "k98-" and the id in four lower-case hex digits.
std::string tag(int pid);
// The interface that entry's link holds, else the first 258A:pid one on
// usage page 0xFF00 whose feature reports take 520 bytes and that no other
// link holds.
platform::HidDeviceRef iface(int pid);
bool isPresent(int pid);
}  // namespace K98

}  // namespace ovik
