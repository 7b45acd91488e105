/*
 * Holds two replaceable callbacks behind a mutex; lookups copy one under the lock and call it
 * after release, so a callback may use EvModes itself without deadlock.
 */
#include "boards/ev_modes.h"

#include <mutex>

namespace ovik {

namespace {

std::mutex lock;  // guards hooks()
struct Hooks {
    EvModes::Lookup of;
    EvModes::List all;
};
Hooks& hooks() {
    static Hooks h;
    return h;
}

}  // namespace

std::shared_ptr<EvSoftMode> EvModes::of(const std::string& boardId) {
    Lookup fn;
    {
        std::lock_guard hold(lock);
        fn = hooks().of;
    }
    // Calling an empty std::function throws, so null is returned before install().
    return fn ? fn(boardId) : nullptr;
}

std::vector<std::shared_ptr<EvSoftMode>> EvModes::all() {
    List fn;
    {
        std::lock_guard hold(lock);
        fn = hooks().all;
    }
    return fn ? fn() : std::vector<std::shared_ptr<EvSoftMode>>{};
}

void EvModes::install(Lookup of, List all) {
    std::lock_guard hold(lock);
    hooks() = Hooks{std::move(of), std::move(all)};
}

}  // namespace ovik
