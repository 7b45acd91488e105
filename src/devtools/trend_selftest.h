#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ovik {

// `--trend-selftest [file]`: the trend scenes rendered point by point on the
// key positions of a reference file and compared with the colours it holds
// (made by scripts/gen_trend_reference.py from the scenes' formulas). The
// file defaults to "fx.expected.json" in the working folder. Exit status 0
// when every channel is within 0.5/255, 1 otherwise, 2 when the file cannot
// be used.
int runTrendSelftest(const std::string& path, std::ostream& out);

int trendSelftestSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
