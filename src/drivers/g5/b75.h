#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "drivers/g5/g5_profile.h"
#include "drivers/g5/g5_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The G5 family's shared values and model records.
namespace B75 {

inline constexpr std::array<uint8_t, 8> head = G5Table::head;
inline constexpr int vid = 0x258A;
inline constexpr int pid = 0x01E7;
inline constexpr const char* tag = "ilovbee-b75";
inline constexpr int model = 18;

// The lighting report id from the device's "ReportDescriptor": a 519-byte
// feature in a vendor collection. None without a descriptor.
std::optional<uint8_t> rid(const platform::HidDeviceRef& dev);
// The model's name for log lines: "(迈从 Z75)", ..., "(不认得,不接)".
std::string modelName(int model);

// The model records, each built once.
const G5Profile& def();  // the B75 itself
const G5Profile& lingbaoK98Pro();
const G5Profile& mchoseZ75();
const G5Profile& mchoseZ75S();  // defined, but no entry drives it
const G5Profile& rkT75();
const G5Profile& mchoseG98Pro();
const G5Profile& rkR87ProRF();
const G5Profile& vgnV98v3();
const G5Profile& vgnV98v3b();

}  // namespace B75

// The RK G98, whose reports are 520 or 521 bytes on report id 6.
namespace RkG98 {

inline constexpr int vid = 0x258A;
inline constexpr int pid = 0x014C;
inline constexpr const char* tag = "rk-g98";
inline constexpr G5Model::Psd psd = {0x03, 0x00, 0x00, 0x00, 0x00, 0x71};  // model 113
inline constexpr uint8_t reportId = 6;

const KeySlots& keys();
// 520 when the descriptor has a 519-byte feature on report id 6 in a vendor
// collection, else 521 for a 520-byte one, else none.
std::optional<size_t> reportLength(const platform::HidDeviceRef& dev);
// 6 when reportLength knows the device, else none.
std::optional<uint8_t> rid(const platform::HidDeviceRef& dev);
// The interface its own link holds, else the first with these ids that no
// other link holds and that answers this psd.
platform::HidDeviceRef iface();
std::shared_ptr<F87ProLink> link();

}  // namespace RkG98

}  // namespace ovik
