#pragma once

#include <functional>
#include <string>

#include "platform/hid/hid_service.h"

namespace ovik {

// Whether a found interface is the asking board's own keyboard (its model,
// its name ...).
using IfaceAccept = std::function<bool(const platform::HidDeviceRef&)>;

// The lighting interface of board `tag`, a whole-frame keyboard with these
// ids: the one its link holds now (BYGate), else the first interface on the
// vendor page whose feature reports take a whole frame, that no other
// board's link holds and that `accept` takes (any, when empty). Opens
// nothing itself; `accept` may probe.
platform::HidDeviceRef featureInterface(int vid, int pid, const std::string& tag,
                                        const IfaceAccept& accept = {});

}  // namespace ovik
