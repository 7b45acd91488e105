#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovik::platform {

// Reading what the kernel tells about HID devices in sysfs and udev: the
// values are plain text, so they are parsed here, apart from the udev calls.

// The bus, vendor and product of a HID device's "HID_ID" property, written
// as "0003:00003837:00003033" (hexadecimal fields).
struct HidId {
    uint32_t bus = 0;
    uint32_t vendor = 0;
    uint32_t product = 0;
    bool operator==(const HidId&) const = default;
};
std::optional<HidId> parseHidId(std::string_view text);

// The kernel's instance number of a HID device, from its name
// "0003:3837:3033.000A" (the hexadecimal part after the dot). Each device
// the kernel creates gets the next number, so it tells a device plugged in
// again from the one before.
std::optional<uint64_t> parseHidInstance(std::string_view sysname);

// "KEY=value" lines (a uevent file); lines without '=' are skipped.
std::map<std::string, std::string> parseUevent(std::string_view text);

// A whole-text hexadecimal number such as "0a" or "0x1A2B"; surrounding
// blanks and a trailing newline are allowed.
std::optional<uint32_t> parseHex(std::string_view text);
// The same for decimal text.
std::optional<uint32_t> parseDec(std::string_view text);

// A 32-bit location for a USB device: its bus number in the top byte, then
// one nibble per port on the way from the root (the "devpath" such as "1.4").
// All interfaces of one device share it; a port above 15 keeps its low nibble.
uint32_t usbLocationId(uint32_t busnum, std::string_view devpath);

// "USB", "Bluetooth", "I2C", "SPI" or "Virtual" for a HID bus type; "" for others.
std::string hidTransport(uint32_t bus);

// The access decision: the user has access when some USB keyboard interface
// opens, or when there is no USB keyboard interface to try (nothing to ask
// for then). Other HID devices do not count: a security key may be open to
// the user while keyboards are not.
struct HidAccessProbe {
    bool usbKeyboard = false;  // a USB interface with a keyboard collection (page 1, usage 6)
    bool opened = false;       // it could be opened for reading
};
bool hidAccessGranted(const std::vector<HidAccessProbe>& probes);

}  // namespace ovik::platform
