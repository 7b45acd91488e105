#pragma once

#include <functional>

namespace ovik::platform {

// Work for the main thread, the one that runs the Qt event loop.
//
// With a QCoreApplication, dispatchMain() posts the work to the application
// object (a queued call), so it runs on the main thread when its event loop
// next gets there; dispatchMainAfter() starts a single-shot timer on the main
// thread (the delay counts from when the main thread starts the timer).
//
// Before any QCoreApplication exists (early start-up, tests), the work is
// kept in submission order and handed to the application's event loop as soon
// as one is constructed, delays then counting from that moment; or it runs when
// drainMainQueue() is called, whichever comes first. Callable from any thread.
void dispatchMain(std::function<void()> fn);
void dispatchMainAfter(double seconds, std::function<void()> fn);

// Runs, on the calling thread and at once, all work kept while no application
// existed (delays ignored, in submission order). When an application exists
// and this is its thread, also runs the queued calls already posted to it
// (timers are left to the event loop). For tests and for code that must finish
// main-queue work without an event loop.
void drainMainQueue();

// Ends the event loop for the quit, the tray's 退出 and every termination
// signal alike. Every window is asked to close first, as at any quit, but
// none can keep the program running: an editor that holds its window open
// (its name field being typed into, a zoned effect's window that only hides
// itself) refuses the close, and the program would go on running with the
// keyboards taken over. Main thread.
void quitTheEventLoop();

}  // namespace ovik::platform
