#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovik::udev {

// One USB device the program may open: a vendor and either one product or,
// when `product` is empty, any product of that vendor. `users` names what
// opens it (board ids, or the battery reader).
struct UsbId {
    uint16_t vendor = 0;
    std::optional<uint16_t> product;
    std::set<std::string> users;
};

// Every USB vendor:product the program opens a hidraw node of: each
// catalogue board's own, every one its presence test and its link look up
// (receivers, second interfaces, other product ids of the same model), and
// the receivers the battery reader talks to. Sorted by vendor, then product;
// a vendor matched whole swallows its single products.
std::vector<UsbId> usbIds();

// The udev rules the key remapping needs: the keyboards' event nodes and
// /dev/uinput, for the seat's user only.
std::string keyRemapRules();

// The udev rule file granting the seat's user those devices' hidraw nodes
// and what the key remapping needs (keyRemapRules()), and nothing else.
std::string ruleText(const std::vector<UsbId>& ids);

}  // namespace ovik::udev
