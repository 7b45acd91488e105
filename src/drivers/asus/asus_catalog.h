#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// The ROG keyboards, one board per model and product id, then the AZOTH
// through its Omni receiver; built once on first use.
const std::vector<std::shared_ptr<const Board>>& auraKb();
const std::shared_ptr<const Board>& auraOmni();
// The TX75.
const std::shared_ptr<const Board>& tx75();

}  // namespace ovik::catalog
