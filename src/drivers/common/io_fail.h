#pragma once

#include <string>

#include "platform/hid/hid_types.h"

namespace ovik {

// How a device link's log lines name a failed transfer: the errno of what
// went wrong with a few words of Chinese ("ETIMEDOUT(超时)", "ENODEV(设备不在了)",
// "EIO(输入输出错误)"), never the result's own name.
std::string ioFailText(platform::HidResult r);

// How every link names a failed write: "发送失败 <errno>" ("发送失败
// EIO(输入输出错误)"), the start of each send-failure line (LinkCore's) and of
// the error texts and lines a family puts together itself.
std::string sendFailText(platform::HidResult r);

}  // namespace ovik
