#pragma once

#include <optional>
#include <string>

#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The model text a Nuvoton keyboard reports on its vendor interface
// (comma-separated fields, the fifth being the model id), cached per
// interface for the life of the process: a keyboard keeps its answer until
// it is plugged in again (a new interface). A keyboard that did not answer is
// not asked again for 10 s.
//
// Runs on the calling thread, whose run loop carries the reply, and blocks it
// for up to 0.3 s on a first query. Callable from any thread; the cache has
// its own lock, never held across a query.
namespace FlModel {

inline constexpr double kWait = 0.3;
inline constexpr double kSlice = 0.01;
inline constexpr double kRetryAfter = 10.0;

std::optional<std::string> of(const platform::HidDeviceRef& device);
std::optional<std::string> of(const platform::HidDeviceRef& device, LinkTime& time);

// Forgets every answer and every silence (tests only: simulated devices of
// separate tests reuse interface numbers).
void forgetForTesting();

}  // namespace FlModel

}  // namespace ovik
