#pragma once

#include <string>

namespace ovik::platform {

// An errno value as a person reads it in a log line or an alert: its name
// and a few words of Chinese, e.g. "EACCES(没有权限)". A value without a
// gloss keeps its name (or its number) and says it is a system error.
std::string errnoText(int err);

}  // namespace ovik::platform
