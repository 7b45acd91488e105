#pragma once

namespace ovik {

// Marks a release or a stop on its way on this thread: the player makes
// every FrameLink::release() and stopped() under one, and a link's sender its
// hand-back. Such a write is a hand-back itself, so the quit lets it finish
// instead of cutting it like a frame: a keyboard whose family marked it given
// back before its last report went would otherwise stay dark on the last
// frame, with the quit's own hand-back skipping it. Nests; one thread only.
class HandingBack {
public:
    HandingBack() : before_(on()) { on() = true; }
    ~HandingBack() { on() = before_; }
    HandingBack(const HandingBack&) = delete;
    HandingBack& operator=(const HandingBack&) = delete;

    // Whether this thread is handing a keyboard back just now.
    static bool now() { return on(); }

private:
    static bool& on() {
        thread_local bool handing = false;
        return handing;
    }
    const bool before_;
};

}  // namespace ovik
