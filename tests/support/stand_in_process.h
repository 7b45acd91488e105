#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ovik::testing_support {

// A process that stands in for the one a restart waits for. It dies with
// the test and holds none of the test runner's pipes: a test that aborts
// must not leave it keeping ctest waiting. The pid, or -1 when fork failed.
inline pid_t forkStandIn() {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        for (;;) ::pause();
    }
    return pid;
}

// Ends a stand-in and reaps it; `pid` is -1 afterwards.
inline void endStandIn(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

}  // namespace ovik::testing_support
