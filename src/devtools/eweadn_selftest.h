#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ovik {

// `--eweadn-selftest`: checks, without any device, the routines that guard
// an Eweadn keyboard's own settings (the settings-reply check, the command
// whitelist, the brightness hint) and the model table and key maps of five
// models. Prints one line per check and the summary; answers the exit status.
int runEweadnSelftest(std::ostream& out);

// The switch body of the process entry.
int eweadnSelftestSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
