/*
 * Measures how long the key-remapping path keeps the user waiting and turns that into log lines.
 * The tap, apply and write calls add to counters under `lock_` and hand a slow case to `report`,
 * which limits the rate of lines. On a queue of its own, one timer runs `ping`, which looks for an
 * earlier ping the main thread has left unanswered and then sends a new one; a second timer logs
 * and clears the summary. The free functions at the end forward to one shared meter, and the
 * timers run only after `start`.
 */
#include "keymap/km_perf.h"

#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "log/lights_log.h"
#include "platform/input/keytap.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"
#include "platform/files/runtime_dir.h"
#include "platform/threads/serial_queue.h"
#include "platform/session/stack_sampler.h"

namespace ovik {

namespace {

// Formats into a fixed buffer: `vsnprintf` cuts longer text at 511 bytes and ends it with a zero,
// so a long `why` from `applied` shortens the line and cannot overrun the buffer.
std::string format(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// A duration in ms from one reading of a nanosecond clock to a later one;
// none when the reading lies after `now` or more than 5 s before it.
std::optional<double> lagFrom(uint64_t now, uint64_t stamp) {
    // Checked before the subtraction, because the unsigned difference would wrap round to a huge
    // number. With `now` at 3,000,000,000 and a stamp of 2,940,000,000 the result is 60 ms.
    if (now < stamp) return std::nullopt;
    const double d = double(now - stamp) / 1e6;
    if (d < 0 || d > 5000) return std::nullopt;
    return d;
}

}  // namespace

// A `since` later than the clock's reading gives 0. Takes no lock, which lets `ping` call it while
// holding `lock_`.
double KMPerfMeter::ms(uint64_t since) const {
    const uint64_t n = env_.mono();
    return n >= since ? double(n - since) / 1e6 : 0;
}

void KMPerfMeter::tapEvent(uint64_t start, uint64_t eventTimestamp, int /*type*/) {
    const uint64_t n = env_.mono();
    const double c = n >= start ? double(n - start) / 1e6 : 0;
    // An event's time stamp is read on the monotonic clock first; a stamp
    // that makes no sense there is read as time since boot.
    double d = -1;
    // A stamp of 0 is not looked at, and `d` stays at -1, as it does when neither clock gives a
    // plausible lag. -1 passes no limit below, so such an event adds nothing to the lag figures.
    if (eventTimestamp != 0) {
        if (auto m = lagFrom(n, eventTimestamp)) {
            d = *m;
        } else if (auto b = lagFrom(env_.boot(), eventTimestamp)) {
            d = *b;
        }
    }
    {
        std::lock_guard g(lock_);
        ++tapN_;
        tapMax_ = std::max(tapMax_, c);
        if (c > threshold) ++tapSlow_;
        // Lags count from above 50 ms but are logged only from above 100 ms: one of 70 ms raises
        // `lagN_` and writes no line.
        if (d > threshold) {
            ++lagN_;
            lagMax_ = std::max(lagMax_, d);
        }
    }
    // Outside the locked block, since `report` takes `lock_` itself and a `std::mutex` must not be
    // locked twice by one thread. The other methods keep the same order.
    if (c > threshold) report(format("改键钩子处理一个按键事件用了 %.0f ms", c));
    if (d > 100) report(format("按键事件晚了 %.0f ms 才送到改键钩子(系统 / Ovik 被拖慢)", d));
}

void KMPerfMeter::tapDisabled(bool timeout) {
    {
        std::lock_guard g(lock_);
        // The conditional yields the counter itself, not a copy, so the increment lands in the
        // member picked.
        ++(timeout ? timeouts_ : userDisabled_);
    }
    report(timeout ? "改键钩子被系统判超时停用,已重新打开(这一下打字会卡)"
                   : "改键钩子被系统暂停(安全输入等),已重新打开");
}

void KMPerfMeter::applied(const std::string& why, double ms) {
    {
        std::lock_guard g(lock_);
        ++applyN_;
        // Time and reason change together, so the summary pairs the longest apply with its own
        // reason; of equally long ones the first is kept.
        if (ms > applyMax_) {
            applyMax_ = ms;
            applyMaxWhy_ = why;
        }
    }
    if (ms > threshold) report(format("改键下发(%s)用了 %.0f ms(主线程)", why.c_str(), ms));
}

void KMPerfMeter::wrote(double ms) {
    {
        std::lock_guard g(lock_);
        ++writes_;
        writeMax_ = std::max(writeMax_, ms);
    }
    if (ms > threshold) report(format("写系统按键映射用了 %.0f ms", ms));
}

void KMPerfMeter::skippedRewrite() {
    std::lock_guard g(lock_);
    ++skipped_;
}

void KMPerfMeter::report(const std::string& text) {
    const double now = env_.wall();
    {
        std::lock_guard g(lock_);
        // A window opens with the first line that comes 10 s or more after the last one opened.
        // `lineWin_` starts at 0 and `wall` counts from 1970, so the very first line opens one.
        if (now - lineWin_ >= 10) {
            lineWin_ = now;
            lineN_ = 0;
        }
        ++lineN_;
        // Of eight lines in one window five are written and three only raise `lineDrop_`, which
        // the next summary mentions.
        if (lineN_ > 5) {
            ++lineDrop_;
            return;
        }
    }
    // Written after the lock is released, so a slow log does not hold up the tap thread at its
    // counters.
    env_.log("[卡顿] " + text);
}

std::optional<std::string> KMPerfMeter::summary(bool reset, double minutes) {
    std::lock_guard g(lock_);
    return summaryLocked(reset, minutes);
}

// The caller holds `lock_`. Reading and clearing thus happen in one step, and no event is lost
// between them.
std::optional<std::string> KMPerfMeter::summaryLocked(bool reset, double minutes) {
    std::optional<std::string> out;
    const int64_t any = applyN_ + writes_ + tapN_ + mainN_ + timeouts_ + userDisabled_ + lineDrop_;
    // With the tap on, a line is made even if every count is 0; with it off and `any` at 0 the
    // result is none.
    if (any != 0 || tapOn.load()) {
        std::vector<std::string> parts;
        parts.push_back(format("主线程卡 >50ms %lld 次(>200ms %lld 次,最长 %.0f ms)",
                               (long long)mainN_, (long long)mainBig_, mainMax_));
        // The joined text for `%s` is a temporary string that lives until the whole statement
        // ends, so its `c_str()` is still valid inside `format`.
        std::string apply = format(
            "改键下发 %lld 次(最长 %.0f ms%s)· 写系统映射 %lld 次(最长 %.0f ms)",
            (long long)applyN_, applyMax_, applyMaxWhy_.empty() ? "" : ("," + applyMaxWhy_).c_str(),
            (long long)writes_, writeMax_);
        if (skipped_ >= 1) apply += " · 系统不收、跳过重写 " + std::to_string(skipped_) + " 次";
        parts.push_back(apply);
        parts.push_back(std::string("事件钩子") + (tapOn.load() ? "开着" : "关着") +
                        format(":%lld 个事件(处理最长 %.1f ms,>50ms %lld 次;送达晚 >50ms "
                               "%lld 次,最长 %.0f ms;超时停用 %lld 次、被暂停 %lld 次)",
                               (long long)tapN_, tapMax_, (long long)tapSlow_, (long long)lagN_,
                               lagMax_, (long long)timeouts_, (long long)userDisabled_));
        if (lineDrop_ > 0)
            parts.push_back("另有 " + std::to_string(lineDrop_) + " 行卡顿记录因限流没写");
        std::string line = "[卡顿] " + std::to_string(int64_t(minutes)) + " 分钟汇总:";
        for (size_t i = 0; i < parts.size(); ++i) line += (i ? " · " : "") + parts[i];
        out = line;
    }
    // Happens even when no line was made. `pending_` and the rate window of `report` are left
    // alone, so a reset neither forgets a stall in progress nor grants extra lines.
    if (reset) {
        applyN_ = writes_ = skipped_ = tapN_ = tapSlow_ = lagN_ = timeouts_ = userDisabled_ =
            mainN_ = mainBig_ = lineDrop_ = 0;
        applyMax_ = writeMax_ = tapMax_ = lagMax_ = mainMax_ = 0;
        applyMaxWhy_.clear();
    }
    return out;
}

void KMPerfMeter::ping() {
    const uint64_t t = env_.mono();
    // Comes before the new ping is added, so only earlier pings are judged.
    captureIfStuck(t);
    {
        std::lock_guard g(lock_);
        // Added before the job is handed over, so the job finds its entry however soon it runs. A
        // multiset keeps two pings with equal times apart, and erasing by iterator removes just
        // one.
        pending_.insert(t);
    }
    env_.toMain([this, t] {
        double d;
        {
            std::lock_guard g(lock_);
            if (auto it = pending_.find(t); it != pending_.end()) pending_.erase(it);
            // Pings go on during a stall and each is measured: a stall of 2.5 s with pings 0, 1
            // and 2 s into it gives about 2500, 1500 and 500 ms, so `mainN_` rises by three.
            d = ms(t);
            if (d > threshold) {
                ++mainN_;
                mainMax_ = std::max(mainMax_, d);
                if (d > 200) ++mainBig_;
            }
        }
        if (d > 200) report(format("Ovik 主线程卡了 %.0f ms", d));
    });
}

void KMPerfMeter::captureIfStuck(uint64_t now) {
    uint64_t oldest;
    {
        std::lock_guard g(lock_);
        if (pending_.empty()) return;
        oldest = *pending_.begin();
    }
    // Pings come about a second apart, so the next one notices a stall: by then the oldest has
    // waited some 1000 ms, past the limit of 800.
    if (now <= oldest || double(now - oldest) / 1e6 <= 800) return;
    const double wall = env_.wall();
    if (lastCapture_ && wall - *lastCapture_ <= 600) return;
    if (env_.snapshot && env_.snapshot()) return;
    if (!env_.stacksWanted || !env_.stacksWanted()) return;
    // Set before the outcome is known, so a refusal because of taken keyboards, or a recording
    // that fails to start, also uses up the 600 s and is not tried again every second.
    lastCapture_ = wall;
    if (env_.keyboardsTaken && env_.keyboardsTaken()) {
        report("主线程卡住超过 0.8 秒;键盘正被改键接管,不抓调用栈(抓的时候整个 Ovik 会停住)");
        return;
    }
    const std::string path = env_.samplePath ? env_.samplePath() : std::string();
    if (!path.empty() && env_.sample && env_.sample(path))
        report("主线程卡住超过 0.8 秒,正在抓调用栈 → " + path);
}

void KMPerfMeter::summaryTick(double intervalSeconds) {
    std::optional<std::string> line;
    {
        std::lock_guard g(lock_);
        line = summaryLocked(true, intervalSeconds / 60);
    }
    if (line) env_.log(*line);
}

namespace KMPerf {

namespace {

uint64_t clockNs(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000ULL + uint64_t(ts.tv_nsec);
}

// One meter for the process, never deleted, so queued jobs and other threads can use it until the
// very end. The lambdas fill `Env` by position, and several members share a type: swapping the two
// clocks, for example, would still compile.
KMPerfMeter& meter() {
    static KMPerfMeter* m = new KMPerfMeter(KMPerfMeter::Env{
        [] { return clockNs(CLOCK_MONOTONIC); },
        [] { return clockNs(CLOCK_BOOTTIME); },
        [] { return double(clockNs(CLOCK_REALTIME)) / 1e9; },
        [](std::string line) { LightsLog::write(std::move(line)); },
        [](std::function<void()> fn) { platform::dispatchMain(std::move(fn)); },
        [](const std::string& path) { return platform::startStackSample(::getpid(), path); },
        [] { return platform::OvikRun::snapshot(); },
        []() -> std::string {
            // In the user's private run-time folder, never a shared one.
            const auto dir = platform::runtimeDir();
            // An empty path makes `captureIfStuck` skip the recording.
            if (!dir) return {};
            const std::time_t t = std::time(nullptr);
            std::tm tm{};
            localtime_r(&t, &tm);
            char stamp[16];
            std::strftime(stamp, sizeof stamp, "%H%M%S", &tm);
            return (*dir / ("ovik-stall-" + std::string(stamp) + ".txt")).string();
        },
        [] { return stacksWanted(std::getenv("KMPERF_STACKS")); },
        [] { return platform::KeyTap::anyRunning(); },
    });
    return *m;
}

// Runs `fn` after `first` seconds and then every `every` seconds on `q`.
void repeat(platform::SerialQueue& q, double first, double every, std::function<void()> fn) {
    // The function holds a shared pointer to itself, which keeps it alive between runs. The next
    // run is queued after `fn` returns, so runs never overlap and a slow one delays the next. `q`
    // is held by reference and must outlive the timer.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [&q, every, fn, tick] {
        fn();
        q.asyncAfter(every, *tick);
    };
    q.asyncAfter(first, *tick);
}

bool g_started = false;

}  // namespace

double summaryInterval(const char* value) {
    if (value == nullptr || *value == 0) return 600;
    char* end = nullptr;
    const double v = std::strtod(value, &end);
    // The whole text must be a number: "30" gives 30, while "30s" leaves a rest and falls back to
    // 600, as do "inf", "0" and "-5".
    if (end == value || *end != 0 || !std::isfinite(v) || v <= 0) return 600;
    return v;
}

bool stacksWanted(const char* value) {
    return value != nullptr && std::string_view(value) == "1";
}

void start() {
    if (g_started) return;
    g_started = true;
    // Both timers share this serial queue, so `ping` and `summaryTick` do not run at the same
    // time. It is never deleted, as `repeat` needs.
    static platform::SerialQueue* q = new platform::SerialQueue("ovik.kmperf");
    repeat(*q, 2.0, 1.0, [] { meter().ping(); });
    const double every = summaryInterval(std::getenv("KMPERF_EVERY"));
    repeat(*q, every, every, [every] { meter().summaryTick(every); });
}

uint64_t now() {
    return meter().now();
}
double ms(uint64_t since) {
    return meter().ms(since);
}
void tapEvent(uint64_t start, uint64_t eventTimestamp, int type) {
    meter().tapEvent(start, eventTimestamp, type);
}
void tapDisabled(bool timeout) {
    meter().tapDisabled(timeout);
}
void applied(const std::string& why, double ms) {
    meter().applied(why, ms);
}
void wrote(double ms) {
    meter().wrote(ms);
}
void skippedRewrite() {
    meter().skippedRewrite();
}
void report(const std::string& text) {
    meter().report(text);
}
std::optional<std::string> summary(bool reset, double minutes) {
    return meter().summary(reset, minutes);
}
// Needs no lock because the flag is atomic; the next summary reads it.
void setTapOn(bool on) {
    meter().tapOn.store(on);
}

}  // namespace KMPerf

}  // namespace ovik
