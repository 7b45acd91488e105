#include "boards/lights_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/ovik_run.h"
#include "platform/runtime_dir.h"
#include "platform/serial_queue.h"

namespace ovik::LightsLog {

namespace {

// Where lines go. Never destroyed: threads may log while the process's
// static destructors run.
struct Paths {
    std::mutex mu;  // guards test and base
    std::filesystem::path test;
    std::optional<std::filesystem::path> base;
};

Paths& paths() {
    static Paths* const p = new Paths();
    return *p;
}

// Empty when the user has no private run-time folder: lines are dropped.
std::filesystem::path logPath() {
    Paths& p = paths();
    std::lock_guard lock(p.mu);
    if (!p.test.empty()) return p.test;
    if (!p.base) p.base = defaultPath();
    return *p.base;
}

platform::SerialQueue& queue() {
    // Lives until the process ends; lines queued at exit may be lost, as with
    // any queue that is not waited for.
    static auto* q = new platform::SerialQueue("lights.log");
    return *q;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Appends the line to the file, creating it (owner-only) when missing. The
// folder is shared with every user, so a link planted at the path is never
// followed and a file that is not plainly ours is left alone; the line is
// dropped then, as it is on any other failure.
void appendLine(const std::filesystem::path& path, const std::string& line) {
    if (path.empty()) return;
    const int fd = ::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        // A file left readable to others by an older build is tightened.
        if ((st.st_mode & 077) != 0) (void)::fchmod(fd, 0600);
        (void)writeAll(fd, line);
    }
    ::close(fd);  // a failing close loses nothing we could still save
}

}  // namespace

std::filesystem::path defaultPath() {
    const auto dir = platform::runtimeDir();
    return dir ? *dir / kFileName : std::filesystem::path();
}

std::string formatLine(std::string_view message, std::time_t when) {
    std::tm tm{};
    ::localtime_r(&when, &tm);
    char stamp[32];
    const size_t n = std::strftime(stamp, sizeof stamp, "%m-%d %H:%M:%S", &tm);
    std::string line;
    line.reserve(n + 2 + message.size() + 1);
    line.append(stamp, n);
    line += "  ";
    line += message;
    line += '\n';
    return line;
}

void write(std::string message) {
    std::string line = formatLine(message, std::time(nullptr));
    if (platform::OvikRun::snapshot()) {
        (void)writeAll(STDERR_FILENO, line);
        return;
    }
    queue().async([line = std::move(line), path = logPath()] { appendLine(path, line); });
}

void flush() {
    (void)queue().sync([] {});
}

void setBasePathForTesting(const std::filesystem::path& path) {
    Paths& p = paths();
    std::lock_guard lock(p.mu);
    p.base = path.empty() ? defaultPath() : path;
}

void setPathForTesting(const std::filesystem::path& path) {
    Paths& p = paths();
    std::lock_guard lock(p.mu);
    p.test = path;
}

}  // namespace ovik::LightsLog
