#include "player/frame_pacer.h"

#include <algorithm>

#include "platform/threads/clock.h"
#include "platform/threads/frame_path.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread_check.h"

namespace ovik {

FramePacer::FramePacer(platform::Clock& clock)
    : FramePacer(clock, &clock == &platform::Clock::system()) {}

FramePacer::FramePacer(platform::Clock& clock, bool realClock)
    : clock_(clock), realClock_(realClock) {}

OVIK_FRAME_PATH void FramePacer::takeLoop() {
    platform::assertPlayerThread();
    if (!loop_) takeLoopFirst();
}

// Once per thread: kept out of the frame path's code.
void FramePacer::takeLoopFirst() {
    loop_ = platform::RunLoop::current();
    // Commands post to it to end a rest early.
    std::lock_guard g(wakeLock_);
    wakeLoop_ = loop_;
}

OVIK_FRAME_PATH void FramePacer::runPending() {
    takeLoop();
    loop_->runPending();
}

void FramePacer::wake() {
    wakes_.fetch_add(1, std::memory_order_release);
    std::shared_ptr<platform::RunLoop> loop;
    {
        std::lock_guard g(wakeLock_);
        loop = wakeLoop_;
    }
    // The empty item only wakes the thread; the count tells it why.
    if (loop) loop->post([] {});
}

OVIK_FRAME_PATH void FramePacer::waitUntil(double due, bool wakeable) {
    takeLoop();
    if (!realClock_) {
        // A fake clock cannot time the run loop: let what is queued run,
        // then move the clock on, unless a command already ended the rest.
        loop_->runPending();
        if (wakeable && wakes_.load(std::memory_order_acquire) != stepWakes_) {
            lastDue_ = clock_.now();
            return;
        }
        clock_.sleepFor(due - clock_.now());
        lastDue_ = due;
        return;
    }
    // One sleep until the deadline. Key reports posted meanwhile are decoded
    // as they come (they wake the thread, nothing else does), and land in the
    // frame rendered at the deadline.
    bool woken = false;
    const double left = due - clock_.now();
    if (wakeable) {
        loop_->runFor(left, [this, &woken] {
            woken = wakes_.load(std::memory_order_acquire) != stepWakes_;
            return woken;
        });
    } else {
        loop_->runFor(left);
    }
    // A rest ended by a command counts from when it ended; otherwise the
    // deadline itself is the anchor, so that waking a little late never
    // shifts the frames after it.
    lastDue_ = woken ? clock_.now() : due;
}

void FramePacer::rest(double seconds) {
    waitUntil(clock_.now() + seconds, true);
}

OVIK_FRAME_PATH void FramePacer::waitFor(double seconds) {
    waitUntil(clock_.now() + seconds, false);
}

OVIK_FRAME_PATH void FramePacer::frameWait(double interval, double least, double s0) {
    const double now = clock_.now();
    double due = lastDue_ + interval;
    // Start the schedule afresh from this frame's shipping when there is none
    // yet, when this frame came too late to keep it (sending the frames it
    // missed back to back would only burst), or when the clock went back.
    if (lastDue_ == 0 || due < now + least || due > s0 + interval + least) {
        due = std::max(s0 + interval, now + least);
    }
    waitUntil(due, false);
}

}  // namespace ovik
