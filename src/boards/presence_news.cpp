/*
 * Holds one listener in a mutex-guarded slot and has it called through the main queue.
 */
#include "boards/presence_news.h"

#include <memory>
#include <mutex>

#include "platform/threads/main_queue.h"
#include "platform/threads/thread_check.h"

namespace ovik::PresenceNews {

namespace {

std::mutex& mu() {
    static std::mutex m;  // guards slot()
    return m;
}

std::shared_ptr<std::function<void()>>& slot() {
    static std::shared_ptr<std::function<void()>> s;
    return s;
}

}  // namespace

void post() {
    std::shared_ptr<std::function<void()>> fn;
    {
        std::lock_guard lock(mu());
        // The copied pointer keeps this function alive even if listen() replaces it before the
        // queued call runs, which happens without this lock.
        fn = slot();
    }
    // Nobody listens: nothing to wake.
    if (!fn) return;
    platform::dispatchMain([fn] { (*fn)(); });
}

void listen(std::function<void()> fn) {
    platform::assertMainThread();
    std::lock_guard lock(mu());
    slot() = fn ? std::make_shared<std::function<void()>>(std::move(fn)) : nullptr;
}

}  // namespace ovik::PresenceNews
