#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The catalogue entries of the G5 family, each built once on first use from
// its model record (B75).
const std::shared_ptr<const Board>& b75();
const std::shared_ptr<const Board>& lingbaoK98Pro();
const std::shared_ptr<const Board>& mchoseZ75();
const std::shared_ptr<const Board>& rkT75();
const std::shared_ptr<const Board>& vgnV98v3();
const std::shared_ptr<const Board>& vgnV98v3b();
const std::shared_ptr<const Board>& mchoseG98Pro();
const std::shared_ptr<const Board>& rkR87ProRF();

// The RK G98: defined, but not in the application's board list.
const std::shared_ptr<const Board>& rkG98();

}  // namespace ovik::catalog
