#include "platform/input/key_state.h"

#include <mutex>

#include "platform/session/ovik_run.h"

namespace ovik::platform {

namespace {
std::mutex forcedMu;  // guards forced
std::optional<std::vector<uint16_t>> forced;
}  // namespace

std::vector<uint16_t> heldKeyCodes() {
    {
        std::lock_guard lock(forcedMu);
        if (forced) return *forced;
    }
    if (OvikRun::snapshot()) return {};
    return evdevHeldKeyCodes();
}

void setHeldKeysForTesting(std::optional<std::vector<uint16_t>> codes) {
    std::lock_guard lock(forcedMu);
    forced = std::move(codes);
}

}  // namespace ovik::platform
