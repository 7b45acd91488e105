#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The ZH980 on the KT68's ids, built once on first use.
const std::shared_ptr<const Board>& zh980Sonix();

}  // namespace ovik::catalog
