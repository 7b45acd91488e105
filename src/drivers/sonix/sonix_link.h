#pragma once

#include <string>
#include <vector>

#include "boards/key_slot.h"
#include "platform/hid/hid_service.h"
#include "platform/hid/hid_types.h"

namespace ovik {

// The AULA F98 Pro V3's lighting interface on its cable: the default
// interface of every Sonix wired link.
namespace AulaWired {

inline constexpr int vid = 0x0C45;
inline constexpr int pid = 0x800A;
inline constexpr const char* product = "AULA-F98Pro V3";

// VendorID, ProductID, PrimaryUsagePage 0xFF13 and the exact product name.
const platform::HidMatch& matching();
// An interface matching `matching()` is plugged in.
bool isPresent();

}  // namespace AulaWired

// The wired keyboards driven by the Sonix link, one namespace per model: its
// key map, the test of its product name, its interface finder and presence
// test. Four share the ids 05AC:024F, two more the AULA F98's 0C45:800A;
// keyboards on shared ids are told apart by the product name of their
// lighting interface (usage page 0xFF13). Finders and presence tests keep no
// state and may be called from any thread.

namespace KT68 {
inline constexpr int vid = 0x05AC;
inline constexpr int pid = 0x024F;
const KeySlots& keys();
// Every lighting interface on 05AC:024F.
std::vector<platform::HidDeviceRef> sonix();
// The device's product name in upper case; empty when it has none.
std::string product(const platform::HidDeviceRef& device);
// The first interface on the ids that no other model claims: the KT68 is the
// catch-all of its ids.
platform::HidDeviceRef iface();
bool isPresent();
}  // namespace KT68

namespace AK650 {
const KeySlots& keys();
bool isAK650(const platform::HidDeviceRef& device);  // product contains "AK650"
platform::HidDeviceRef iface();
bool isPresent();
}  // namespace AK650

namespace VK99V1 {
inline constexpr const char* id = "valkyrie-vk99v1";
inline constexpr const char* product = "Valkyrie-99";
const KeySlots& keys();
// The product without white space equals "VALKYRIE-99".
bool matches(const platform::HidDeviceRef& device);
platform::HidDeviceRef iface();
bool isPresent();
}  // namespace VK99V1

namespace Valkyrie75 {
inline constexpr const char* id = "valkyrie-vk75v1";
inline constexpr const char* product = "Valkyrie 75";
const KeySlots& keys();
// The product without white space contains "VALKYRIE75".
bool isName(const platform::HidDeviceRef& device);
platform::HidDeviceRef iface();
bool isPresent();
}  // namespace Valkyrie75

namespace Nova75 {
const KeySlots& keys();
bool isNova(const platform::HidDeviceRef& device);  // product contains "NOVA75"
platform::HidDeviceRef iface();
bool isPresent();
}  // namespace Nova75

namespace AK980 {
inline constexpr int vid = 0x0C45;
inline constexpr int pid = 0x8006;
inline constexpr const char* product = "AK980";
const KeySlots& keys();
// The product, trimmed, equals "AK980".
bool isAK980(const platform::HidDeviceRef& device);
platform::HidDeviceRef iface();
bool isPresent();
}  // namespace AK980

namespace LangtuLT104 {
inline constexpr int vid = 0x0C45;
inline constexpr int pid = 0x8009;
inline constexpr const char* product = "LT104";
const KeySlots& keys();
// The product, trimmed, equals "LT104".
bool isLT104(const platform::HidDeviceRef& device);
platform::HidDeviceRef iface();
bool isPresent();
}  // namespace LangtuLT104

namespace AulaS87Pro {
const KeySlots& keys();
bool isS87(const platform::HidDeviceRef& device);  // product contains "S87"
platform::HidDeviceRef iface();
bool isPresent();
}  // namespace AulaS87Pro

}  // namespace ovik
