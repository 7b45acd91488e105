#pragma once

#include <functional>
#include <map>
#include <optional>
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

// Whether a model number (none: it cannot be read now) is a board's own.
using ModelRule = std::function<bool(std::optional<int> model)>;

// The lighting interface of the group's board `tag`: the one its link holds
// now, else the first 258A:010C interface on usage page 0xFF00 whose feature
// reports take 520 bytes, that no other board's link holds and whose model
// (BYModel, read here when not known yet) `rule` takes. Each keyboard of the
// group thus goes to the board of its own model, however many are plugged.
platform::HidDeviceRef iface(const std::string& tag, const ModelRule& rule);
// The F87 Pro's own: iface("f87pro", isModel).
platform::HidDeviceRef iface();
// The F87 Pro takes a keyboard whose model is one of models(), or cannot be
// read (a keyboard another board's link holds is never asked). Logs an
// unsupported model once per run.
bool isModel(std::optional<int> model);
// Forgets which unsupported models were logged, so a test sees its own line.
void forgetLoggedForTesting();

// Models of the F87 Pro family that are driven as the F87 Pro: number -> name.
const std::map<int, std::string>& models();

// An F87 Pro family keyboard is plugged: iface() finds one.
bool isPresent();

// The LEDs the F87 Pro link writes for a board: the template keys, what the
// board's calibration adds, and the extra LEDs.
F87Used::Set3 used(const std::string& id = "f87pro");

}  // namespace F87Pro

}  // namespace ovik
