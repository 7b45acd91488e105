#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace ovik::platform {

// How far some device work got: a count of the exchanges that were
// answered on the threads doing it (a report the device took, a report read
// back, an input report handled on the thread's run loop). The quit watches
// one per hand-back to tell a hand-back that still talks to its keyboard,
// however slowly, from one whose keyboard stopped answering.
//
// The count is one atomic word: counting never waits and holds nothing. A
// thread counts on the counter its innermost Scope installed, or nowhere.
class IoProgress {
  public:
    using Counter = std::shared_ptr<std::atomic<uint64_t>>;

    // While it lives, this thread's answered exchanges count on `counter`
    // (null: nowhere); the counter the thread had before comes back after.
    class Scope {
      public:
        explicit Scope(Counter counter);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        Counter before_;
    };

    // The counter this thread's exchanges count on now, or null.
    static Counter current();
    // One answered exchange on this thread (the HID backends call it).
    static void note();
};

}  // namespace ovik::platform
