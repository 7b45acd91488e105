#include "effects/render_context.h"

#include <utility>

namespace ovik::RenderContext {

namespace {
thread_local std::optional<std::string> threadOptPrefix;
}  // namespace

void setOptPrefix(std::optional<std::string> prefix) {
    threadOptPrefix = std::move(prefix);
}

const std::optional<std::string>& optPrefix() {
    return threadOptPrefix;
}

}  // namespace ovik::RenderContext
