#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// The catalogue entries of the ATK raw-HID keyboards: one board per product
// id of each model, built once on first use.
const std::vector<std::shared_ptr<const Board>>& edge63();
const std::vector<std::shared_ptr<const Board>>& rs7v2();
const std::vector<std::shared_ptr<const Board>>& fuzzy60v2();
const std::vector<std::shared_ptr<const Board>>& hex80();

}  // namespace ovik::catalog
