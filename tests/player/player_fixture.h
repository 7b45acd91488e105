#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boards/board.h"
#include "boards/frame_link.h"
#include "boards/handing_back.h"
#include "boards/key_activity.h"
#include "platform/threads/clock.h"
#include "player/light_player.h"
#include "support/log_capture.h"

namespace ovik::playertest {

// Runs `fn` on a thread of its own and waits for it: a command that comes
// from another thread, given at an exact point inside a step (from a hook the
// step calls with no player lock held).
inline void fromAnotherThread(const std::function<void()>& fn) {
    std::thread t(fn);
    t.join();
}

// A link that records every call. Thread-safe, so a player thread may drive it
// while a test reads it.
class RecordingLink : public FrameLink {
  public:
    bool paced = false;        // selfPaced()
    bool pacedResult = false;  // what beforeRender() answers
    double interval = 0.025;   // frameInterval()
    // send() and sendBars() refuse what they are handed (answer false); the
    // offer is recorded all the same.
    std::atomic<bool> refuse{false};

    bool connected() const override { return true; }
    bool send(const Frame& frame) override {
        std::lock_guard g(mu);
        frames.push_back(frame);
        sendsHandingBack += HandingBack::now();
        return !refuse.load();
    }
    void release() override {
        std::lock_guard g(mu);
        ++releases;
        releasesHandingBack += HandingBack::now();
    }
    void stopped() override {
        std::lock_guard g(mu);
        ++stops;
        stopsHandingBack += HandingBack::now();
    }
    bool sendBars(const Bars& b) override {
        std::lock_guard g(mu);
        bars.push_back(b);
        return !refuse.load();
    }
    double frameInterval() const override { return interval; }
    bool selfPaced() const override { return paced; }
    void hint(bool keysChanged) override {
        std::lock_guard g(mu);
        hints.push_back(keysChanged);
    }
    bool beforeRender(const std::function<bool()>& newPress) override {
        const bool seen = newPress();
        std::lock_guard g(mu);
        newPresses.push_back(seen);
        return pacedResult;
    }

    size_t sent() const {
        std::lock_guard g(mu);
        return frames.size();
    }

    mutable std::mutex mu;  // guards everything recorded below
    std::vector<Frame> frames;
    std::vector<Bars> bars;
    std::vector<bool> hints;
    std::vector<bool> newPresses;
    int releases = 0;
    int stops = 0;
    // Of those, the calls the player made as a hand-back (HandingBack).
    int sendsHandingBack = 0;
    int releasesHandingBack = 0;
    int stopsHandingBack = 0;
};

// A clock the test moves by hand, with one-shot hooks run at the next read or
// the next wait, so a test can act at an exact point inside a step.
class HookClock : public platform::Clock {
  public:
    explicit HookClock(double start = 1'700'000'000.0) : t_(start) {}
    double now() const override {
        fire(onRead);
        return t_.load();
    }
    void sleepFor(double seconds) override {
        if (seconds > 0) advance(seconds);
        fire(onSleep);
    }
    void advance(double seconds) {
        double cur = t_.load();
        while (!t_.compare_exchange_weak(cur, cur + seconds)) {
        }
    }
    void set(double t) { t_.store(t); }

    // Each runs once; reads and waits made by the hook itself run nothing.
    mutable std::function<void()> onRead;
    std::function<void()> onSleep;

  private:
    void fire(std::function<void()>& hook) const {
        if (!hook || busy_) return;
        busy_ = true;
        auto fn = std::move(hook);
        hook = nullptr;
        fn();
        busy_ = false;
    }
    std::atomic<double> t_;
    mutable bool busy_ = false;
};

// A test board: a short row of keys on two rows, its link made by `factory`.
inline std::shared_ptr<Board> makeBoard(const std::string& id,
                                        std::function<std::shared_ptr<FrameLink>()> factory) {
    KeySlots keys;
    for (int i = 0; i < 6; ++i) {
        KeySlot k;
        k.slot = i;
        k.name = "K" + std::to_string(i);
        k.code = 4 + i;
        k.rect = Rect{double(i) * 100, i < 3 ? 0.0 : 60.0, 40, 40};
        keys.push_back(k);
    }
    return std::make_shared<Board>(id, id, keys, 0x1234, 0x5678, -1, "lights." + id + ".",
                                   std::move(factory), [] { return true; });
}

// Reads a clip at once, inside the step that asks for it: the decode hook of
// players that tests step themselves.
inline void readAtOnce(std::function<void()> job) {
    job();
}

// A frame whose every byte is `v`.
inline Frame filled(uint8_t v) {
    return Frame(kFrameBytes, v);
}

using testing_support::LogCapture;

}  // namespace ovik::playertest
