#pragma once

#include <functional>
#include <memory>

namespace ovik::platform {

// The moment before the process ends normally (the quit item, SIGINT or
// SIGTERM): links that took a keyboard over hand it back here, so that no
// keyboard is left dark or frozen on our last frame.
//
// observe() registers a callback and returns a token; the callback stays
// registered while the token lives. post() runs every registered callback
// once, in registration order, on the calling thread (the main thread, from
// the application's quit path); later posts do nothing.
class WillTerminate {
public:
    using Token = std::shared_ptr<void>;

    [[nodiscard]] static Token observe(std::function<void()> fn);
    static void post();
    // Whether post() has run.
    static bool posted();
    // Forget that post() ran (tests only).
    static void resetForTesting();
};

}  // namespace ovik::platform
