#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/threads/clock.h"
#include "platform/screen/front_window.h"

namespace ovik {

// The game-load decision and its state: every poll it samples this process's
// CPU use and looks for a reason to be light on the machine (a game of the
// game link in progress, or a full-screen window of another program in
// front). Load reduction starts at the first poll with a reason and ends at
// the second poll in a row without one, or at once when the setting is off.
//
// GameEco runs the program's one poller; tests make their own with stand-ins.
class GameEcoPoller {
  public:
    struct Env {
        platform::Clock* clock = nullptr;  // times of the CPU samples; null: the system clock
        // CPU seconds this process has used so far; empty: read from the kernel.
        std::function<double()> cpuSeconds{};
        // Processor cores online; empty: asked from the system. Asked at the
        // first poll and then once a minute (kCoresEvery), not at every poll.
        std::function<int()> cores{};
        // Whether the game link shows a game; empty: it never does.
        std::function<bool()> gameLink{};
        // The window list; null: the installed service.
        std::shared_ptr<platform::FrontWindowService> windows{};
        // This process's id, to tell our own windows apart; 0: getpid().
        int64_t pid = 0;
    };

    explicit GameEcoPoller(Env env);

    // How long a count of the cores online is used before it is asked again:
    // a machine's cores change about never, and the system's answer is a
    // file read.
    static constexpr double kCoresEvery = 60;

    // One poll: a CPU sample, the reason, and the change of state it makes.
    // Main thread.
    void poll();
    // The game link's answer; replaces the one given at construction.
    void setGameLink(std::function<bool()> fn);

    // Any thread.
    bool active() const;
    double cpu() const;
    double stretch(double interval, double max) const;
    std::string tail() const;

  private:
    struct Sample {
        double time = 0;
        double value = 0;
    };
    // The reason to reduce load now, or "" for none.
    std::string reason(bool enabled);
    void sampleCpu();

    platform::Clock& clock_;
    const Env env_;

    mutable std::mutex
        lk_;  // guards misses_, reason_, samples_, cpu_, cores_, gameLink_; orders active_'s writes
    // Written under lk_, read without it: every player asks once a frame.
    std::atomic<bool> active_{false};
    int misses_ = 0;
    std::string reason_;
    std::deque<Sample> samples_;
    double cpu_ = 0;
    int cores_ = 0;       // the last count of the cores online; 0: none yet
    double coresAt_ = 0;  // when it was asked
    std::function<bool()> gameLink_;
};

// Game load reduction, shared by every board: while a full-screen game runs,
// players drop to about 20 frames per second and some links stretch their
// frame interval. No instances; the state lives in one poller that runs every
// 2 s on the main thread once start() was called, and only while frames are
// made: the first question (active(), stretch()) starts its timer, which
// stops after a few polls nobody asked about.
class GameEco {
  public:
    GameEco() = delete;

    // The mouse follower's lower bound on its frame interval while active.
    static constexpr double frameInterval = 0.0;

    // The "lights.gameEco" setting (on unless stored off). Setting it logs and
    // polls at once. Main thread.
    static bool enabled();
    static void setEnabled(bool on);

    // Lets the 2 s poll run (never in snapshot mode); every player calls it
    // when built. `gameLink` tells whether the game link shows a game; the
    // form without it leaves the previous answer (none at first).
    static void start();
    static void start(std::function<bool()> gameLink);

    // Any thread. Asking keeps the poll running.
    static bool active();
    // While active the smaller of twice the interval and `max`; otherwise the
    // interval.
    static double stretch(double interval, double max);
    // The end of status lines: ";Ovik CPU 1.5%", then ",游戏降载中" while active.
    static std::string tail();

    // The program's poller.
    static GameEcoPoller& poller();
    // Whether the poll's timer runs now (main thread).
    static bool polling();
    // What the timer runs every 2 s: one poll, and the stop after kQuietPolls
    // polls in a row that nobody asked about. Main thread; tests drive it.
    static void pollStep();
    // The polls in a row nobody asked about that stop the timer.
    static constexpr int kQuietPolls = 3;
};

}  // namespace ovik
