#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik {

// Catalogue entries of the Sonix wired models. Each is built once, on first
// use (concurrent first readers wait for it), and the same board is returned
// afterwards.
namespace catalog {

// The AULA F98 Pro V3 on its cable, with the built-in F98 key map.
const std::shared_ptr<const Board>& f98wired();

const std::shared_ptr<const Board>& kt68();
const std::shared_ptr<const Board>& ak650();
const std::shared_ptr<const Board>& vk99v1();
const std::shared_ptr<const Board>& valkyrie75();
const std::shared_ptr<const Board>& nova75();
const std::shared_ptr<const Board>& ajazzAk980();
const std::shared_ptr<const Board>& langtuLt104();
const std::shared_ptr<const Board>& aulaS87pro();

}  // namespace catalog

}  // namespace ovik
