#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// The catalogue entries of the 258A:010C group and of the K98. Each is built
// once, on first use, and never changes. At most one entry of the group is
// present for a plugged 258A:010C keyboard: the one whose model it answers.

// The F87 Pro itself (and the models driven as the F87 Pro).
const std::shared_ptr<const Board>& f87pro();

const std::shared_ptr<const Board>& aulaF99();
const std::shared_ptr<const Board>& aulaF75();
const std::shared_ptr<const Board>& leobogHi98();
const std::shared_ptr<const Board>& leobogHi8();
const std::shared_ptr<const Board>& sg75();
const std::shared_ptr<const Board>& leobogHi75();
const std::shared_ptr<const Board>& lingbaoK98();
const std::shared_ptr<const Board>& k99v2();
const std::shared_ptr<const Board>& kx75();
const std::shared_ptr<const Board>& mchoseG98();
const std::shared_ptr<const Board>& ausdomH75();
const std::shared_ptr<const Board>& mxrsScc100();

// One board per K98 product id, "k98" and "k98-027d", sharing one prefix.
const std::vector<std::shared_ptr<const Board>>& k98();

}  // namespace ovik::catalog
