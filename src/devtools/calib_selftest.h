#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ovik {

// `--calib-selftest`: what key calibration relies on, checked against a
// recording link instead of a keyboard. A real player is held for
// calibration and must send nothing while held (whatever it is told to play),
// give its link up, resume when released, keep the idle pause while held,
// and hold at once when it never played; the catalogue must know which
// entries are one physical keyboard. Runs in snapshot mode: no device is
// opened, and the settings live in memory only.
int runCalibSelftest(std::ostream& out);

int calibSelftestSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
