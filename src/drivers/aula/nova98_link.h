#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "boards/key_slot.h"
#include "drivers/aula/aa32_table.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The AULA NOVA98 by cable (38A6:273B): its identity and finder, and the
// routines the wired link runs on every frame of it: the light strip that
// shows the average of the lit keys (only with the strip firmware,
// "VersionNumber" 0x4C00..0x4CFF) and the brightness compensation. The
// 2.4 GHz dongle uses the key map and the finder too.
namespace Nova98 {

inline constexpr uint32_t vid = 0x38A6;
inline constexpr uint32_t pid = 0x273B;
inline constexpr const char* product = "AULA NOVA98";
inline constexpr const char* mapName = "aula_nova98_map";
inline constexpr size_t stripCount = AA32::stripCount;
inline constexpr int stripBase = AA32::stripBase;
inline constexpr uint32_t stripFwFirst = 0x4C00;
inline constexpr uint32_t stripFwLast = 0x4CFF;
inline constexpr double maxGain = 1.5;

// User defaults.
inline constexpr const char* stripFwSeenKey = "lights.aula-nova98.stripFwSeen";
inline constexpr const char* stripTestKey = "lights.aula-nova98.stripTest";

using StripColors = std::array<uint8_t, stripCount * 3>;

// The key map, loaded once.
const KeySlots& keys();
// The lighting interface: trimmed, upper-cased product "AULA NOVA98".
platform::HidDeviceRef iface();
bool isPresent();

// Whether the interface runs the strip firmware.
bool stripFw(const platform::HidDeviceInfo& info);
// Whether the NOVA98 last seen runs the strip firmware: asks the keyboard
// when it is attached (and stores the answer), else the stored answer.
bool stripFwSeen();
// Whether the strip shows its test pattern ("stripTest" = 1).
bool stripTest();

// The 52 strip colours for a key colour list: the truncated average of the
// lit keys (black when none is lit), or the test pattern.
StripColors stripColors(std::span<const uint8_t> keyColours);
// Brightens every whole triple by up to 1.5 x, limited so that no channel
// passes 255 and the channels keep their ratio.
void compensateBrightness(std::span<uint8_t> colours);

}  // namespace Nova98

}  // namespace ovik
