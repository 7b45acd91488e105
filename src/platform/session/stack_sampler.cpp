#include "platform/session/stack_sampler.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/input/keytap.h"
#include "platform/threads/serial_queue.h"

namespace ovik::platform {

namespace {

// The debuggers that can print every thread's stack of a running process and
// leave it running, in the order tried.
const std::vector<std::vector<std::string>>& tools() {
    static const std::vector<std::vector<std::string>> list = {
        {"/usr/bin/gdb", "-batch", "-nx", "-p", "{pid}", "-ex", "thread apply all bt"},
        {"/usr/bin/eu-stack", "-p", "{pid}"},
    };
    return list;
}

// Tools started on this process that have not ended.
std::atomic<int> g_onSelf{0};

}  // namespace

bool stackSampleRunning() {
    return g_onSelf.load() > 0;
}

bool startStackSample(pid_t pid, const std::filesystem::path& file) {
    for (const auto& cmd : tools()) {
        if (::access(cmd.front().c_str(), X_OK) == 0) return startStackSample(pid, file, cmd);
    }
    return false;
}

bool startStackSample(pid_t pid, const std::filesystem::path& file,
                      const std::vector<std::string>& command) {
    if (command.empty() || ::access(command.front().c_str(), X_OK) != 0) return false;
    const bool self = pid == ::getpid();
    // Counted before the check, so that a tap starting meanwhile sees it and
    // waits; dropped again when nothing starts.
    if (self) ++g_onSelf;
    struct Uncount {
        bool armed;
        ~Uncount() {
            if (armed) --g_onSelf;
        }
    } uncount{self};
    if (self && KeyTap::anyRunning()) return false;
    const int out =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // The child waits on this pipe until we have allowed it to look at us:
    // where the system lets processes trace only their own children, a
    // debugger started by us must be named as our tracer first.
    int go[2];
    if (devnull < 0 || ::pipe2(go, O_CLOEXEC) != 0) {
        if (devnull >= 0) ::close(devnull);
        ::close(out);
        return false;
    }
    const std::string pidText = std::to_string(pid);
    std::vector<std::string> args = command;
    for (auto& a : args) {
        if (a == "{pid}") a = pidText;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* const envp[] = {nullptr};

    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        char b = 0;
        while (::read(go[0], &b, 1) < 0 && errno == EINTR) {
        }
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp);
        ::_exit(127);
    }
    ::close(go[0]);
    ::close(out);
    ::close(devnull);
    if (child < 0) {
        ::close(go[1]);
        return false;
    }
    if (self) ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
    const char b = 1;
    (void)!::write(go[1], &b, 1);
    ::close(go[1]);
    // Collect the child when it ends so it leaves no zombie; nobody waits
    // for its result.
    uncount.armed = false;
    platform::sharedQueue("ovik.sampler").async([child, self] {
        int st = 0;
        while (::waitpid(child, &st, 0) < 0 && errno == EINTR) {
        }
        // No later process that happens to get the same id may trace us.
        if (self) {
            ::prctl(PR_SET_PTRACER, 0UL, 0, 0, 0);
            --g_onSelf;
        }
    });
    return true;
}

}  // namespace ovik::platform
