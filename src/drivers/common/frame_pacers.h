#pragma once

#include <functional>
#include <optional>

namespace ovik {

// Frame slots of 40 ms (25 frames a second) for links that pace their own
// frames (FrameLink::selfPaced). They measure on the clock and wait with the
// sleep they are given, block the calling thread while they wait, and are
// used from the one player thread of their link only: no locks.

// Paces and decides whether a frame goes out: an unchanged frame goes out
// only as a keep-alive.
class NexusFramePacer {
  public:
    using Now = std::function<double()>;
    using Wait = std::function<void(double)>;

    // Length of a slot, also the link's frame interval.
    static constexpr double interval = 0.04;
    // An unchanged frame is written again once this long has passed since
    // the last write.
    static constexpr double keepAlive = 0.15;

    // `now`: any monotonic time base in seconds (default: time since boot);
    // `wait`: blocks the calling thread (default: a thread sleep).
    explicit NexusFramePacer(Now now = {}, Wait wait = {});

    // Waits for the next slot, then answers whether to write this frame:
    // always when it changed; when `unchanged`, only once `sinceLastSend()`
    // (seconds since the caller's last write, asked only then) reaches the
    // keep-alive. An unchanged frame still uses up its slot.
    template <typename SinceLastSend>
    bool shouldSend(bool unchanged, SinceLastSend&& sinceLastSend) {
        startSlot();
        if (!unchanged) return true;
        return sinceLastSend() >= keepAlive;
    }

    // Forgets the slot, so the next call does not wait (the link dropped its
    // device).
    void reset() { lastStart_.reset(); }

  private:
    void startSlot();

    Now now_;
    Wait wait_;
    std::optional<double> lastStart_;  // clock reading at the start of the last slot
};

// Only paces; the caller may also start a slot by hand.
class Dk108FramePacer {
  public:
    using Now = NexusFramePacer::Now;
    using Wait = NexusFramePacer::Wait;

    static constexpr double interval = NexusFramePacer::interval;

    explicit Dk108FramePacer(Now now = {}, Wait wait = {});

    // Waits until 40 ms after the start of the current slot, then starts a
    // new one. The first call waits for nothing.
    void pace();
    // Starts a new slot now, without waiting.
    void markStart() { last_ = now_(); }

  private:
    Now now_;
    Wait wait_;
    std::optional<double> last_;  // clock reading at the start of the current slot
};

}  // namespace ovik
