#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace ovik::platform {

// How long a report transfer of the Linux backend may keep its caller
// waiting: `timeout` seconds for each of `reports` reports, where a time-out
// that is not a positive number stands for kHidIoTimeout. Every wait is
// kept exactly, however long; one beyond what a deadline can hold (over
// some 30 years) is none: the transfer then waits for the device with no
// deadline at all.
std::optional<std::chrono::steady_clock::duration> hidTransferWait(double timeout, size_t reports);

}  // namespace ovik::platform
