#include "boards/key_activity.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <semaphore>
#include <utility>

#include "log/lights_log.h"
#include "platform/threads/frame_path.h"
#include "platform/session/ovik_run.h"
#include "platform/files/settings.h"
#include "platform/threads/thread_util.h"

namespace ovik {

namespace {

// This vendor's receivers send battery and status reports under these ids
// while nobody types; they are not activity.
constexpr int kLogitechVid = 0x046D;
bool statusReport(int vid, uint8_t reportId) {
    return vid == kLogitechVid && reportId >= 16 && reportId <= 18;
}

constexpr double kLogGap = 30.0;  // a silence longer than this is worth a log line

}  // namespace

KeyActivity::KeyActivity(platform::Clock& clock, std::shared_ptr<platform::RunLoop> loop)
    : clock_(clock), track_(std::make_shared<Track>(clock)), loop_(std::move(loop)) {}

KeyActivity::~KeyActivity() {
    life_.reset();
    std::thread thread;
    std::shared_ptr<platform::RunLoop> loop;
    {
        std::lock_guard g(lock_);
        thread = std::move(thread_);
        loop = loop_;
    }
    if (thread.joinable()) {
        quit_ = true;
        loop->stop();
        thread.join();
    }
    std::lock_guard g(mgrsLock_);
    for (auto& w : watches_) w->cancel();
    for (auto& h : handles_) h->close();
}

KeyActivity& KeyActivity::shared() {
    // Lives as long as the process: its thread and devices run until the end.
    static KeyActivity* activity = new KeyActivity();
    return *activity;
}

std::shared_ptr<platform::RunLoop> KeyActivity::loopLocked() {
    if (loop_) return loop_;
    std::binary_semaphore ready(0);
    std::shared_ptr<platform::RunLoop> made;
    // The thread never takes lock_, so waiting for it here cannot deadlock.
    thread_ = std::thread([this, &ready, &made] {
        platform::setCurrentThreadName("activity");
        made = platform::RunLoop::current();
        std::shared_ptr<platform::RunLoop> loop = made;
        ready.release();
        // Between plug-ins there is nothing to do: the thread sleeps with no
        // deadline until work comes or the destructor stops it. The quit is
        // asked after every item too, in case an item's own turn of the
        // loop took the stop.
        const auto quitting = [this] { return quit_.load(); };
        while (!quitting()) loop->runFor(std::numeric_limits<double>::infinity(), quitting);
    });
    ready.acquire();
    loop_ = made;
    return loop_;
}

void KeyActivity::start(const std::string& id, int vid, int pid) {
    if (platform::OvikRun::snapshot()) return;
    std::shared_ptr<platform::RunLoop> loop;
    {
        std::lock_guard g(lock_);
        if (!started_.insert(id).second) return;
        // Idle time counts from the start of tracking, so a keyboard that is
        // never touched still comes back to its own lighting.
        {
            std::lock_guard t(track_->lock);
            track_->last[id] = clock_.now();
            track_->inputs.fetch_add(1, std::memory_order_release);
        }
        loop = loopLocked();
    }
    platform::HidMatch match;
    match.vendorId = uint32_t(vid);
    if (pid != 0) match.productId = uint32_t(pid);
    match.primaryUsagePage = 1;
    match.primaryUsage = 6;
    auto box = std::make_shared<const Box>(Box{id, vid});
    loop->post([this, life = std::weak_ptr<int>(life_), box, match] {
        if (life.expired()) return;
        listen(box, match, life);
    });
}

void KeyActivity::listen(std::shared_ptr<const Box> box, platform::HidMatch match,
                         std::weak_ptr<int> life) {
    // `life` was taken on the caller's thread: the destructor may reset
    // life_ on another thread at any moment, so it is never read here.
    std::shared_ptr<platform::HidService> service = platform::hidService();
    if (!service) return;
    platform::HidWatchCallbacks callbacks;
    callbacks.attached = [this, life, box](const platform::HidDeviceRef& d) {
        if (!life.expired()) attached(box, d);
    };
    callbacks.removed = [this, life](const platform::HidDeviceRef& d) {
        if (!life.expired()) removed(d);
    };
    // The watch keeps matching for as long as we live: a keyboard plugged in
    // later is picked up then.
    auto watch = service->watch({match}, std::move(callbacks), platform::RunLoop::current(), true);
    std::lock_guard g(mgrsLock_);
    watches_.push_back(std::move(watch));
}

void KeyActivity::attached(const std::shared_ptr<const Box>& box,
                           const platform::HidDeviceRef& device) {
    platform::HidHandleRef handle = platform::hidOpen(device);
    if (!handle) return;  // the keyboard's idle time just keeps growing
    // Any report counts as activity; its content is not looked at. It is
    // counted in place, on whatever thread read it: waking this thread for
    // every key would cost more than the count itself.
    handle->setInputCallback([track = track_, box](uint8_t reportId, std::span<const uint8_t>) {
        if (!statusReport(box->vid, reportId)) track->touch(box->id);
    });
    handle->schedule([](std::function<void()> fn) { fn(); });
    std::lock_guard g(mgrsLock_);
    handles_.push_back(std::move(handle));
}

void KeyActivity::removed(const platform::HidDeviceRef& device) {
    std::vector<platform::HidHandleRef> gone;
    {
        std::lock_guard g(mgrsLock_);
        auto split = std::stable_partition(handles_.begin(), handles_.end(),
                                           [&](const auto& h) { return h->device() != device; });
        gone.assign(split, handles_.end());
        handles_.erase(split, handles_.end());
    }
    for (auto& h : gone) h->close();
}

void KeyActivity::touch(const std::string& id) {
    track_->touch(id);
}

void KeyActivity::Track::touch(const std::string& id) {
    const double now = clock.now();
    double gap = 0;
    {
        std::lock_guard g(lock);
        if (auto it = last.find(id); it != last.end()) gap = now - it->second;
        last[id] = now;
        inputs.fetch_add(1, std::memory_order_release);
    }
    if (gap > kLogGap) {
        LightsLog::write("[" + id + "] 收到按键,距上次 " + std::to_string(int64_t(gap)) + " 秒");
    }
}

double KeyActivity::idle(const std::string& id) const {
    asks_.fetch_add(1, std::memory_order_relaxed);
    const double now = clock_.now();
    std::lock_guard g(track_->lock);
    if (auto it = track_->last.find(id); it != track_->last.end()) return now - it->second;
    return 0;
}

std::optional<double> KeyActivity::lastInput(const std::string& id, uint64_t& inputs) const {
    asks_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard g(track_->lock);
    inputs = track_->inputs.load(std::memory_order_relaxed);
    if (auto it = track_->last.find(id); it != track_->last.end()) return it->second;
    return std::nullopt;
}

OVIK_FRAME_PATH std::optional<double> IdleWatch::pastLimit(double limit) {
    const double now = activity_.clock().now();
    double idle = 0;
    if (!atLeast(limit, now, idle) || idle == limit) return std::nullopt;
    return idle;
}

OVIK_FRAME_PATH bool IdleWatch::atLeast(double limit, double now, double& idle) {
    if (asked_) {
        idle = idleAt(now);
        // Input since the ask only shortens it: within the limit either way.
        // (Without a time there is no bound: a start would lengthen it.)
        if (last_ && idle < limit) return false;
        // No input recorded since: it is the keyboard's own.
        if (activity_.inputs() == inputs_) return idle >= limit;
    }
    last_ = activity_.lastInput(id_, inputs_);
    asked_ = true;
    idle = idleAt(now);
    return idle >= limit;
}

double KeyActivity::limit(const IdleRule& rule) {
    const double m = minutes(rule);
    return m <= 0 ? std::numeric_limits<double>::infinity() : 60 * m;
}

double KeyActivity::minutes(const IdleRule& rule) {
    // The page's refresh and status line ask many times a second: the
    // answers are kept until the settings change.
    struct Kept {
        std::mutex lock;  // guards gen and byRule
        uint64_t gen = 0;
        std::map<std::pair<std::string, bool>, double, std::less<>> byRule;
    };
    static Kept* const kept = new Kept();  // never destroyed: player threads ask until the end
    const uint64_t gen = platform::settingsGeneration();
    std::lock_guard g(kept->lock);
    if (kept->gen != gen) {
        kept->gen = gen;
        kept->byRule.clear();
    }
    auto at = std::make_pair(rule.minutesKey, rule.wireless);
    if (const auto it = kept->byRule.find(at); it != kept->byRule.end()) return it->second;
    const double m = platform::settings().number(rule.minutesKey, rule.wireless ? 2.0 : 0.0);
    kept->byRule.emplace(std::move(at), m);
    return m;
}

}  // namespace ovik
