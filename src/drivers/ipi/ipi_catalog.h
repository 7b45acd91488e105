#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The catalogue entries of the IPI-chip keyboards, each built once on first
// use.
const std::shared_ptr<const Board>& k98pro();
const std::shared_ptr<const Board>& aurora65();
const std::shared_ptr<const Board>& hero68he();
const std::shared_ptr<const Board>& hero84he();
const std::shared_ptr<const Board>& aurora75pp();

}  // namespace ovik::catalog
