#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "boards/key_slot.h"
#include "platform/hid/hid_service.h"

// The keyboards built on the AULA lighting chip, by cable: ids, product
// names, key maps and the finders of their lighting interface (0xFF68/0x61).
// Several models share one vendor and product id and are told apart by the
// interface's product name, each by its own rule. Key maps are read once,
// on first use; a key's slot is its LED number.
namespace ovik {

namespace AulaChip {

using Accept = std::function<bool(const platform::HidDeviceInfo&)>;

// The lighting interfaces of vid:pid, in the order the lookup gives them.
platform::HidMatch lightingMatch(uint32_t vid, uint32_t pid);
// The first lighting interface of vid:pid that `accept` takes.
platform::HidDeviceRef first(uint32_t vid, uint32_t pid, const Accept& accept);

// The finder rules. "Product" reads as "" when missing; a missing report
// size fails the size tests.
bool contains(const platform::HidDeviceInfo& info, const std::string& text);
bool exactName(const platform::HidDeviceInfo& info, const std::string& name);  // trimmed, any case
bool reports64(const platform::HidDeviceInfo& info);  // input and output reports of 64 bytes
bool exactName64(const platform::HidDeviceInfo& info, const std::string& name);
bool caseSensitiveName(const platform::HidDeviceInfo& info, const std::string& name);

}  // namespace AulaChip

namespace AulaF87S {
inline constexpr uint32_t vid = 0x38A6, pid = 0x2908;
inline constexpr const char* product = "AULA F87S 8K";
inline constexpr const char* mapName = "f87v2_map";
const KeySlots& keys();
platform::HidDeviceRef iface();  // product contains "F87S"
bool isPresent();
}  // namespace AulaF87S

namespace NUT87 {
inline constexpr uint32_t vid = 0x0C45, pid = 0x880C;
inline constexpr const char* mapName = "nut87_map";
const KeySlots& keys();
platform::HidDeviceRef iface();  // product contains "NUT87"
bool isPresent();
}  // namespace NUT87

namespace DK108 {
inline constexpr uint32_t vid = 0x0C45, pid = 0x8801;
inline constexpr const char* product = "DK108";
inline constexpr const char* mapName = "eweadn_dk108_map";
const KeySlots& keys();
platform::HidDeviceRef iface();  // exact name with 64-byte reports
bool isPresent();
}  // namespace DK108

namespace Vega108 {
inline constexpr uint32_t vid = 0x0C45, pid = 0x8802;
inline constexpr const char* product = "VEGA108";
inline constexpr const char* mapName = "vega108_map";
const KeySlots& keys();
platform::HidDeviceRef iface();  // exact name with 64-byte reports
bool isPresent();
}  // namespace Vega108

namespace GanssGs3108 {
inline constexpr uint32_t vid = 0x05AC, pid = 0x024F;
inline constexpr const char* product = "GS3108T-PRO";
inline constexpr const char* mapName = "ganss_gs3108t_pro_map";
const KeySlots& keys();
platform::HidDeviceRef iface();  // exact name with 64-byte reports
bool isPresent();
// The Sonix finder of the same ids passes this keyboard over.
bool isName(const platform::HidDeviceInfo& info);  // product holds "GS3108T"
}  // namespace GanssGs3108

namespace NUT75 {
inline constexpr uint32_t vid = 0x0C45, pid = 0x880C;
inline constexpr const char* product = "NUT75";
inline constexpr const char* mapName = "nut75_map";
const KeySlots& keys();
platform::HidDeviceRef iface();  // blanks trimmed, upper-cased, equals "NUT75"
bool isPresent();
}  // namespace NUT75

namespace Sunny75 {
inline constexpr uint32_t vid = 0x0C45, pid = 0x8063;
inline constexpr const char* product = "SUNNY75";
inline constexpr const char* mapName = "sunny75_map";
const KeySlots& keys();
platform::HidDeviceRef iface();  // upper-cased without blanks, contains "SUNNY75"
bool isPresent();
}  // namespace Sunny75

namespace X87 {
inline constexpr uint32_t vid = 0x0C45, pid = 0x8006;
inline constexpr const char* product = "X87";
inline constexpr const char* mapName = "x87_map";
const KeySlots& keys();
platform::HidDeviceRef iface();  // case-sensitive name
bool isPresent();
}  // namespace X87

namespace X75Pro {
inline constexpr uint32_t vid = 0x0C45, pid = 0x8006;
inline constexpr const char* product = "X75 Pro";
inline constexpr const char* mapName = "x75pro_map";
const KeySlots& keys();
platform::HidDeviceRef iface();  // case-sensitive name
bool isPresent();
}  // namespace X75Pro

namespace LangtuT87 {
inline constexpr uint32_t vid = 0x0C45;
inline constexpr std::array<uint32_t, 3> pids = {0x8006, 0x8008, 0x80A1};
inline constexpr const char* pattern = R"(^(Langtu\s*T87|T87\s*U[lI]tra|Newmine\s*T87)-USB$)";
inline constexpr const char* mapName = "f87v2_map";
const KeySlots& keys();
// Trimmed, matches `pattern` in any case.
bool isName(const std::string& product);
platform::HidDeviceRef iface(uint32_t pid);  // isName and 64-byte reports
bool isPresent(uint32_t pid);
}  // namespace LangtuT87

namespace Neo108 {
inline constexpr uint32_t vid = 0x0C45;
inline constexpr std::array<uint32_t, 2> pids = {0x8006, 0x8007};
inline constexpr uint32_t v2Pid = 0x80C2;
// Spelt with the digit 0 after "NE", as the keyboard reports it.
inline constexpr const char* product = "NE0108 Gaming Keyboard";
inline constexpr const char* v2Product = "NEO108-V2";
inline constexpr const char* mapName = "neo108_map";
inline constexpr const char* isoMapName = "neo108iso_map";
const KeySlots& keys();
const KeySlots& isoKeys();
platform::HidDeviceRef iface(uint32_t pid);  // the PID's name, exact, with 64-byte reports
bool isPresent(uint32_t pid);
}  // namespace Neo108

namespace AulaMini60 {
inline constexpr uint32_t vid = 0x0C45;
inline constexpr std::array<uint32_t, 4> pids = {0x80B2, 0x80A2, 0x80A1, 0x80B1};
inline constexpr uint32_t defaultPid = 0x80A2;
inline constexpr const char* mapName = "aula_mini60_map";
const KeySlots& keys();
platform::HidDeviceRef iface();  // each PID in turn: product contains "MINI"
bool isPresent();
// The product id of the interface found now; 0x80A2 when none.
uint32_t foundPid();
}  // namespace AulaMini60

namespace AL98Pro {
inline constexpr uint32_t vid = 0x38A6, pid = 0x273D;
inline constexpr const char* product = "YUNZII AL98 PRO";
inline constexpr const char* mapName = "yunzii_al98pro_map";
const KeySlots& keys();
platform::HidDeviceRef iface();  // product contains "AL98"
bool isPresent();
}  // namespace AL98Pro

namespace F87V2 {
inline constexpr uint32_t vid = 0x38A6;
inline constexpr std::array<uint32_t, 9> pids = {0x2710, 0x2748, 0x2736, 0x2711, 0x2746,
                                                 0x2737, 0x2712, 0x2738, 0x2747};
inline constexpr const char* mapName = "f87v2_map";
const KeySlots& keys();
platform::HidDeviceRef iface(uint32_t pid);  // the first lighting interface
bool isPresent(uint32_t pid);
}  // namespace F87V2

}  // namespace ovik
