#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/threads/serial_queue.h"

namespace ovik::platform {

// A store read once at start on a named queue, so the GUI never reads its
// file: `begin` starts the read (a second call does nothing), `take` hands
// over what it made, waiting for it if it is still under way. When no read
// was begun, or its queue took no more work because the quit began, `take`
// reads in place. Any thread; the object `read` makes is never freed (it is
// the program's one store).
template <class T>
class StartRead {
   public:
    explicit StartRead(std::function<T*()> read) : read_(std::move(read)) {}

    void begin(const std::string& queue) {
        auto done = std::make_shared<std::promise<T*>>();
        {
            std::lock_guard g(mu_);
            if (started_) return;
            started_ = done->get_future().share();
        }
        sharedQueue(queue).async([done, read = read_] { done->set_value(read()); });
    }

    T* take() {
        std::optional<std::shared_future<T*>> started;
        {
            std::lock_guard g(mu_);
            started = started_;
        }
        if (started) {
            try {
                return started->get();
            } catch (const std::future_error&) {
                // The queue dropped the job unrun: read here.
            }
        }
        return read_();
    }

   private:
    const std::function<T*()> read_;
    std::mutex mu_;  // guards started_
    std::optional<std::shared_future<T*>> started_;
};

}  // namespace ovik::platform
