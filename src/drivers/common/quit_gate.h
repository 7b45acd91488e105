#pragma once

#include <mutex>
#include <shared_mutex>

namespace ovik {

// Keeps frames off a keyboard that was handed back at quit. The player
// threads go on running while the quit hand-back runs on the main thread, so
// a link writes each frame through pass(), and the hand-back closes the gate
// first: close() waits for a frame already on its way, and no frame passes
// after it.
class QuitGate {
  public:
    // Runs `write` and answers its result, unless the gate is closed: then
    // writes nothing and answers false.
    template <typename Write>
    bool pass(Write&& write) {
        std::shared_lock hold(mu_);
        if (closed_) return false;
        return write();
    }
    void close() {
        std::unique_lock hold(mu_);
        closed_ = true;
    }
    bool closed() const {
        std::shared_lock hold(mu_);
        return closed_;
    }
    // Opens a closed gate again (tests only).
    void reopenForTesting() {
        std::unique_lock hold(mu_);
        closed_ = false;
    }

  private:
    mutable std::shared_mutex mu_;  // guards closed_; held shared while a frame is written
    bool closed_ = false;
};

}  // namespace ovik
