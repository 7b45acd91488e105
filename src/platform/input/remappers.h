#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace ovik::platform {

// Other key remappers of this machine. Each of them takes keyboards over
// the way the program's own remapping does, and a keyboard one of them holds
// never reaches ours: the user is told which one runs.
//
// The names of the known remapping services found running, once each, in
// the order of the table (their processes are looked up by the executable
// name the system keeps for each process under `proc`). Reads the process
// table: not for the GUI thread.
std::vector<std::string> runningRemappers(const std::filesystem::path& proc = "/proc");

// The table: the executable name of a service's process (as the system
// keeps it, cut to 15 bytes) and the name shown to the user. A constant
// table without a destructor: a scan still running on a worker while the
// process exits reads it safely.
struct RemapperName {
    const char* process;
    const char* shown;
};
std::span<const RemapperName> knownRemappers();

}  // namespace ovik::platform
