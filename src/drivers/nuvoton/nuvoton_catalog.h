#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/board.h"
#include "boards/key_map.h"
#include "drivers/common/link_time.h"
#include "drivers/nuvoton/cmk87_catalog.h"
#include "drivers/nuvoton/nuvoton_model_table.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The Nuvoton-chip keyboards without an entry of their own: found at
// catalogue time on the known ids, asked for their model id, and described
// by the resource table "nuvoton_models" (display name and layout per model
// id, key positions per layout). A model the table does not know still gets
// a board, with the generic full-size layout "Full".
namespace Nuvoton {

// The ids probed, in this order.
inline constexpr NuvotonIds ids[] = {
    {0x0416, 0xC345}, {0x0416, 0xB23C}, {0x0416, 0x7372}, {0x05AC, 0x024F}};

// Every vendor lighting interface with these ids, whatever its product name.
std::vector<platform::HidDeviceRef> ifaces(int vid, int pid);
// The first of them; null when there is none.
platform::HidDeviceRef iface(int vid, int pid);
// The generic keyboard's interface: the first of them whose keyboard reports
// a model id that no board of its own takes (not a CMK87 or FL980, which may
// sit on the same ids).
platform::HidDeviceRef genericIface(int vid, int pid, LinkTime& time);

// The model id the keyboard behind `device` reports.
std::optional<std::string> modelID(const platform::HidDeviceRef& device, LinkTime& time);
// The generic keyboard found at these ids, if any.
std::optional<Model> other(int vid, int pid, const Table& table, LinkTime& time);
std::optional<Model> other(int vid, int pid);

// The catalogue entries of the generic keyboards connected now, in the
// order of `ids`; none in snapshot mode.
std::vector<std::shared_ptr<const Board>> boards(const Table& table, LinkTime& time);
std::vector<std::shared_ptr<const Board>> boards();

}  // namespace Nuvoton

}  // namespace ovik
