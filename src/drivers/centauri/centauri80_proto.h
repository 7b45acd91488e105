#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "boards/key_map.h"
#include "drivers/common/hid_helpers.h"
#include "hivestrip/hive_zone.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The three boards of the Centauri 80 lighting protocol (vendor collection
// 0xFF60 / 0x61): their ids, interface tests, key maps and strip tables.
struct CentauriModel {
    int vid = 0;
    HidHelpers::KeyMapWithLeds map;
    ExtraLeds extra;
    int64_t sendLeds = 0;
    HidHelpers::Blend blend;
    std::vector<std::shared_ptr<const HiveZone>> zones;
};

struct Centauri80 {
    static constexpr int vid = 0x3854;
    static const CentauriModel& model();
    static bool matches(const platform::HidDeviceInfo& d);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    static int foundPid();
};

struct Made68V2 {
    static constexpr int vid = 0x3854;
    static constexpr int pid = 0x040F;
    static const CentauriModel& model();
    static bool matches(const platform::HidDeviceInfo& d);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    static int foundPid();
};

struct Made68Ultra {
    static constexpr int vid = 0x0416;
    static constexpr int pidLow = 0x0110;
    static constexpr int pidHigh = 0x0114;
    static const CentauriModel& model();
    static bool matches(const platform::HidDeviceInfo& d);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    static int foundPid();
};

// The first interface of `vid` (and one of `pids`, when given) on 0xFF60 /
// 0x61 (as primary usage, else as a device usage) that passes `test`.
platform::HidDeviceRef centauriLookup(int vid, bool (*test)(const platform::HidDeviceInfo&),
                                      const std::vector<int>& pids = {});

}  // namespace ovik
