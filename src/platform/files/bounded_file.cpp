#include "platform/files/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ovik::platform {

namespace {

// Closes the descriptor on every path out.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

FileProblem openProblem(int err) {
    return err == ENOENT || err == ENOTDIR ? FileProblem::missing : FileProblem::unreadable;
}

// Opens for reading when the path names a regular file within the cap. A
// stat first keeps device nodes from ever being opened (opening some has
// effects of its own); the fstat on the descriptor is the check that counts.
std::optional<FileProblem> openChecked(const std::filesystem::path& path, size_t cap, Fd& out) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return openProblem(errno);
    if (!S_ISREG(before.st_mode)) return FileProblem::notRegular;

    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return openProblem(errno);
    out.fd = fd;

    struct stat st {};
    if (::fstat(fd, &st) != 0) return FileProblem::unreadable;
    if (!S_ISREG(st.st_mode)) return FileProblem::notRegular;
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > cap) {
        return FileProblem::tooLarge;
    }
    return std::nullopt;
}

}  // namespace

const char* describe(FileProblem p) {
    switch (p) {
        case FileProblem::missing:
            return "不存在";
        case FileProblem::notRegular:
            return "不是普通文件";
        case FileProblem::tooLarge:
            return "文件过大";
        case FileProblem::unreadable:
            return "读不了";
    }
    return "读不了";
}

FileRead readBoundedFile(const std::filesystem::path& path, size_t cap) {
    FileRead result;
    Fd fd;
    if (auto problem = openChecked(path, cap, fd)) {
        result.problem = problem;
        return result;
    }
    // Read up to one byte past the cap: a file that grew since the check (or
    // one whose size the system does not know) is refused, not cut short.
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        const size_t room = cap + 1 - bytes.size();
        const size_t want = room < sizeof chunk ? room : sizeof chunk;
        const ssize_t n = ::read(fd.fd, chunk, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.problem = FileProblem::unreadable;
            return result;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
        if (bytes.size() > cap) {
            result.problem = FileProblem::tooLarge;
            return result;
        }
    }
    result.bytes = std::move(bytes);
    return result;
}

std::optional<FileProblem> checkBoundedFile(const std::filesystem::path& path, size_t cap) {
    Fd fd;
    return openChecked(path, cap, fd);
}

BoundedFd::~BoundedFd() {
    if (fd_ >= 0) ::close(fd_);
}

BoundedFd& BoundedFd::operator=(BoundedFd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        size_ = o.size_;
        o.fd_ = -1;
    }
    return *this;
}

long long BoundedFd::readAt(uint64_t offset, void* buf, size_t n) const {
    if (fd_ < 0) return -1;
    size_t got = 0;
    char* p = static_cast<char*>(buf);
    while (got < n) {
        const ssize_t r = ::pread(fd_, p + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<long long>(got);
}

std::optional<FileProblem> openBoundedFile(const std::filesystem::path& path, size_t cap,
                                           BoundedFd& out) {
    Fd fd;
    if (auto problem = openChecked(path, cap, fd)) return problem;
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) return FileProblem::unreadable;
    // A non-blocking descriptor of a regular file reads like a blocking one;
    // the flag only kept the open itself from waiting.
    out = BoundedFd();
    out.fd_ = fd.fd;
    out.size_ = static_cast<uint64_t>(st.st_size);
    fd.fd = -1;
    return std::nullopt;
}

std::filesystem::path writeTarget(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    fs::path at = path;
    // The kernel's own limit on links followed in one lookup.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec)) || ec) return at;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) return at;
        at = to.is_absolute() ? to : (at.parent_path() / to).lexically_normal();
    }
    return path;
}

}  // namespace ovik::platform
