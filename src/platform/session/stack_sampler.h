#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ovik::platform {

// Records the call stacks of every thread of a process into a text file, to
// see where a stalled main thread hangs. A debugger found on the system is
// started as a child process (no shell: its arguments are fixed) with its
// output going into `file`, which is created new (never an existing file or
// a link) and readable by its owner only. The call does not wait for the
// tool to finish. False, with nothing started, when the file cannot be
// created or no tool can be run.
//
// A debugger stops the process it looks at for as long as it looks (seconds
// for a large program): this process is never sampled while its key tap has
// the keyboards taken over (the user could not type), and the key tap does
// not take them while a sample of this process runs.
bool startStackSample(pid_t pid, const std::filesystem::path& file);

// The same with the tool's command line given: the process id in decimal
// replaces every "{pid}" argument. For tests.
bool startStackSample(pid_t pid, const std::filesystem::path& file,
                      const std::vector<std::string>& command);

// A tool started on this process has not ended yet.
bool stackSampleRunning();

}  // namespace ovik::platform
