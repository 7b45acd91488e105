#pragma once

// The longest time the GUI thread went without turning its event loop while
// it did something the user did: what the user feels as the window standing
// still.

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>

#include "bench_support.h"

namespace ovik::bench {

// Runs `act` with the tick timer on and turns the loop until `done`; the
// longest gap between ticks, in seconds (none when `done` never held).
inline std::optional<double> longestWait(const std::function<void()>& act,
                                  const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer tick;
    double last = monotonic();
    const double end = last + 60;
    double worst = 0;
    bool ok = true;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = monotonic();
        worst = std::max(worst, now - last);
        last = now;
        if (done()) loop.quit();
        if (now > end) {
            ok = false;
            loop.quit();
        }
    });
    tick.start(1);
    last = monotonic();
    QTimer::singleShot(0, [&] {
        const double before = monotonic();
        act();
        worst = std::max(worst, monotonic() - before);
        last = monotonic();
    });
    loop.exec();
    tick.stop();
    if (!ok) return std::nullopt;
    return worst;
}

}  // namespace ovik::bench
