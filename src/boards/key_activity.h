#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "boards/idle_rule.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"
#include "platform/threads/run_loop.h"

namespace ovik {

// How long each keyboard has gone without input, so that a player can hand an
// untouched keyboard back to its own lighting and a wireless keyboard may
// sleep. It finds and opens every keyboard's raw input interfaces on a thread
// of its own ("activity"), independent of any player, so the answer stays
// right while a player is paused, released or held. A report only moves a
// time stamp, so it is taken where the report is read rather than waking that
// thread for every key. One shared instance serves the program.
class KeyActivity {
  public:
    // `loop`: where the keyboards are listened to; by default a thread of the
    // instance's own, made by the first start() that needs it. Tests pass
    // their own thread's loop and run it themselves.
    explicit KeyActivity(platform::Clock& clock = platform::Clock::system(),
                         std::shared_ptr<platform::RunLoop> loop = nullptr);
    // Stops listening (and the own thread, if one was made).
    ~KeyActivity();
    KeyActivity(const KeyActivity&) = delete;
    KeyActivity& operator=(const KeyActivity&) = delete;

    // The program's instance, made on first use, never destroyed.
    static KeyActivity& shared();

    // Begins tracking keyboard `id`, found by vendor and product id (pid 0:
    // any product of the vendor); idle time counts from now. Tracking never
    // stops; a second start() for the same id does nothing. Returns at once.
    void start(const std::string& id, int vid, int pid);
    // Records input of keyboard `id` now.
    void touch(const std::string& id);
    // Seconds since the last input of `id` (or since tracking began); 0 for
    // a keyboard never started nor touched.
    double idle(const std::string& id) const;
    // How often idle() or lastInput() was asked; the idle watches' tests
    // count their asks.
    uint64_t asks() const { return asks_.load(std::memory_order_relaxed); }
    // The time (this instance's clock) of the last input of `id`, or of the
    // start of its tracking; none for a keyboard never started nor touched.
    // `inputs` is set to inputs() as it stood at that time, in the same look.
    std::optional<double> lastInput(const std::string& id, uint64_t& inputs) const;
    // How many inputs and starts of tracking of any keyboard have been
    // recorded: while it stays the same, no keyboard's last input moved.
    // One load, no lock.
    uint64_t inputs() const { return track_->inputs.load(std::memory_order_acquire); }
    platform::Clock& clock() const { return clock_; }
    bool isIdle(const std::string& id, const IdleRule& rule) const {
        return idle(id) > limit(rule);
    }
    bool isIdle(const IdleSubject& s) const { return isIdle(s.id, s.rule); }

    // The idle limit in seconds: infinite when minutes(rule) is 0 or less.
    static double limit(const IdleRule& rule);
    // The idle minutes stored under the rule's key: 2 for a wireless
    // keyboard when none is stored, else 0.
    static double minutes(const IdleRule& rule);

  private:
    // One started keyboard: what its report callbacks need.
    struct Box {
        std::string id;
        int vid = 0;
    };
    // The time of the last input of every keyboard, shared with the report
    // callbacks, which may run on any thread and outlive the instance.
    struct Track {
        explicit Track(platform::Clock& c) : clock(c) {}
        platform::Clock& clock;
        mutable std::mutex lock;  // guards last
        std::map<std::string, double> last;
        // Raised under `lock` with every change of `last`; read without it.
        std::atomic<uint64_t> inputs{0};
        void touch(const std::string& id);
    };
    // Runs on the listening loop: watches for the keyboard's interfaces and
    // opens each as it appears.
    void listen(std::shared_ptr<const Box> box, platform::HidMatch match, std::weak_ptr<int> life);
    void attached(const std::shared_ptr<const Box>& box, const platform::HidDeviceRef& device);
    void removed(const platform::HidDeviceRef& device);
    std::shared_ptr<platform::RunLoop> loopLocked();

    platform::Clock& clock_;

    const std::shared_ptr<Track> track_;
    mutable std::mutex lock_;  // guards started_, loop_ and thread_
    std::set<std::string> started_;
    std::shared_ptr<platform::RunLoop> loop_;
    std::thread thread_;  // the "activity" thread, when this instance made one
    std::atomic<bool> quit_{false};
    mutable std::atomic<uint64_t> asks_{0};  // idle() calls, for asks()

    // Work queued on the listening loop holds this weakly and does nothing
    // once the instance is gone.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    std::mutex mgrsLock_;  // guards watches_ and handles_
    std::vector<std::shared_ptr<platform::HidWatch>> watches_;
    std::vector<platform::HidHandleRef> handles_;
};

// One keyboard's idle time as a thread asks for it on every frame (its
// player for the idle pause, a link for its typing pace). The watch keeps
// the last input it was told of. Input only moves that time later, so the
// idle time it gives from it is never less than the keyboard's own: while
// that is within a limit, so is the keyboard's, and nothing needs asking.
// Past the limit it is the keyboard's own as long as KeyActivity recorded no
// input since (one load of its count). Only then is KeyActivity asked again,
// under its lock. One thread.
class IdleWatch {
  public:
    IdleWatch(const KeyActivity& activity, std::string id)
        : activity_(activity), id_(std::move(id)) {}
    // The idle seconds when they are past `limit` (seconds, > 0); otherwise
    // nothing.
    std::optional<double> pastLimit(double limit);
    // Whether the idle seconds are below `limit`.
    bool below(double limit) { return !atLeast(limit); }

  private:
    // Whether the idle seconds at `now` are at least `limit`; `idle` is set
    // to them.
    bool atLeast(double limit, double now, double& idle);
    bool atLeast(double limit) {
        double idle = 0;
        return atLeast(limit, activity_.clock().now(), idle);
    }
    double idleAt(double now) const { return last_ ? now - *last_ : 0; }

    const KeyActivity& activity_;
    const std::string id_;
    bool asked_ = false;
    std::optional<double> last_;  // the last input as last asked; none: idle 0
    uint64_t inputs_ = 0;         // KeyActivity::inputs() as it stood then
};

}  // namespace ovik
