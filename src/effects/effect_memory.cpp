#include "effects/effect_memory.h"

#include <memory>
#include <string>
#include <utility>

#include "boards/render_board.h"

namespace ovik {

namespace {

// Paint keeps at most 60 blobs; one frame rarely brings more than a few new
// presses, so this much room means the list never grows while it renders.
constexpr size_t kBlobRoom = 192;

struct Context {
    std::optional<std::string> board;
    std::unique_ptr<EffectMemory> memory;
};

// This thread's memories, one per board it rendered for. A player thread has
// exactly one; the list is searched linearly for that reason.
thread_local std::vector<Context> contexts;

}  // namespace

FxMemory::FxMemory() {
    blobs.reserve(kBlobRoom);
}

EffectMemory& EffectMemory::here() {
    const std::optional<std::string>& board = RenderContext::board();
    for (Context& c : contexts) {
        if (c.board == board) return *c.memory;
    }
    contexts.push_back(Context{board, std::make_unique<EffectMemory>()});
    return *contexts.back().memory;
}

void EffectMemory::reset() {
    contexts.clear();
}

bool EffectMemory::onBoardThread() {
    return RenderContext::board().has_value();
}

}  // namespace ovik
