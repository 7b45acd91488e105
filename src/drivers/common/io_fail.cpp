#include "drivers/common/io_fail.h"

#include "platform/files/errno_text.h"

namespace ovik {

std::string ioFailText(platform::HidResult r) {
    return ioFailText(platform::errorCode(r));
}

std::string ioFailText(int32_t code) {
    return platform::errnoText(platform::errnoOf(code));
}

}  // namespace ovik
