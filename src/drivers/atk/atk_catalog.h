#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/board.h"
#include "boards/key_map.h"
#include "boards/key_slot.h"
#include "drivers/atk/atk_proto.h"

namespace ovik {

namespace Atk {

const AtkModel& edge63();
const AtkModel& rs7v2();
const AtkModel& fuzzy60v2();
const AtkModel& hex80();

// The four map names, read once on first use from any thread.
struct MapEntry {
    KeySlots keys;
    ExtraLeds extra;
};
const MapEntry* map(const std::string& name);

// One board per product id of the model, in the order of its list.
std::vector<std::shared_ptr<const Board>> boards(const AtkModel& m);

}  // namespace Atk

}  // namespace ovik

namespace ovik::catalog {

// The catalogue entries of the ATK raw-HID keyboards: one board per product
// id of each model, built once on first use.
const std::vector<std::shared_ptr<const Board>>& edge63();
const std::vector<std::shared_ptr<const Board>>& rs7v2();
const std::vector<std::shared_ptr<const Board>>& fuzzy60v2();
const std::vector<std::shared_ptr<const Board>>& hex80();

}  // namespace ovik::catalog
