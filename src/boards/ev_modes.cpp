#include "boards/ev_modes.h"

namespace ovik {

std::shared_ptr<EvSoftMode> EvModes::of(const std::string& /*boardId*/) {
    return nullptr;
}

}  // namespace ovik
