#pragma once

#include <functional>
#include <memory>

namespace ovik::platform {

// The moment before the process ends normally (the quit item, SIGINT,
// SIGTERM, SIGHUP or SIGQUIT): links that took a keyboard over hand it back here, so that no
// keyboard is left dark or frozen on our last frame.
//
// observe() registers a callback and returns a token; the callback stays
// registered while the token lives. post() runs every registered callback
// once, those of observeFirst() first, each kind in registration order, on the calling thread (the
// main thread, from the application's quit path); later posts do nothing.
class WillTerminate {
  public:
    using Token = std::shared_ptr<void>;

    [[nodiscard]] static Token observe(std::function<void()> fn);
    // The same, but called before every observer registered with observe(),
    // whenever it registered: for the keyboards' hand-back, which has a
    // deadline of its own that no other observer may eat into.
    [[nodiscard]] static Token observeFirst(std::function<void()> fn);
    // Whether `token` is registered (a reset forgets every observer).
    static bool observing(const Token& token);
    static void post();
    // Whether post() has run.
    static bool posted();
    // Forget that post() ran (tests only).
    static void resetForTesting();
};

}  // namespace ovik::platform
