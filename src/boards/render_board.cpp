/*
 * Keeps one optional board id per thread, so no lock is needed and threads never see each other's.
 */
#include "boards/render_board.h"

#include <utility>

namespace ovik::RenderContext {

namespace {
thread_local std::optional<std::string> threadBoard;
}  // namespace

void setBoard(std::optional<std::string> boardId) {
    threadBoard = std::move(boardId);
}

const std::optional<std::string>& board() {
    return threadBoard;
}

}  // namespace ovik::RenderContext
