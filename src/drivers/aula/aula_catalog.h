#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// The catalogue entries of the AULA-chip keyboards: by cable (the AULA-chip
// wired link) and through the two 2.4 GHz receivers that take AA 35 packets.
// Each is built once, on first use, and never changes.

// Wired.
const std::shared_ptr<const Board>& aulaF87S();
const std::shared_ptr<const Board>& nova98();
// One entry per F87 Pro V2 product id, in the order of F87V2::pids.
const std::vector<std::shared_ptr<const Board>>& f87v2();
const std::shared_ptr<const Board>& nut87();
const std::shared_ptr<const Board>& dk108();
const std::shared_ptr<const Board>& vega108();
const std::shared_ptr<const Board>& ganssGs3108();
const std::shared_ptr<const Board>& nut75();
const std::shared_ptr<const Board>& sunny75();
const std::shared_ptr<const Board>& x87();
const std::shared_ptr<const Board>& x75pro();
// NEO108 on 0x8006 (ANSI) and 0x8007 (ISO).
const std::vector<std::shared_ptr<const Board>>& neo108();
const std::shared_ptr<const Board>& neo108v2();
// One entry per product id of LangtuT87::pids.
const std::vector<std::shared_ptr<const Board>>& langtuT87();
// Its product id is the one attached when it is first built (0x80A2 when none).
const std::shared_ptr<const Board>& aulaMini60();
const std::shared_ptr<const Board>& al98pro();

// Through the 2.4 GHz receivers.
const std::shared_ptr<const Board>& al98pro24g();
const std::shared_ptr<const Board>& nova98Rx();

}  // namespace ovik::catalog
