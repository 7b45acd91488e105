#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "boards/key_slot.h"
#include "drivers/ipi/k98pro_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The five IPI-chip keyboards (vendor 0x372E): ids, tags, key maps, the
// Product-name rules and the finders of their vendor interfaces (0xFF60 /
// 0x61). The finders open nothing; they run on the calling thread.

namespace K98Pro {
// The LED id of each key is its slot (1 to 255).
const KeySlots& keys();
// The first vendor interface whose MaxOutputReportSize is at least 64.
platform::HidDeviceRef iface();
bool isPresent();
}  // namespace K98Pro

namespace Aurora65 {
inline constexpr int vid = 0x372E;
inline constexpr int pid = 0x105C;
inline constexpr const char* tag = "aurora65";
// The only model id an Aurora 65 may report in its 82 01 reply.
inline constexpr uint64_t uuid = 0x110000000010ull;
const KeySlots& keys();
platform::HidDeviceRef iface();
bool isPresent();
bool nameOk(const std::optional<std::string>& product);
// The single output report id (1 to 255) of an interface's descriptor; none
// for no id or several.
std::optional<uint8_t> rid(const platform::HidDeviceInfo& device);
}  // namespace Aurora65

namespace Hero68 {
inline constexpr int vid = 0x372E;
inline constexpr int pid = 0x103E;
inline constexpr const char* tag = "hero68he";
const KeySlots& keys();
platform::HidDeviceRef iface();
bool isPresent();
bool nameOk(const std::optional<std::string>& product);
}  // namespace Hero68

namespace Hero84 {
inline constexpr int vid = 0x372E;
inline constexpr int pid = 0x103E;
inline constexpr const char* tag = "hero84he";
const KeySlots& keys();
platform::HidDeviceRef iface();
bool isPresent();
bool nameOk(const std::optional<std::string>& product);
}  // namespace Hero84

namespace Aurora75pp {
inline constexpr int vid = 0x372E;
inline constexpr int pid = 0x10E0;
inline constexpr const char* tag = "aurora75pp";
const KeySlots& keys();
platform::HidDeviceRef iface();
bool isPresent();
bool nameOk(const std::optional<std::string>& product);
}  // namespace Aurora75pp

}  // namespace ovik
