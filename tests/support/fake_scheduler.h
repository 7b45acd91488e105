#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/threads/scheduler.h"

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

    // Forgets every job, run or not.
    void clear() { entries_.clear(); }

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

}  // namespace ovik::testing_support
