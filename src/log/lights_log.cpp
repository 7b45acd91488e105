#include "log/lights_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/session/ovik_run.h"
#include "platform/files/runtime_dir.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/store_file.h"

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

// The cap the queue's writes keep the file to; 0: kCapBytes.
std::atomic<size_t> capForTesting{0};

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

// The newest whole lines of the `size` bytes of the open file `fd`, at most
// `keep` bytes of them; none when they cannot be read.
std::optional<std::string> newestLines(int fd, off_t size, size_t keep) {
    // One byte more than is kept, to see whether the kept part starts a line.
    const size_t want = static_cast<size_t>(std::min<off_t>(size, off_t(keep) + 1));
    std::string tail(want, '\0');
    size_t done = 0;
    while (done < want) {
        const ssize_t n =
            ::pread(fd, tail.data() + done, want - done, size - off_t(want) + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<size_t>(n);
    }
    if (off_t(want) == size && want <= keep) return tail;  // all of it fits
    const size_t cut = tail.find('\n');
    return cut == std::string::npos ? std::string() : tail.substr(cut + 1);
}

// Replaces the file with its newest lines and `line` after them: a fresh
// private file beside it takes the place of the old one in one step, so a
// reader never sees half a log. False when it could not; the old file is
// then as it was.
bool replaceWithNewest(const std::filesystem::path& path, int fd, off_t size, size_t cap,
                       const std::string& line) {
    std::optional<std::string> kept = newestLines(fd, size, cap / 2);
    if (!kept) return false;
    *kept += line;
    // Beside the old file, replacing the name itself: a link planted there
    // is replaced, never followed. A log needs no flush to the disk.
    StoreFile::WriteOptions o;
    o.followLink = false;
    o.durable = false;
    return StoreFile::writeAtomic(path, *kept, o).ok();
}

// Appends the line to the file, creating it (owner-only) when missing, or
// first drops the oldest lines when the line would take the file past the
// cap. The folder is shared with every user, so a link planted at the path
// is never followed and a file that is not plainly ours is left alone; the
// line is dropped then, as it is on any other failure.
void appendLine(const std::filesystem::path& path, const std::string& line) {
    if (path.empty()) return;
    const int fd =
        ::open(path.c_str(),
               O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        // A file left readable to others by an older build is tightened.
        if ((st.st_mode & 077) != 0) (void)::fchmod(fd, 0600);
        const size_t forTest = capForTesting.load();
        const size_t cap = forTest != 0 ? forTest : kCapBytes;
        const bool over = static_cast<uintmax_t>(st.st_size) + line.size() > cap;
        // Should the shortening fail, the line still goes to the long file.
        if (!over || !replaceWithNewest(path, fd, st.st_size, cap, line)) {
            (void)writeAll(fd, line);
        }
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

namespace {
// The store files live below this log in the layers, so they learn of it
// here: whatever links the log has the stores' lines in it too.
[[maybe_unused]] const bool g_storeLogHooked = [] {
    StoreFile::setLog([](const std::string& line) { write(line); });
    return true;
}();
}  // namespace

void setBasePathForTesting(const std::filesystem::path& path) {
    Paths& p = paths();
    std::lock_guard lock(p.mu);
    p.base = path.empty() ? defaultPath() : path;
}

void setCapForTesting(size_t bytes) {
    capForTesting.store(bytes);
}

void setPathForTesting(const std::filesystem::path& path) {
    Paths& p = paths();
    std::lock_guard lock(p.mu);
    p.test = path;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string s;
    for (const auto& p : parts) {
        if (!s.empty()) s += sep;
        s += p;
    }
    return s;
}

}  // namespace ovik::LightsLog
