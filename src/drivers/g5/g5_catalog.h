#pragma once

#include <memory>

#include "boards/board.h"
#include "drivers/g5/g5_link.h"

namespace ovik {

namespace B75 {

// The model records, each built once.
const G5Profile& def();  // the B75 itself
const G5Profile& lingbaoK98Pro();
const G5Profile& mchoseZ75();
const G5Profile& mchoseZ75S();  // defined, but no entry drives it
const G5Profile& rkT75();
const G5Profile& mchoseG98Pro();
const G5Profile& rkR87ProRF();
const G5Profile& vgnV98v3();
const G5Profile& vgnV98v3b();

}  // namespace B75

namespace catalog {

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

}  // namespace catalog

}  // namespace ovik
