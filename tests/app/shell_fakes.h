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

#include "app/ble_central.h"
#include "app/scheduler.h"
#include "drivers/aula/link_time.h"
#include "platform/clock.h"
#include "platform/run_loop.h"

namespace ovik::testing_support {

// Jobs run when the test moves time forward with advance(), in time order.
// The clock it is given moves with it.
class FakeScheduler final : public Scheduler {
  public:
    explicit FakeScheduler(platform::FakeClock& clock) : clock_(clock) {}

    class FakeJob final : public Job {
      public:
        void cancel() override { cancelled = true; }
        bool cancelled = false;
    };

    std::shared_ptr<Job> after(double seconds, std::function<void()> fn) override {
        auto job = std::make_shared<FakeJob>();
        entries_.push_back({clock_.now() + seconds, 0, std::move(fn), job, seq_++});
        return job;
    }
    void every(double seconds, std::function<void()> fn) override {
        entries_.push_back({clock_.now() + seconds, seconds, std::move(fn), nullptr, seq_++});
    }

    // Moves time by `seconds`, running every job that falls due on the way.
    void advance(double seconds) {
        const double end = clock_.now() + seconds;
        for (;;) {
            auto next = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
                return a.due < b.due || (a.due == b.due && a.seq < b.seq);
            });
            if (next == entries_.end() || next->due > end) break;
            Entry e = *next;
            if (e.every > 0) {
                next->due += e.every;
            } else {
                entries_.erase(next);
            }
            clock_.set(std::max(clock_.now(), e.due));
            if (e.job && e.job->cancelled) continue;
            e.fn();
        }
        clock_.set(end);
    }

    // One-shot jobs not yet run or cancelled.
    size_t pendingOnce() const {
        return std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) {
            return e.every == 0 && !(e.job && e.job->cancelled);
        });
    }
    std::vector<double> repeatPeriods() const {
        std::vector<double> out;
        for (const auto& e : entries_) {
            if (e.every > 0) out.push_back(e.every);
        }
        return out;
    }

  private:
    struct Entry {
        double due;
        double every;
        std::function<void()> fn;
        std::shared_ptr<FakeJob> job;
        uint64_t seq;
    };
    platform::FakeClock& clock_;
    std::vector<Entry> entries_;
    uint64_t seq_ = 0;
};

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
    std::vector<Peripheral> connectedBatteryPeripherals() override { return connected_; }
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

    std::vector<std::string> connects, reads, cancels;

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
