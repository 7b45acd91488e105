#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ovik {

// `--wooting-selftest`: the Wooting protocol layer checked without a
// keyboard: colour packing, the frame body, packets of both protocol
// generations, the command whitelists, report sizes from a descriptor, the
// version reply, the model table with its key maps, and the boards made from
// it. Prints one line per check and the summary; the exit status.
int runWootingSelftest(std::ostream& out);

int wootingSelftestSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
