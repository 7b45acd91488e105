#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace ovik {

// Responsiveness of the key-remapping path: how long the event tap takes per
// key event and how late events reach it, how long applies and mapping
// writes take, how often the tap is switched off, how often the main thread
// is slow to answer. Slow moments are logged at once (at most five lines in
// any 10 s), a summary line now and then; when the main thread has not
// answered for 0.8 s the call stacks are recorded (at most once in 10 min),
// but only when a developer asked for it ("KMPERF_STACKS=1") and never while
// the key tap has the keyboards taken over: the debugger stops the whole
// program while it looks, and the user could not type meanwhile.
//
// `KMPerfMeter` holds the counters and the rules, with everything it needs
// from the outside handed in, so tests drive it by hand; the `KMPerf`
// functions below run one process-wide meter on real clocks.
class KMPerfMeter {
  public:
    static constexpr double threshold = 50;  // ms

    struct Env {
        std::function<uint64_t()> mono;        // monotonic time, ns
        std::function<uint64_t()> boot;        // time since boot including sleep, ns
        std::function<double()> wall;          // seconds since 1970
        std::function<void(std::string)> log;  // one finished log line
        std::function<void(std::function<void()>)> toMain;
        // Starts recording the stacks into `path`; false when it could not.
        std::function<bool(const std::string& path)> sample;
        std::function<bool()> snapshot;           // a snapshot run: never sample
        std::function<std::string()> samplePath;  // where the next sample goes
        std::function<bool()> stacksWanted;       // the developer switch; none: off
        std::function<bool()> keyboardsTaken;     // the key tap holds the keyboards
    };

    explicit KMPerfMeter(Env env) : env_(std::move(env)) {}

    uint64_t now() const { return env_.mono(); }
    double ms(uint64_t since) const;

    void tapEvent(uint64_t start, uint64_t eventTimestamp, int type);
    void tapDisabled(bool timeout);
    void applied(const std::string& why, double ms);
    void wrote(double ms);
    void skippedRewrite();
    void report(const std::string& text);
    std::optional<std::string> summary(bool reset, double minutes);

    // The once-a-second ping of the main thread (on the meter's own queue).
    void ping();
    // The periodic summary written to the log.
    void summaryTick(double intervalSeconds);

    std::atomic<bool> tapOn{false};

  private:
    void captureIfStuck(uint64_t now);
    std::optional<std::string> summaryLocked(bool reset, double minutes);

    Env env_;
    std::mutex lock_;  // guards every member below but lastCapture_
    int64_t applyN_ = 0, writes_ = 0, skipped_ = 0, tapN_ = 0, tapSlow_ = 0, lagN_ = 0,
            timeouts_ = 0, userDisabled_ = 0, mainN_ = 0, mainBig_ = 0, lineN_ = 0, lineDrop_ = 0;
    double applyMax_ = 0, writeMax_ = 0, tapMax_ = 0, lagMax_ = 0, mainMax_ = 0;
    std::string applyMaxWhy_;
    double lineWin_ = 0;
    std::multiset<uint64_t> pending_;
    std::optional<double> lastCapture_;  // wall seconds; touched on the meter's queue only
};

namespace KMPerf {

inline constexpr double threshold = KMPerfMeter::threshold;

// Starts the ping and summary timers on the queue "ovik.kmperf" (once).
void start();
uint64_t now();
double ms(uint64_t since);
void tapEvent(uint64_t start, uint64_t eventTimestamp, int type);
void tapDisabled(bool timeout);
void applied(const std::string& why, double ms);
void wrote(double ms);
void skippedRewrite();
void report(const std::string& text);
std::optional<std::string> summary(bool reset, double minutes);
void setTapOn(bool on);

// Seconds between summaries from the value of "KMPERF_EVERY": 600 when it
// is absent or unreadable, and when it is not a positive finite number.
double summaryInterval(const char* value);
// Whether stacks are recorded, from the value of "KMPERF_STACKS": only "1"
// turns it on.
bool stacksWanted(const char* value);

}  // namespace KMPerf

}  // namespace ovik
