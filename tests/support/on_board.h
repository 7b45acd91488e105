#pragma once

#include <optional>
#include <string>

#include "effects/option_store.h"
#include "boards/render_board.h"
#include "effects/render_context.h"

namespace ovik::testing_support {

// Option reads on this thread run under a board of their own for the life of
// the guard, so that values a test writes there reach no other test.
class OnBoard {
  public:
    explicit OnBoard(std::string prefix) : prefix_(std::move(prefix)) {
        RenderContext::setOptPrefix(prefix_);
    }
    ~OnBoard() { RenderContext::setOptPrefix(std::nullopt); }
    OnBoard(const OnBoard&) = delete;
    OnBoard& operator=(const OnBoard&) = delete;

    // Stores an option value for this board.
    void set(const char* key, const char* value) const { setOpt(key, value, prefix_); }

  private:
    std::string prefix_;
};

// This thread renders for the board `id` (as its player thread does) for the
// life of the guard: live meters, per-board smoothing and simulations.
class RendersFor {
  public:
    explicit RendersFor(const std::string& id) { RenderContext::setBoard(id); }
    ~RendersFor() { RenderContext::setBoard(std::nullopt); }
    RendersFor(const RendersFor&) = delete;
    RendersFor& operator=(const RendersFor&) = delete;
};

}  // namespace ovik::testing_support
