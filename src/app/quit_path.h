#pragma once

#include <functional>

#include "platform/threads/clock.h"

namespace ovik {

// The last step of a quit, given the seconds it may take (the
// simulated-device mode writes its keyboards' final state there).
using QuitLastStep = std::function<void(double secondsLeft)>;

// What runs once the event loop has ended, the same whether the quit item or
// a termination signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ended it, while
// every thread and service is still alive:
//   1. every keyboard is handed back (the will-terminate observers; the
//      keyboards' own hand-backs run first, all at once, for as long as
//      they make progress and within QuitHandBack's cap);
//   2. the stores write out what they still hold;
//   3. `last` runs, when set.
// The steps after the hand-backs get kAfterHandBacks seconds on `clock`
// from the moment the hand-backs are over, whatever a keyboard does: the
// program ends as soon as the last keyboard is given back.
// Main thread, once, after its event loop ended.
constexpr double kAfterHandBacks = 1.0;
void runQuitPath(const QuitLastStep& last, platform::Clock& clock = platform::Clock::system());

}  // namespace ovik
