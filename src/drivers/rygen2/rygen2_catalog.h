#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The RyGen2 boards: the FL Air108 and five Valkyrie keyboards, each built
// once on first use.
const std::shared_ptr<const Board>& flAir108();
const std::shared_ptr<const Board>& vk99v2();
const std::shared_ptr<const Board>& vk87v2();
const std::shared_ptr<const Board>& vk87maxv2();
const std::shared_ptr<const Board>& vk75max();
const std::shared_ptr<const Board>& vk75();

}  // namespace ovik::catalog
