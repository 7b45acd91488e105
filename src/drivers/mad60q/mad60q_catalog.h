#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// The family's boards, each built once on first use; the MAD 60 V2 and MAD
// 68 V2 are one board per product id.
const std::shared_ptr<const Board>& mad60q();
const std::shared_ptr<const Board>& titan68();
const std::shared_ptr<const Board>& mad75dual();
const std::vector<std::shared_ptr<const Board>>& mad60v2();
const std::vector<std::shared_ptr<const Board>>& mad68v2();

}  // namespace ovik::catalog
