#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace ovik::platform {

// How far some device work got: the exchanges begun on the threads doing it,
// how many of them were answered (a report the device took, a report read
// back, an input report handled on the thread's run loop) and how many ended
// unanswered (a transfer that failed or timed out). The quit watches one per
// board to tell a board that still talks to its keyboard, however slowly,
// from one whose keyboard left an exchange unanswered: a board that asks
// nothing is not silent, whatever else it does meanwhile.
//
// The counts are atomic words: counting never waits and holds nothing. A
// thread counts on the counter its innermost Scope installed, or nowhere.
class IoProgress {
  public:
    struct Count {
        std::atomic<uint64_t> answered{0};
        std::atomic<uint64_t> unanswered{0};
        // Exchanges begun and not yet ended.
        std::atomic<int64_t> open{0};
    };
    using Counter = std::shared_ptr<Count>;
    static Counter make() { return std::make_shared<Count>(); }

    // What a counter showed at one look.
    struct Seen {
        uint64_t answered = 0;
        uint64_t unanswered = 0;
        int64_t open = 0;
        bool operator==(const Seen&) const = default;
    };
    static Seen look(const Counter& counter);

    // While it lives, this thread's exchanges count on `counter` (null:
    // nowhere); the counter the thread had before comes back after.
    class Scope {
      public:
        explicit Scope(Counter counter);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        Counter before_;
    };

    // One exchange with a device on this thread, open while it lives: it
    // ends answered when answered() was called, else unanswered. The HID
    // backends hold one around every transfer.
    class Exchange {
      public:
        Exchange();
        ~Exchange();
        Exchange(const Exchange&) = delete;
        Exchange& operator=(const Exchange&) = delete;
        void answered() { answered_ = true; }

      private:
        Counter counter_;
        bool answered_ = false;
    };

    // The counter this thread's exchanges count on now, or null.
    static Counter current();
    // One answer on this thread outside a transfer of its own (an input
    // report handled on the thread's run loop).
    static void note();
};

}  // namespace ovik::platform
