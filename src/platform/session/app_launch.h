#pragma once

#include <cstdint>
#include <string>

namespace ovik::platform {

// What opening an application came to.
struct AppLaunch {
    bool ok = false;
    std::string path;   // what was (or would have been) started
    int64_t pid = 0;    // the started process; 0 when none
    std::string error;  // why not, for a person
};

// Starts the program at `path` (a path or a "file://" URL) on its own, with
// no arguments. The path is data: it is started directly, never handed to a
// shell, so no character in it can add a command. Where nothing exists at
// the path, a program of the path's last component (without extension) on
// the search path is started instead. A missing, non-regular or
// non-executable file starts nothing.
AppLaunch launchApp(const std::string& path);

// Starts `program` with no arguments once the process `pid` has ended: a
// shell of its own waits for it and then runs the program, so this process
// can quit first. The id and the path reach the shell as its arguments,
// never as part of its script. Answers whether the shell started.
[[nodiscard]] bool startAfterExit(int64_t pid, const std::string& program);

}  // namespace ovik::platform
