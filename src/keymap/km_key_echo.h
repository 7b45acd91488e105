#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/input/keytap.h"

namespace ovik {

// Finds out where odd key presses come from and writes a line only when it
// sees one: the same key from two keyboards (a keyboard on its cable and its
// receiver at once), one keyboard pressing a key twice within 70 ms
// (chatter), or a key-down handed to the desktop that no keyboard pressed
// (made by software). It compares the keyboards' own presses with the
// key-downs the tap hands on, both seen where the tap reads and writes them.
// The keyboards the tap has not taken over (all of them while no key
// mapping runs) it reads itself, without taking them, wherever their event
// nodes may be read: double links and chatter are found there too, orphans
// only through the tap. It changes no event and keeps only a few seconds of
// presses. Ordinary typing never reaches the
// log, and keys this program types are reported without their names.
class KeyEcho final : public platform::KeyTapObserver {
  public:
    struct Env {
        // Seconds on a monotonic clock.
        std::function<double()> uptime;
        // Runs a job about `seconds` from now, on any thread.
        std::function<void(double seconds, std::function<void()>)> later;
        // One line for the shared log.
        std::function<void(const std::string&)> write;
        // The executable name of a process; "?" when it cannot be read.
        std::function<std::string(int pid)> processName;
        // The keyboards read without taking them over (its own thread reads
        // it from start on); none: only the tap's view.
        std::function<std::unique_ptr<platform::KeySource>()> listener;
    };

    static constexpr double kChatter = 0.07;
    static constexpr double kSameMoment = 0.03;
    static constexpr double kKeep = 3.0;
    static constexpr double kOrphanWait = 0.5;
    static constexpr double kThrottle = 10.0;
    // What an orphan line of our own synthetic keys names instead of the key.
    static constexpr const char* kOwnKey = "某个键";

    explicit KeyEcho(Env env);
    ~KeyEcho() override;
    static KeyEcho& shared();

    // Starts once; not in snapshot and self-test runs, nor when an argument
    // begins with "--". True when it runs.
    bool start(const std::vector<std::string>& args);
    bool started() const { return started_.load(); }

    // A keyboard's own press of a keyboard-page usage.
    void hidPress(int64_t usage, const std::string& device);
    // A key-down the desktop receives; `ovik` when this program made it.
    void sysDown(int64_t usage, int pid, bool ovik);
    // A line, at most once per kind and message start every 10 s.
    void log(const std::string& kind, const std::string& message);

    // "Product(VVVV:PPPP@location)", hexadecimal.
    static std::string deviceLabel(const platform::TakenKeyboard& k);
    static std::string keyName(int64_t usage);

    // The tap's view (evdev codes), forwarded while started.
    void pressed(const platform::TakenKeyboard& keyboard, uint16_t code) override;
    void handedOn(uint16_t code, bool synthetic) override;

  private:
    struct Press {
        double t = 0;
        int64_t usage = 0;
        std::string dev;
    };
    bool pressedNear(int64_t usage, double t) const;  // under lock_
    void orphanCheck(int64_t usage, double t, int pid, bool ovik);

    Env env_;
    void listen();

    std::atomic<bool> started_{false};
    std::shared_ptr<bool> alive_;
    // Made by start() before the thread that reads it; the destructor wakes
    // and joins that thread.
    std::unique_ptr<platform::KeySource> listener_;
    std::atomic<bool> stopping_{false};
    std::thread listenThread_;
    mutable std::mutex lock_;  // guards hid_ and lastLog_
    std::vector<Press> hid_;
    std::map<std::string, double> lastLog_;
};

}  // namespace ovik
