#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "boards/key_slot.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// Small HID helpers that several driver families share: interface lookup by
// vendor, product and usage, device properties, the key-map and blend tables
// of the bundle, and report padding. No state: every call stands alone, and
// callers keep what they need (opened devices, loaded tables).
namespace HidHelpers {

// A failed HID request, as device links hand it back: the I/O return code of
// the failed write (platform::ioreturn), or notOpen when no device was open.
struct HidFail {
    int32_t rc = platform::ioreturn::error;

    static HidFail of(platform::HidResult r) { return HidFail{platform::errorCode(r)}; }
    // How log lines print it: the errno it stands for, "EBADF(没有打开)".
    std::string text() const;
    bool operator==(const HidFail&) const = default;
};

// Interfaces of vendor `vid` (and product `pid` when given) whose primary
// usage is (page, usage); when there is none, those that list (page, usage)
// among their usage pairs. Opens nothing.
std::vector<platform::HidDeviceRef> ifaces(int vid, std::optional<int> pid, uint32_t page,
                                           uint32_t usage);

// Device properties; "" or 0 when the device lacks them.
std::string product(const platform::HidDeviceRef& device);
int vid(const platform::HidDeviceRef& device);
int pid(const platform::HidDeviceRef& device);

// A key map in key units with its LED count: the file's "leds" when it is a
// whole number, else one more than the highest key slot (0 without keys).
struct KeyMapWithLeds {
    KeySlots keys;
    int64_t leds = 0;
};
KeyMapWithLeds map(const std::string& name, const KeyMap::Finder& finder = KeyMap::find);

// One LED of a blend table and the key slots whose colours mix into it.
struct BlendSource {
    int64_t slot = 0;
    double w = 0;
    bool operator==(const BlendSource&) const = default;
};
struct BlendEntry {
    int64_t led = 0;
    std::vector<BlendSource> src;
    bool operator==(const BlendEntry&) const = default;
};
using Blend = std::vector<BlendEntry>;
// The "map" member of a bundle file, [[led, [[slot, weight], ...]], ...], in
// file order; empty when the file is missing or not of that shape.
Blend blend(const std::string& name, const KeyMap::Finder& finder = KeyMap::find);

// Exactly `n` bytes: `bytes` cut to n, or followed by zeros up to n.
std::vector<uint8_t> pad(std::vector<uint8_t> bytes, size_t n);

}  // namespace HidHelpers

}  // namespace ovik
