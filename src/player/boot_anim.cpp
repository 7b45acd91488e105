/*
 * Keeps the start-up animation's stored settings, a process-wide record of the launch time and
 * wakes, and the state each player's tracker holds around its frames. A preview marks a run under
 * the tracker's lock, and cancel() or the next mix() clears it without writing a pixel. noteWake()
 * raises a counter that afterSend() compares with the one it last saw, so a steady link costs
 * three atomic loads and no lock. The shared record has a mutex of its own, apart from the
 * trackers'.
 */
#include "player/boot_anim.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "log/lights_log.h"
#include "platform/threads/clock.h"
#include "platform/threads/frame_path.h"
#include "platform/files/settings.h"

namespace ovik::BootAnim {

namespace {

// The process-wide part: launch time and the computer's wakes.
struct Shared {
    std::mutex lk;  // guards wakeSeq, wakeAt and launchAt
    int64_t wakeSeq = 0;
    double wakeAt = 0;
    double launchAt = 0;
    std::once_flag observing;
    // wakeSeq as every player reads it after every frame it sends: without
    // the lock all the players' threads would otherwise take in turn.
    std::atomic<int64_t> seqNow{0};
};

// Built on the first call, which the language makes thread-safe, so callers need no set-up order.
Shared& shared() {
    static Shared s;
    return s;
}

// A stored number may lie outside the list. With seven names 9 becomes 6 and -2 becomes 0, so the
// result can index styles() unchecked.
int64_t limitStyle(int64_t s) {
    return std::clamp<int64_t>(s, 0, int64_t(styles().size()) - 1);
}

}  // namespace

bool enabled() {
    // The animation draws nothing here, so the switch never reads on.
    return false;
}

void setEnabled(bool on) {
    platform::settings().set(kEnabledKey, on);
    LightsLog::write(std::string("[开机动画] 开机动画 → ") + (on ? "开" : "关"));
}

int64_t style() {
    return limitStyle(platform::settings().integer(kStyleKey, 0));
}

// Stored as given; the limit is applied on reading, in style().
void setStyle(int64_t s) {
    platform::settings().set(kStyleKey, s);
}

bool onPlug() {
    return platform::settings().boolean(kOnPlugKey, true);
}
void setOnPlug(bool on) {
    platform::settings().set(kOnPlugKey, on);
}
bool onLaunch() {
    return platform::settings().boolean(kOnLaunchKey, true);
}
void setOnLaunch(bool on) {
    platform::settings().set(kOnLaunchKey, on);
}
bool onWake() {
    return platform::settings().boolean(kOnWakeKey, true);
}
void setOnWake(bool on) {
    platform::settings().set(kOnWakeKey, on);
}

const std::array<std::string_view, 7>& styles() {
    static constexpr std::array<std::string_view, 7> names{
        "光波扫过", "中心绽放", "星辰点亮", "双翼合拢", "雷达扫描", "水位上升", "心跳脉冲"};
    return names;
}

std::string_view text(Reason r) {
    switch (r) {
        case Reason::plug:
            return "插上";
        case Reason::launch:
            return "启动";
        case Reason::wake:
            return "唤醒";
    }
    return "";
}

void startObserving(platform::Clock& clock) {
    Shared& s = shared();
    // Later calls leave the recorded time alone, and a caller racing with the first waits here
    // until it is set.
    std::call_once(s.observing, [&] {
        std::lock_guard g(s.lk);
        s.launchAt = clock.now();
    });
}

double launchAt() {
    Shared& s = shared();
    std::lock_guard g(s.lk);
    return s.launchAt;
}

void noteWake(double at) {
    Shared& s = shared();
    std::lock_guard g(s.lk);
    ++s.wakeSeq;
    s.wakeAt = at;
    // Stored while the lock is still held, so that two wakes noted at once cannot leave the lower
    // count in seqNow.
    s.seqNow.store(s.wakeSeq, std::memory_order_release);
}

Wake wake() {
    Shared& s = shared();
    std::lock_guard g(s.lk);
    // Copied under one lock, so the count and the time belong to the same wake.
    return {s.wakeSeq, s.wakeAt};
}

// ---------------------------------------------------------------- Geo

Geo::Geo(const KeySlots& keys) {
    // The lists stay empty without keys; front() below needs at least one.
    if (keys.empty()) return;
    double x0 = keys.front().rect.x, y0 = keys.front().rect.y;
    double x1 = x0 + keys.front().rect.w, y1 = y0 + keys.front().rect.h;
    for (const KeySlot& k : keys) {
        x0 = std::min(x0, k.rect.x);
        y0 = std::min(y0, k.rect.y);
        x1 = std::max(x1, k.rect.x + k.rect.w);
        y1 = std::max(y1, k.rect.y + k.rect.h);
    }
    const double w = std::max(x1 - x0, 1.0);
    const double h = y1 - y0;
    // Scales x so that distances count in box heights: a box 600 wide and 200 high has aspect 3,
    // and a key centred on its right edge at mid-height would get dx = 1.5 and dy = 0.
    const double aspect = h < 1 ? w : w / h;
    for (const KeySlot& k : keys) {
        ledSlots.push_back(k.slot);
        x.push_back((k.rect.midX() - x0) / w);
        y.push_back(h < 1 ? k.rect.midY() - y0 : (k.rect.midY() - y0) / h);
    }
    double far = 0;
    for (size_t i = 0; i < ledSlots.size(); ++i) {
        const double dx = (x[i] - 0.5) * aspect;
        const double dy = y[i] - 0.5;
        r.push_back(std::hypot(dx, dy));
        ang.push_back(std::atan2(dy, dx));
        far = std::max(far, r.back());
    }
    // One ordinary key sits exactly in the middle, so far is 0; the floor avoids 0 / 0 and r stays
    // 0.
    const double norm = std::max(far, 0.001);
    for (double& v : r) v /= norm;
}

// ---------------------------------------------------------------- Tracker

Tracker::Tracker(platform::Clock& clock) : clock_(clock), wakeSeen_(wake().seq) {}

OVIK_FRAME_PATH bool Tracker::isRunning() const {
    return running_.load(std::memory_order_acquire);
}

void Tracker::cancel() {
    std::lock_guard g(lk_);
    running_ = false;
}

void Tracker::preview(const std::string& boardId) {
    const int64_t s = style();  // read before the lock: the settings lock their own
    const double now = clock_.now();
    {
        std::lock_guard g(lk_);
        running_ = true;
        start_ = now;
        lastAt_ = now;
        style_ = s;
    }
    // Written after the lock is released, so logging never holds up the player's frame calls. The
    // index is in range because style() limits it.
    LightsLog::write("[" + boardId + "] 开机动画:" + std::string(styles()[size_t(s)]) +
                     "(原因:预览)");
}

void Tracker::quietNow() {
    std::lock_guard g(lk_);
    quiet_ = true;
    prevUp_ = false;
    downSince_ = 0;
    // Sends the next successful afterSend() down its locked path, which is where quiet_ is cleared
    // again.
    steadyUp_.store(false, std::memory_order_release);
}

OVIK_FRAME_PATH void Tracker::mix(Frame& /*frame*/, const Geo& /*geo*/, double /*brightness*/) {
    if (!running_.load(std::memory_order_acquire)) return;
    std::lock_guard g(lk_);
    // Looked at again under the lock, since cancel() may have ended the run after the first look.
    if (!running_) return;
    running_ = false;
    pending_.reset();
}

OVIK_FRAME_PATH void Tracker::afterSend(bool up, const std::string& /*boardId*/) {
    if (!up) {
        const double now = clock_.now();
        std::lock_guard g(lk_);
        // Keeps the start of the outage: further failed sends leave the time alone, and 0 stands
        // for a link not seen down.
        if (downSince_ == 0) downSince_ = now;
        quiet_ = false;
        prevUp_ = false;
        steadyUp_.store(false, std::memory_order_release);
        return;
    }
    // Read once and used throughout. A wake noted after this load differs from the count stored
    // below, so the next successful send notices it.
    const int64_t seen = shared().seqNow.load(std::memory_order_acquire);
    if (steadyUp_.load(std::memory_order_acquire) &&
        seen == steadySeen_.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard g(lk_);
    if (seen != wakeSeen_) wakeSeen_ = seen;
    prevUp_ = true;
    everUp_ = true;
    quiet_ = false;
    downSince_ = 0;
    // Must precede the release store of steadyUp_: a thread that sees the flag set there then also
    // sees this count, which is why relaxed order is enough here.
    steadySeen_.store(seen, std::memory_order_relaxed);
    steadyUp_.store(true, std::memory_order_release);
}

bool Tracker::everUp() const {
    std::lock_guard g(lk_);
    return everUp_;
}

bool Tracker::quiet() const {
    std::lock_guard g(lk_);
    return quiet_;
}

double Tracker::downSince() const {
    std::lock_guard g(lk_);
    return downSince_;
}

int64_t Tracker::wakeSeen() const {
    std::lock_guard g(lk_);
    return wakeSeen_;
}

// The time of the latest preview, or -1e9 before the first; nothing else writes it.
double Tracker::lastAt() const {
    std::lock_guard g(lk_);
    return lastAt_;
}

}  // namespace ovik::BootAnim
