#include "app/scheduler.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include "app_test_support.h"

namespace ovik {
namespace {

// The program's waits are stated lengths (a 15 s time-out, a 5 s rewrite, a
// 600 s memory line). Qt's default coarse timers may fire up to 5 % off, so
// every timer the scheduler starts must be a precise one of the asked length.
TEST(QtScheduler, TimersArePreciseAndOfTheAskedLength) {
    testing_support::guiApp();  // timers need the application's event loop
    QObject owner;
    auto scheduler = makeQtScheduler(&owner);
    (void)scheduler->after(15.0, [] {});
    scheduler->every(5.0, [] {});
    const auto timers = owner.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 2);
    int once = 0;
    int repeating = 0;
    for (const QTimer* t : timers) {
        EXPECT_EQ(t->timerType(), Qt::PreciseTimer);
        EXPECT_TRUE(t->isActive());
        if (t->isSingleShot()) {
            ++once;
            EXPECT_EQ(t->interval(), 15000);
        } else {
            ++repeating;
            EXPECT_EQ(t->interval(), 5000);
        }
    }
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeating, 1);
}

}  // namespace
}  // namespace ovik
