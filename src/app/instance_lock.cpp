/*
 * Opens the lock file, checks that it is a plain file of this user, then tries a flock without
 * waiting. The object returned owns the descriptor and with it the lock: closing it releases the
 * lock, while the file stays on disk for the next start.
 */
#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files/runtime_dir.h"

namespace ovik {

InstanceLock InstanceLock::tryTake(const std::filesystem::path& file) {
    int fd = -1;
    do {
        // A flock belongs to the open file, so without O_CLOEXEC a program started from here could
        // keep the lock after this process ends.
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return InstanceLock(-1, Outcome::unusable);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return InstanceLock(-1, Outcome::unusable);
    }
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // The outcome is settled before close, which may overwrite errno.
        const Outcome outcome = errno == EWOULDBLOCK ? Outcome::heldElsewhere : Outcome::unusable;
        ::close(fd);
        return InstanceLock(-1, outcome);
    }
    return InstanceLock(fd, Outcome::taken);
}

std::optional<std::filesystem::path> InstanceLock::defaultFile() {
    const auto dir = platform::runtimeDir();
    if (!dir) return std::nullopt;
    return *dir / kFileName;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), outcome_(other.outcome_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    // Without this check a self-assignment would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        outcome_ = other.outcome_;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace ovik
