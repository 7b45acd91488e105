#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// Catalogue entries of the boards that speak the MCHOSE lighting protocol
// with the K99's own key maps. Each is built once, on first use (concurrent
// first readers wait for it), and the same board is returned afterwards.

// The K99 V3 through its 2.4 GHz receiver, and on its cable. Both share the
// prefix "lights.", so they count as one keyboard and share their settings.
const std::shared_ptr<const Board>& k99();
const std::shared_ptr<const Board>& k99wired();

// The MIX 87 in its two hardware versions (on the cable, each with its own
// ids); the LEDs without a key show a neighbouring key's colour.
const std::shared_ptr<const Board>& mix87();
const std::shared_ptr<const Board>& mix87v1();

}  // namespace ovik::catalog
