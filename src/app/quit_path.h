#pragma once

#include <functional>

#include "platform/threads/clock.h"

namespace ovik {

// The last step of a quit, given the seconds the budget still leaves (the
// simulated-device mode writes its keyboards' final state there).
using QuitLastStep = std::function<void(double secondsLeft)>;

// What runs once the event loop has ended, the same whether the quit item or
// a termination signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ended it, while
// every thread and service is still alive:
//   1. every keyboard is handed back (the will-terminate observers; the
//      keyboards' own hand-backs run first and have a deadline of their own);
//   2. the stores write out what they still hold;
//   3. `last` runs, when set.
// All of it within kQuitBudget seconds of its start on `clock`, whatever a
// keyboard does: the steps after the hand-backs get what those left.
// Main thread, once.
constexpr double kQuitBudget = 1.9;
void runQuitPath(const QuitLastStep& last, platform::Clock& clock = platform::Clock::system());

}  // namespace ovik
