#pragma once

#include <optional>
#include <string>

namespace ovik {

// What render code on this thread knows about the board it renders for. A
// player thread sets it once before it renders; so do other threads that
// render for a board (previews, editors). Each thread has its own.
namespace RenderContext {

// The prefix under which effect options of this thread's board are read
// ("ovik.optP"); std::nullopt clears it.
void setOptPrefix(std::optional<std::string> prefix);
const std::optional<std::string>& optPrefix();

}  // namespace RenderContext

}  // namespace ovik
