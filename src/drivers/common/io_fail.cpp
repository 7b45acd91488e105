#include "drivers/common/io_fail.h"

#include "platform/files/errno_text.h"

namespace ovik {

std::string ioFailText(platform::HidResult r) {
    return ioFailText(platform::errorCode(r));
}

std::string ioFailText(int32_t code) {
    return platform::errnoText(platform::errnoOf(code));
}

std::string sendFailText(platform::HidResult r) {
    return sendFailText(platform::errorCode(r));
}

std::string sendFailText(int32_t code) {
    return "发送失败 " + ioFailText(code);
}

}  // namespace ovik
