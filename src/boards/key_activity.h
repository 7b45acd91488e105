#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/clock.h"

namespace ovik {

// How long each keyboard has gone without input, so that a player can hand an
// untouched keyboard back to its own lighting. One shared instance serves
// every board.
//
// Listening to each keyboard's input reports on a background thread, and the
// Secure Input fallback to the system-wide idle time, land with the key
// activity work. Until then nothing calls touch() in the program, so no
// keyboard ever reads as idle.
class KeyActivity {
  public:
    explicit KeyActivity(platform::Clock& clock = platform::Clock::system());

    static KeyActivity& shared();

    // Begins tracking a keyboard (pid 0: any product of the vendor).
    void start(const std::string& id, int vid, int pid);
    // Records input of keyboard `id` now.
    void touch(const std::string& id);
    // Seconds since the last input of `id`; 0 for a keyboard never touched.
    double idle(const std::string& id) const;
    bool isIdle(const std::string& id) const { return idle(id) > limit(id); }

    // The idle limit in seconds: infinite when minutes(id) is 0 or less.
    static double limit(const std::string& id);
    // The stored idle minutes of `id`: 2 for wireless keyboards when none is
    // stored, else 0.
    static double minutes(const std::string& id);
    static std::string minutesKey(const std::string& id);
    static bool wireless(const std::string& id);

  private:
    platform::Clock& clock_;
    mutable std::mutex lock_;  // guards last_ and started_
    std::map<std::string, double> last_;
    std::set<std::string> started_;
};

}  // namespace ovik
