#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "keymap/km_config.h"
#include "keymap/km_macro.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

// The cursor over the passes of one playing macro. Every call is made with
// the job's lock held.
class KMRunLoop {
  public:
    KMRunLoop(std::vector<KMMacro::Ev> evs, const std::optional<KMRepeat>& repeat,
              int64_t interval);

    // The next event to post; after a stop, the releases of what the pass
    // left pressed; none when the job is done.
    std::optional<KMMacro::Ev> next();
    // Takes back the event handed out last if it was not posted because a
    // stop came first, so that no release is made for it.
    bool withdraw(const KMMacro::Ev& ev);
    void stop() { stopping = true; }

    std::vector<KMMacro::Ev> evs;
    std::optional<int64_t> passes;  // none: until stopped
    int64_t gap = 1;                // ms before the first event of later passes
    int64_t pass = 0;               // completed passes
    bool stopping = false;
    size_t idx = 0;
    bool flushed = false;
    std::vector<KMMacro::Ev> posted;
    std::vector<KMMacro::Ev> tail;
};

// What a press or release of a macro key does to its macro.
namespace KMLoopLogic {

struct Cmd {
    enum class Kind { start, stop, none };
    Kind kind = Kind::none;
    std::optional<int64_t> passes;  // start only; none: loops
    bool operator==(const Cmd&) const = default;
};

Cmd onKey(bool down, bool rep, const std::optional<KMRepeat>& repeat, bool running);
// The events that let go of whatever `evs` left pressed: keys first, then
// the modifiers one by one.
std::vector<KMMacro::Ev> release(const std::vector<KMMacro::Ev>& evs);

}  // namespace KMLoopLogic

// Three Esc presses within 3 seconds stop every macro.
struct KMEscCounter {
    std::vector<double> times;
    bool press(double t);
};

// Where the notes of the process's macro player go (title, symbol, text):
// the application points it at the on-screen HUD at launch. Empty until
// then: the notes go nowhere. Main thread.
namespace KMHudNote {
using Show = std::function<void(const std::string& title, const std::string& symbol,
                                const std::string& text)>;
void setHandler(Show show);
void show(const std::string& title, const std::string& symbol, const std::string& text);
}  // namespace KMHudNote

// Plays macros, one job at a time in start order, on the serial queue
// "ovik.keymap.loop". A stopped job lets go of every key it holds before it
// ends, so that no key stays pressed.
class KMPlayer {
  public:
    struct Env {
        // Posts one event to the virtual keyboard (loop queue).
        std::function<void(const KMMacro::Ev&)> post;
        std::function<void(const std::string&)> log;
        // Waits `seconds`, or less once `stopped` turns true (a stop also
        // wakes the wait). Empty: a real wait that a stop cuts short.
        std::function<void(double seconds, const std::function<bool()>& stopped)> wait;
        // The on-screen note of looping macros: title, symbol, text.
        std::function<void(const std::string&, const std::string&, const std::string&)> hud;
        std::function<void(std::function<void()>)> toMain;
    };

    explicit KMPlayer(Env env);
    ~KMPlayer();
    KMPlayer(const KMPlayer&) = delete;
    KMPlayer& operator=(const KMPlayer&) = delete;

    void startMacro(const KMAction& action, const std::string& owner);
    void stopMacro(const std::string& owner, const std::string& reason);
    // Stops every job; with `wait` blocks at most 0.5 s until their releases
    // are posted.
    void stopLoop(const std::string& reason, bool wait);
    // One pass of the macro (the editor's try-run).
    void runMacro(const KMAction& action);
    bool macroRunning(const std::string& owner) const;
    bool macroBusy() const;
    // An Esc press (not an auto-repeat) at time `t`: the third in 3 s while
    // a macro runs stops them all. True when it did.
    bool escPressed(double t);
    // Waits until every job queued so far has ended (tests, quit).
    void drain();

    static constexpr size_t maxJobs = 16;

  private:
    struct Job {
        Job(KMRunLoop l, std::string o, std::string n, bool t)
            : loop(std::move(l)), owner(std::move(o)), name(std::move(n)), toggle(t) {}
        KMRunLoop loop;
        const std::string owner;
        const std::string name;
        const bool toggle;
        std::mutex lock;  // guards loop
        std::condition_variable wake;
    };
    static void stopJob(Job& job);
    void runJob(const std::shared_ptr<Job>& job);
    void say(const std::string& line) const;
    void hud(const std::string& title, const std::string& symbol, const std::string& text) const;

    Env env_;
    mutable std::mutex jobsLock_;  // guards jobs_; taken before a job's lock
    std::vector<std::shared_ptr<Job>> jobs_;
    KMEscCounter esc_;  // tap thread only
    // Last: destroyed first, so queued jobs end while the rest still lives.
    platform::SerialQueue loopQ_{"ovik.keymap.loop"};
};

}  // namespace ovik
