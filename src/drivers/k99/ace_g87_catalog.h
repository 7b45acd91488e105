#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// Catalogue entries of the ACE, G87 and GK102 keyboards; each built once.
const std::shared_ptr<const Board>& ace75();
const std::shared_ptr<const Board>& ace75k16();
const std::shared_ptr<const Board>& g87v1();
const std::shared_ptr<const Board>& g87v2();
const std::shared_ptr<const Board>& g87v2rx();
const std::shared_ptr<const Board>& g87v2k1();
const std::shared_ptr<const Board>& gk102();
// One board per ACE 68 model.
const std::vector<std::shared_ptr<const Board>>& ace68();

}  // namespace ovik::catalog
