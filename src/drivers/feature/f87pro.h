#pragma once

#include <map>
#include <string>

#include "boards/key_slot.h"
#include "drivers/feature/f87_used.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The 258A:010C group: keyboards of many makers behind one USB id and one
// vendor lighting interface, told apart by the model number they answer
// (BYModel). What every link and presence test of the group starts from.
namespace F87Pro {

inline constexpr int vid = 0x258A;
inline constexpr int pid = 0x010C;
// The keep-alive most of the group's catalogue links pass to F87ProLink.
inline constexpr double k916KeepAlive = 0.2;

// The F87 Pro's key map ("f87pro_map"), loaded once.
const KeySlots& keys();

// The lighting interface: the one a link holds now, else the first 258A:010C
// interface on usage page 0xFF00 whose feature reports take 520 bytes.
platform::HidDeviceRef iface();

// Models of the F87 Pro family that are driven as the F87 Pro: number -> name.
const std::map<int, std::string>& models();

// An F87 Pro family keyboard is plugged: its model is one of models(), or
// cannot be read while no other family's link ("aula-f99") holds the
// interface. Logs an unsupported model once per run.
bool isPresent();

// The LEDs the F87 Pro link writes for a board: the template keys, what the
// board's calibration adds, and the extra LEDs.
F87Used::Set3 used(const std::string& id = "f87pro");

}  // namespace F87Pro

}  // namespace ovik
