#pragma once

// Fakes for the application shell's tests: a scheduler driven by hand, a
// link clock that never waits for real, a Bluetooth stack with scripted
// answers, and a main-thread queue the tests run themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/battery/ble_central.h"
#include "drivers/common/link_time.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "support/fake_scheduler.h"

namespace ovik::testing_support {

// Waits that only move a fake clock; a run-loop slice runs what the
// simulated devices have posted to this thread so far.
class FakeLinkTime final : public LinkTime {
  public:
    explicit FakeLinkTime(platform::FakeClock& clock) : clock_(clock) {}
    double now() const override { return clock_.now(); }
    void pace(double seconds) override { runLoop(seconds); }
    void runLoop(double seconds) override {
        platform::RunLoop::current()->runPending();
        clock_.advance(seconds);
        ++slices;
    }
    void sleep(double seconds) override { clock_.advance(seconds); }
    int slices = 0;

  private:
    platform::FakeClock& clock_;
};

// A Bluetooth stack whose answers the test gives.
class FakeBleCentral final : public BleCentral {
  public:
    State state() const override { return state_; }
    void listBatteryPeripherals() override { ++listings; }
    void connect(const Peripheral& p) override { connects.push_back(p.id); }
    void readBattery(const Peripheral& p) override { reads.push_back(p.id); }
    void cancel(const Peripheral& p) override { cancels.push_back(p.id); }

    void setConnected(std::vector<Peripheral> ps) { connected_ = std::move(ps); }
    void changeState(State s) {
        state_ = s;
        if (events().stateChanged) events().stateChanged();
    }
    void answerConnected(const Peripheral& p) {
        if (events().connected) events().connected(p);
    }
    void answerFailed(const Peripheral& p) {
        if (events().failedToConnect) events().failedToConnect(p);
    }
    void answerValue(const Peripheral& p, std::optional<std::vector<uint8_t>> v) {
        if (events().valueRead) events().valueRead(p, std::move(v));
    }
    // Answers the listings asked for so far with the connected devices.
    void answerList() {
        for (; listings > 0; --listings) {
            if (events().listed) events().listed(connected_);
        }
    }

    std::vector<std::string> connects, reads, cancels;
    int listings = 0;  // asked for, not answered yet

  private:
    State state_ = State::unknown;
    std::vector<Peripheral> connected_;
};

// Work for "the main thread" that the test runs when it wants to.
class MainQueue {
  public:
    std::function<void(std::function<void()>)> executor() {
        return [this](std::function<void()> fn) {
            std::lock_guard lock(mu_);
            q_.push_back(std::move(fn));
            cv_.notify_all();
        };
    }
    // Runs what is queued; with `waitFor`, first waits (10 s at most, a safety
    // net) until that many items are there.
    size_t run(size_t waitFor = 0) {
        std::deque<std::function<void()>> items;
        {
            std::unique_lock lock(mu_);
            cv_.wait_for(lock, std::chrono::seconds(10), [&] { return q_.size() >= waitFor; });
            items.swap(q_);
        }
        for (auto& fn : items) fn();
        return items.size();
    }

  private:
    std::mutex mu_;  // guards q_
    std::condition_variable cv_;
    std::deque<std::function<void()>> q_;
};

}  // namespace ovik::testing_support
