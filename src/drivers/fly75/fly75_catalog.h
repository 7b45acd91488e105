#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// One board per Fly75 model, in table order, built once.
const std::vector<std::shared_ptr<const Board>>& fly75();

}  // namespace ovik::catalog
