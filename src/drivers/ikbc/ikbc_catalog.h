#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The ikbc 108S, built once on first use.
const std::shared_ptr<const Board>& ikbc108s();

}  // namespace ovik::catalog
