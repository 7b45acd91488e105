#pragma once

#include <optional>
#include <string>

namespace ovik {

// The board whose frames this thread renders. A player sets it on its own
// thread when the thread starts, so that code deep inside a renderer (the
// effect centres) knows the board without it being passed down. Each thread
// has its own; a thread that never set it renders for no particular board.
namespace RenderContext {

void setBoard(std::optional<std::string> boardId);
const std::optional<std::string>& board();

}  // namespace RenderContext

}  // namespace ovik
