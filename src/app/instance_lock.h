#pragma once

#include <filesystem>
#include <optional>

namespace ovik {

// The lock that keeps one copy of the program running per user: an exclusive
// flock on "ovik.lock" in the user's run-time folder, held for the life of
// the process. The system drops it when the process ends, however it ends,
// so a copy that crashed never blocks the next start.
class InstanceLock {
  public:
    static constexpr const char* kFileName = "ovik.lock";

    enum class Outcome {
        taken,          // this process is the one copy
        heldElsewhere,  // another process holds it
        unusable,       // the lock file cannot be had (not a plain file of ours, no folder)
    };

    // Tries once, without waiting.
    [[nodiscard]] static InstanceLock tryTake(const std::filesystem::path& file);
    // The program's lock file; none without a run-time folder.
    static std::optional<std::filesystem::path> defaultFile();

    // Not held.
    InstanceLock() = default;
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // Releases the lock (tests; the program keeps it until it ends).
    ~InstanceLock();

    Outcome outcome() const { return outcome_; }
    bool held() const { return outcome_ == Outcome::taken; }

  private:
    InstanceLock(int fd, Outcome outcome) : fd_(fd), outcome_(outcome) {}
    int fd_ = -1;
    Outcome outcome_ = Outcome::unusable;
};

}  // namespace ovik
