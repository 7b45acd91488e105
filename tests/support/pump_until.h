#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

namespace ovik::testing_support {

// Turns the event loop until `done` holds; false when it does not within
// `limit`, a generous bound (a guard against a hang, not a measure).
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::yield();
    }
    return true;
}

}  // namespace ovik::testing_support
