#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/threads/thread_check.h"

namespace ovik {

// The thread rules of one link's device (LinkCore), checked in debug builds;
// in a release build (kThreadChecks false) every call is empty.
//
// The owner is the thread that opens and drops the device: a board's player
// thread (platform::markPlayerThread()) or a link's sender thread
// (markSenderThread()). The first of them to open or drop becomes the owner
// and stays it while it lives; once it has ended the next one takes over, as
// a sender thread started again with the next frame does. While an owner
// lives no other thread opens or drops, and the device's callbacks run on
// the owner's loop. A thread of neither kind owns nothing, and while no
// owner lives it may open and drop (a test driving a link from threads of
// its own in turn). The quit's hand-back
// may use the device from a thread of its own, but only once no write of
// another thread is on its way. None of it happens on the GUI thread: the
// main thread while it runs the Qt event loop (unless marked a player's, as
// tests step players on it).
//
// A broken rule goes to the failure handler of thread_check.h, so a use from
// the wrong thread fails the test that makes it.
class LinkThreads {
  public:
    // The calling thread opens or drops the device.
    void owns([[maybe_unused]] platform::CallSite where = platform::CallSite::current()) {
        if constexpr (platform::kThreadChecks) checkOwner(where);
    }
    // A callback of the device (input, removal) runs on the calling thread.
    void onLoop([[maybe_unused]] platform::CallSite where = platform::CallSite::current()) {
        if constexpr (platform::kThreadChecks) checkLoop(where);
    }
    // A write pass begins on the calling thread (writing) and ends (wrote).
    void writing() {
        if constexpr (platform::kThreadChecks) noteWriting(true);
    }
    void wrote() {
        if constexpr (platform::kThreadChecks) noteWriting(false);
    }
    // The quit's hand-back begins on the calling thread (handingBack) and
    // ends (handedBack); while it runs that thread may open and drop the
    // device and take its callbacks.
    void handingBack([[maybe_unused]] platform::CallSite where = platform::CallSite::current()) {
        if constexpr (platform::kThreadChecks) checkHandBack(where);
    }
    void handedBack() {
        if constexpr (platform::kThreadChecks) endHandBack();
    }

    // Marks the calling thread as a link's sender thread, for good.
    static void markSenderThread() {
        if constexpr (platform::kThreadChecks) markSender();
    }

    // The calling thread may do device I/O: it is not the GUI thread.
    static void offGui([[maybe_unused]] platform::CallSite where = platform::CallSite::current()) {
        if constexpr (platform::kThreadChecks) checkOffGui(where);
    }

  private:
    void checkOwner(const platform::CallSite& where);
    void checkLoop(const platform::CallSite& where);
    void noteWriting(bool on);
    void checkHandBack(const platform::CallSite& where);
    void endHandBack();
    static void checkOffGui(const platform::CallSite& where);
    static void markSender();

    std::mutex mu_;  // guards every field below; held for no I/O and no wait
    std::weak_ptr<const int> owner_;
    // The thread running the quit's hand-back, while it runs.
    std::weak_ptr<const int> quit_;
    // One entry per write pass on its way: the writing thread's marker.
    std::vector<const int*> writers_;
};

}  // namespace ovik
