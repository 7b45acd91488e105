#pragma once

#include <string>

#include "boards/key_slot.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The HP GT06 on its cable, and through its 2.4 GHz receiver.
struct HpGt06 {
    static constexpr const char* tag = "hp-gt06";
    static const KeySlots& keys();
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    // The lighting interface of vendor:product: the vendor collection
    // 0xFF60 / 0x61 named "HP GT06", 63- or 64-byte reports, and a report
    // descriptor whose report 9 carries 63 bytes each way.
    static platform::HidDeviceRef lookup(int vid, int pid);
};

struct HpGt06Rx {
    static constexpr const char* tag = "hp-gt06-24g";
    static constexpr int vid = 0x258A;
    static constexpr int pid = 0x02D7;
    static platform::HidDeviceRef iface() { return HpGt06::lookup(vid, pid); }
    static bool isPresent() { return iface() != nullptr; }
};

}  // namespace ovik
