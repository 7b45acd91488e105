#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/common/quit_hand_back.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"

namespace ovik::testing_support {

// Runs one call on a thread of its own while another thread's device
// exchange is held on `latch`: the latch counts this thread's exchanges
// instead of holding them, and a call that waits for the held thread fails
// the test instead of hanging it.
class HeldAsker {
  public:
    HeldAsker(platform::SimLatch& latch, std::function<void()> call)
        : latch_(latch), thread_([this, &latch, call = std::move(call)] {
              latch.guard(std::this_thread::get_id());
              call();
              std::lock_guard lock(mu_);
              done_ = true;
              cv_.notify_all();
          }) {}
    // However the test ends, the latch lets go first: the call may wait on it.
    ~HeldAsker() {
        latch_.release();
        join();
    }
    HeldAsker(const HeldAsker&) = delete;
    HeldAsker& operator=(const HeldAsker&) = delete;

    // Whether the call came back while the latch still held (a safety net
    // of 10 s, not a measure: such a call takes no time at all).
    bool returned() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return done_; });
    }
    // After the latch let go.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    platform::SimLatch& latch_;
    std::mutex mu_;  // guards done_
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// The clock a quit runs on while a test holds one board's write. Its waits
// block until the test says the write ended (writeEnded()), and its time
// stands still until the quit counts that board's hand-back as done (give
// run() onDone()), so neither the wait for the write nor the quit's budget
// runs out while the test still holds it or the hand-back is on its way.
// waitForQuit() returns once the quit waits, which it does only after
// closing every fence.
class HeldQuitClock final : public platform::Clock {
  public:
    explicit HeldQuitClock(std::string tag) : tag_(std::move(tag)) {}

    double now() const override { return clock_.now(); }
    void sleepFor(double seconds) override {
        std::unique_lock lock(mu_);
        if (!waiting_) {
            waiting_ = true;
            cv_.notify_all();
        }
        // Safety nets of 10 s, not measures: a write never let go or a board
        // never handed back fails the test instead of hanging it, and time
        // runs from then on.
        if (!ended_ && !gaveUp_) {
            gaveUp_ = !cv_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_; });
            endedAt_ = std::chrono::steady_clock::now();
        }
        if (!done_ && !gaveUp_ &&
            std::chrono::steady_clock::now() - endedAt_ > std::chrono::seconds(10)) {
            gaveUp_ = true;
        }
        if (done_ || gaveUp_) clock_.advance(seconds);
    }
    void writeEnded() {
        std::lock_guard lock(mu_);
        ended_ = true;
        cv_.notify_all();
    }
    QuitHandBack::DoneHook onDone() {
        return [this](const std::string& tag) {
            if (tag != tag_) return;
            std::lock_guard lock(mu_);
            done_ = true;
        };
    }
    // Whether the quit began waiting.
    bool waitForQuit() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_; });
    }

  private:
    const std::string tag_;
    platform::FakeClock clock_;
    std::mutex mu_;  // guards every field below
    std::condition_variable cv_;
    bool waiting_ = false;
    bool ended_ = false;
    bool done_ = false;
    bool gaveUp_ = false;
    std::chrono::steady_clock::time_point endedAt_{};
};

// What a frame sent while another thread's exchange (a keeper's repeat) is
// held on `latch` saw.
struct SendDuringAHeldExchange {
    bool returned = false;   // send() came back while the exchange was still held
    size_t touched = 0;      // the sender's own exchanges during the hold
    std::string firstTouch;  // the first of them, for the failure message
    bool sent = false;       // what send() answered
};

// Runs `send` as the player while `latch` holds the other thread's
// exchange, then lets that exchange go and takes the latch off `hid`.
inline SendDuringAHeldExchange sendDuringAHeldExchange(platform::SimHid& hid,
                                                       platform::SimLatch& latch,
                                                       const std::function<bool()>& send) {
    SendDuringAHeldExchange seen;
    HeldAsker player(latch, [&] { seen.sent = send(); });
    seen.returned = player.returned();
    seen.touched = latch.guardedHits();
    seen.firstTouch = latch.firstGuardedHit();
    latch.release();
    player.join();
    hid.setLatch(nullptr);
    return seen;
}

// What another caller saw that asked while a board's frame was held in the
// keyboard's write.
struct AskDuringAHeldFrame {
    bool returned = false;  // the asker came back while the frame was still held
    size_t waiting = 0;     // exchanges waiting on the latch then
    bool sent = false;      // what the held frame's send() answered
};

// Holds `hid`'s next exchange while `send` runs on a player thread, runs
// `ask` as another caller once the frame waits, then lets the frame go.
inline AskDuringAHeldFrame askDuringAHeldFrame(platform::SimHid& hid,
                                               const std::function<bool()>& send,
                                               const std::function<void()>& ask) {
    AskDuringAHeldFrame seen;
    const auto latch = std::make_shared<platform::SimLatch>();
    latch->hold();
    hid.setLatch(latch);
    std::thread player([&] { seen.sent = send(); });
    if (!latch->waitForWaiting(1)) {
        ADD_FAILURE() << "the frame never reached the keyboard's write";
        latch->release();
        player.join();
        hid.setLatch(nullptr);
        return seen;
    }
    HeldAsker other(*latch, ask);
    seen.returned = other.returned();
    seen.waiting = latch->waiting();
    latch->release();
    player.join();
    other.join();
    hid.setLatch(nullptr);
    return seen;
}

// What a quit saw that came while a board's frame was held in the keyboard's
// write.
struct QuitDuringAHeldFrame {
    bool quitWaited = false;  // the quit closed the fences and waited for the frame
    int opensDuring = 0;      // the keyboard's open handles while the quit waited
    bool sent = false;        // what the held frame's send() answered
    QuitHandBack::Outcome out;
};

// Holds `hid`'s next exchange on a latch while `send` runs on a player
// thread, starts the quit (on a HeldQuitClock for board `tag`) once the
// frame waits, then lets the frame go and waits for both threads.
// `openCount` reads the keyboard's open handles.
inline QuitDuringAHeldFrame quitDuringAHeldFrame(platform::SimHid& hid, const std::string& tag,
                                                 const std::function<bool()>& send,
                                                 const std::function<int()>& openCount) {
    QuitDuringAHeldFrame seen;
    const auto latch = std::make_shared<platform::SimLatch>();
    latch->hold();
    hid.setLatch(latch);
    std::thread player([&] { seen.sent = send(); });
    if (!latch->waitForWaiting(1)) {
        ADD_FAILURE() << "the frame never reached the keyboard's write";
        latch->release();
        player.join();
        hid.setLatch(nullptr);
        return seen;
    }
    HeldQuitClock quitClock(tag);
    std::thread quit([&] {
        seen.out = QuitHandBack::run(quitClock, QuitHandBack::kCap,
                                     quitClock.onDone());
    });
    seen.quitWaited = quitClock.waitForQuit();
    seen.opensDuring = openCount();
    latch->release();
    player.join();
    quitClock.writeEnded();
    quit.join();
    hid.setLatch(nullptr);
    return seen;
}

// What send() answers for a frame the quit cut short: false, or true where
// send() only hands the frame to the link's own sender thread.
enum class CutFrameAnswer { notSent, handedToSender };

// What every link owes a quit that came during its frame: the quit waited
// for the packet on its way with the keyboard still open for it, the rest of
// the frame was left out (so send() answers false, unless a sender thread
// took it), and board `tag` was handed back in time, none left still writing
// or unfinished.
inline void expectTheFrameCutShortForTheHandBack(
    const QuitDuringAHeldFrame& quit, const std::string& tag,
    CutFrameAnswer answer = CutFrameAnswer::notSent) {
    EXPECT_TRUE(quit.quitWaited) << "the quit closed the fence and waits for the frame";
    EXPECT_EQ(quit.opensDuring, 1) << "the quit left the keyboard to the packet on its way";
    if (answer == CutFrameAnswer::notSent) {
        EXPECT_FALSE(quit.sent) << "a frame cut short is no frame sent";
    } else {
        EXPECT_TRUE(quit.sent) << "the sender thread took the frame";
    }
    EXPECT_EQ(quit.out.done, std::vector<std::string>{tag});
    EXPECT_TRUE(quit.out.busy.empty());
    EXPECT_TRUE(quit.out.unfinished.empty());
}

}  // namespace ovik::testing_support
