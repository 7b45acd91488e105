#pragma once

#include <string>

#include "drivers/common/hid_helpers.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The two wired keyboards of vendor 0x36B0 that take realtime colours on
// their vendor collection (0xFF60 / 0x61, output reports of 64 bytes or
// more): the Aurora 80 ("极光80") and the PMO P75. Interface tests, key maps
// and the Aurora 80's blend table for the LEDs no key lights.
struct Aurora80 {
    static constexpr int vid = 0x36B0;
    // The product id taken without looking at the name.
    static constexpr int pid = 0x3004;

    static const HidHelpers::KeyMapWithLeds& map();
    static const HidHelpers::Blend& blend();
    static bool isAurora(const platform::HidDeviceInfo& d);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    // The product id of the keyboard found at first use, else 0x3004; kept
    // for the life of the process.
    static int foundPid();
};

struct PmoP75 {
    static constexpr int vid = 0x36B0;
    static constexpr int pid = 0x302B;
    static constexpr const char* tag = "pmo-p75";
    static constexpr const char* hint =
        "只支持插线；用前先关掉 PMO 网页驱动。停止后如果灯没回原样，拔插一次 USB 线即可";

    static const HidHelpers::KeyMapWithLeds& map();
    static bool isP75(const platform::HidDeviceInfo& d);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    static int foundPid();
};

// The first interface of vendor 0x36B0 on 0xFF60 / 0x61 (as primary usage,
// else as a device usage) that passes `test`.
platform::HidDeviceRef aurora80Lookup(bool (*test)(const platform::HidDeviceInfo&));

}  // namespace ovik
