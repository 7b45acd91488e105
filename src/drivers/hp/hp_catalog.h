#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The HP GT06 on its cable, built once on first use.
const std::shared_ptr<const Board>& hpGt06();
// The same keyboard through its 2.4 GHz receiver; present only while the
// cable is not plugged in. Shares the wired entry's settings.
const std::shared_ptr<const Board>& hpGt06Rx();

}  // namespace ovik::catalog
