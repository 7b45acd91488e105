#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The EV-protocol keyboards, each built once on first use. Building any of
// them installs the software-mode controllers (EvModes).
const std::shared_ptr<const Board>& vgn98();
const std::shared_ptr<const Board>& vgn98v2();
const std::shared_ptr<const Board>& lio87();
const std::shared_ptr<const Board>& atkV75x();
const std::shared_ptr<const Board>& atkZ87();
const std::shared_ptr<const Board>& atkZ87v2();
const std::shared_ptr<const Board>& rainy75();
// Declared but not listed in the catalogue: no lights page drives it.
const std::shared_ptr<const Board>& crush80();

}  // namespace ovik::catalog
