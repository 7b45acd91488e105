/*
 * Words a failed transfer for the log by way of its errno.
 */
#include "drivers/common/io_fail.h"

#include "platform/files/errno_text.h"

namespace ovik {

std::string ioFailText(platform::HidResult r) {
    return platform::errnoText(platform::errnoOf(r));
}

std::string sendFailText(platform::HidResult r) {
    return "发送失败 " + ioFailText(r);
}

}  // namespace ovik
