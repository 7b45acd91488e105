#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace ovik::testing_support {

// How long a test waits for another thread before it fails: a safety net
// against a hang, not a measure (what is waited for takes no time at all
// when nothing is wrong).
inline constexpr std::chrono::seconds kWaitLimit{10};

// Waits on `cv` until `done` holds; false, with a failure naming `what`,
// when `limit` passes first.
template <typename Done>
bool waitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Done done,
            const std::string& what, std::chrono::milliseconds limit = kWaitLimit) {
    if (cv.wait_for(lock, limit, std::move(done))) return true;
    ADD_FAILURE() << "waited " << std::chrono::duration<double>(limit).count() << " s in vain for "
                  << what;
    return false;
}

// Whether `f` has its value within `limit`; a failure naming `what` when not.
template <typename T>
bool ready(const std::future<T>& f, const std::string& what,
           std::chrono::milliseconds limit = kWaitLimit) {
    if (f.wait_for(limit) == std::future_status::ready) return true;
    ADD_FAILURE() << "waited " << std::chrono::duration<double>(limit).count() << " s in vain for "
                  << what;
    return false;
}
template <typename T>
bool ready(const std::shared_future<T>& f, const std::string& what,
           std::chrono::milliseconds limit = kWaitLimit) {
    if (f.wait_for(limit) == std::future_status::ready) return true;
    ADD_FAILURE() << "waited " << std::chrono::duration<double>(limit).count() << " s in vain for "
                  << what;
    return false;
}

// A thread the test lets go and joins on every way out of its scope, a
// failed assertion's early return included: `letGo` first opens whatever
// the thread may still wait on, so the join cannot hang. Declare it after
// everything the thread uses, so it goes first.
class JoinedThread {
  public:
    JoinedThread(std::function<void()> letGo, std::function<void()> body)
        : letGo_(std::move(letGo)), thread_(std::move(body)) {}
    ~JoinedThread() { join(); }
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;

    void join() {
        if (!thread_.joinable()) return;
        if (letGo_) letGo_();
        thread_.join();
    }

  private:
    std::function<void()> letGo_;
    std::thread thread_;
};

// Runs `at` when the scope ends, however it ends (a failed assertion's
// early return included).
template <typename F>
class AtExit {
  public:
    explicit AtExit(F at) : at_(std::move(at)) {}
    ~AtExit() { at_(); }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

  private:
    F at_;
};

}  // namespace ovik::testing_support
