#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ovik {

// `--zoneshow-selftest`: how light shows travel with the zoned effects whose
// zones play them. A zoned effect exported as a preset file carries its
// shows; importing the file reuses a local show of the same content,
// installs a changed one under a new name and points the zone at it, keeps
// built-in shows local and keeps a zone whose show exists nowhere (with a
// note). Then every built-in show is checked to name only effects that exist
// and, when fixed, a valid transition. Runs only on its own store key: the
// process starts itself again with OVIK_SHOWS_KEY set when it is not.
// Prints one line per check and the summary; answers the exit status.
int runZoneShowSelftest(std::ostream& out);

// The switch body of the process entry.
int zoneshowSelftestSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
