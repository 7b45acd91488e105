#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "drivers/g5/g5_proto.h"
#include "platform/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The 6-byte identifying record (psd) of a G5 keyboard, read with one
// feature-report exchange and cached per USB location for the life of the
// program. After a failure the location is not probed again for 10 s; after
// the third it is given up until the program restarts. An interface a link
// holds (BYGate) is never probed.
namespace G5Model {

using Psd = std::array<uint8_t, G5Table::psdLength>;
using RidOf = std::function<std::optional<uint8_t>(const platform::HidDeviceRef&)>;

// The psd, or none. Blocks for about 30 ms plus the device's answer time;
// the exchange takes its interface's turn of BYGate::exchanges(), answering
// none at once while another user has it. `ridOf` defaults to B75::rid.
std::optional<Psd> psd(const platform::HidDeviceRef& dev, const RidOf& ridOf = {},
                       size_t reportLength = G5Table::reportLength);
// The model number (psd bytes 4 and 5, high byte first), or none.
std::optional<int> of(const platform::HidDeviceRef& dev);

// --- Codec --------------------------------------------------------------------
// "LocationID" as 32 bits when present and not 0, else the registry id with
// bit 63 set.
uint64_t locationKey(const platform::HidDeviceRef& dev);
// The query: `reportLength` bytes, report id first.
std::vector<uint8_t> request(uint8_t rid, size_t reportLength);
// Where the answer's body starts: 1 when byte 0 repeats the report id.
size_t bodyAt(std::span<const uint8_t> answer, uint8_t rid);
// The psd of an answer whose body starts with G5Table::answer; none otherwise.
// Bytes past the end of the answer count as 0x00.
std::optional<Psd> parse(std::span<const uint8_t> answer, uint8_t rid);
int modelOf(const Psd& psd);

// Tests: forget every cached psd and failure, and take time from `clock`.
void resetForTesting(platform::Clock& clock = platform::Clock::system());

}  // namespace G5Model

}  // namespace ovik
