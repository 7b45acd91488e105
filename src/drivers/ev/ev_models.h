#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "drivers/common/hid_helpers.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The EV-protocol keyboards. Six of them share 0x320F:0x5055, so only the
// "Product" text tells them apart; the two Z87 models have ids of their own.
// Every finder looks at the vendor interface 0xFF1C / 0x92 and opens nothing.
namespace EvName {
// The Product text with every space removed, in upper case.
std::string compact(const std::string& product);
std::string upper(const std::string& product);
// "crush\s*-?\s*80", case-insensitive, anywhere in the name.
bool crush80(const std::string& product);
}  // namespace EvName

struct Vgn98 {
    static constexpr int vid = 0x320F;
    static constexpr int pid = 0x5055;
    static constexpr uint32_t page = 0xFF1C;
    static constexpr uint32_t usage = 0x92;
    static const std::vector<std::pair<int, int>>& twins();
    static bool isV98(const std::string& product);
    static bool isV2(const std::string& product);
    static platform::HidDeviceRef iface(bool v2);
    static bool isPresent(bool v2) { return iface(v2) != nullptr; }
    static const HidHelpers::KeyMapWithLeds& map();
    static const HidHelpers::KeyMapWithLeds& mapV2();
    // Slots without a key of their own show the colour of their twin key.
    static void fillTwins(std::vector<uint8_t>& frame);
    // Tests: forget the unknown names already reported.
    static void resetUnknownForTesting();
};

struct Lio87 {
    static bool isLio87(const std::string& product);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    static const HidHelpers::KeyMapWithLeds& map();
};

struct Rainy75 {
    static constexpr int capsSlot = 45;
    static bool isRainy75(const std::string& product);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    static const HidHelpers::KeyMapWithLeds& map();
    // Lights the Caps Lock key full white while Caps Lock is on.
    static void capsLamp(std::vector<uint8_t>& frame, bool capsOn);
};

struct Crush80 {
    static bool isCrush80(const std::string& product);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    static const HidHelpers::KeyMapWithLeds& map();
};

struct AtkV75x {
    static bool isV75x(const std::string& product);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    static const HidHelpers::KeyMapWithLeds& map();
};

struct AtkZ87 {
    static constexpr int vid = 0x373B;
    static constexpr int pid = 0x1013;
    static constexpr int pidV2 = 0x1012;
    static bool isWired(const std::string& product, bool v2);
    static platform::HidDeviceRef iface(bool v2);
    static bool isPresent(bool v2) { return iface(v2) != nullptr; }
    static const HidHelpers::KeyMapWithLeds& map();
};

}  // namespace ovik
