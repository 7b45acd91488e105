#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// The keyboards that take 0xDD frames, each built once on first use. The
// lists hold one board per product id, in the model's order.
const std::vector<std::shared_ptr<const Board>>& flAlpha75();
const std::shared_ptr<const Board>& readsonHw108();
const std::vector<std::shared_ptr<const Board>>& rkK99();
const std::shared_ptr<const Board>& rkR87ProV2();
const std::vector<std::shared_ptr<const Board>>& vgnFlash68();
const std::shared_ptr<const Board>& hacker75m();
const std::shared_ptr<const Board>& agx60();

}  // namespace ovik::catalog
