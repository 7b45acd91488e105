#include "effects/render_context.h"

#include <utility>

#include "platform/frame_path.h"

namespace ovik::RenderContext {

namespace {
thread_local std::optional<std::string> threadOptPrefix;
thread_local const KeySlots* threadLayout = nullptr;
thread_local uint64_t threadLayoutGen = 0;
}  // namespace

void setOptPrefix(std::optional<std::string> prefix) {
    threadOptPrefix = std::move(prefix);
}

const std::optional<std::string>& optPrefix() {
    return threadOptPrefix;
}

void setLayout(const KeySlots* keys) {
    threadLayout = keys;
    ++threadLayoutGen;
}

OVIK_FRAME_PATH const KeySlots* layout() {
    return threadLayout;
}

OVIK_FRAME_PATH uint64_t layoutGeneration() {
    return threadLayoutGen;
}

}  // namespace ovik::RenderContext
