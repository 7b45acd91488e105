#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "keymap/km_tap_control.h"
#include "platform/threads/serial_queue.h"
#include "support/gate.h"

namespace ovik::testing_support {

// A tap control on a queue of its own whose start hangs until the test lets
// it end, as one does on a keyboard waking slowly from power saving. The
// calls of the tap (start, stop and whatever a test records) and the log
// lines are kept in order; answers come in place, on the queue.
class SlowTapStart {
  public:
    explicit SlowTapStart(double closeWait = KMTapControl::kCloseWait) {
        KMTapControl::Env e = KMTapControl::on(*queue_);
        e.start = [this] {
            record("start");
            entered.open();
            (void)letGo.wait("the test to let the tap's start end");
        };
        e.stop = [this] { record("stop"); };
        e.toMain = {};
        e.log = [this](const std::string& line) {
            std::lock_guard lock(mu_);
            log_.push_back(line);
        };
        e.closeWait = closeWait;
        control.emplace(std::move(e));
    }
    // The start ends, what is queued runs, and only then does the control
    // go, which the queue's jobs use.
    ~SlowTapStart() {
        letGo.open();
        queue_.reset();
    }
    SlowTapStart(const SlowTapStart&) = delete;
    SlowTapStart& operator=(const SlowTapStart&) = delete;

    void record(const std::string& call) {
        std::lock_guard lock(mu_);
        calls_.push_back(call);
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }
    std::vector<std::string> log() {
        std::lock_guard lock(mu_);
        return log_;
    }
    // Whether everything queued so far has run (within the tests' limit).
    bool drained() {
        auto done = std::make_shared<Gate>();
        queue_->async([done] { done->open(); });
        return done->wait("the tap's queue to run what it holds");
    }

    Gate entered;  // a start began
    Gate letGo;    // lets a start end
    std::optional<KMTapControl> control;

  private:
    std::mutex mu_;  // guards calls_ and log_
    std::vector<std::string> calls_;
    std::vector<std::string> log_;
    std::unique_ptr<platform::SerialQueue> queue_ =
        std::make_unique<platform::SerialQueue>("test.km.tap");
};

}  // namespace ovik::testing_support
