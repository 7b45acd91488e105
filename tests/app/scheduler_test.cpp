#include "app/scheduler.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include "app_test_support.h"

namespace ovik {
namespace {

// The program's waits are stated lengths (a 15 s time-out, a 5 s rewrite, a
// 600 s memory line). Qt's default coarse timers may fire up to 5 % off, so
// a wait is a precise timer of the asked length. A repeat of whole seconds
// is a very coarse one: it keeps its exact length on whole seconds, where
// the program's other periodic chores fire in the same wake-up; a repeat of
// a fraction of a second stays precise.
TEST(QtScheduler, TimersKeepTheAskedLength) {
    testing_support::guiApp();  // timers need the application's event loop
    QObject owner;
    auto scheduler = makeQtScheduler(&owner);
    (void)scheduler->after(15.0, [] {});
    scheduler->every(5.0, [] {});
    scheduler->every(2.5, [] {});
    const auto timers = owner.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 3);
    int seen = 0;
    for (const QTimer* t : timers) {
        EXPECT_TRUE(t->isActive());
        if (t->isSingleShot()) {
            seen |= 1;
            EXPECT_EQ(t->interval(), 15000);
            EXPECT_EQ(t->timerType(), Qt::PreciseTimer);
        } else if (t->interval() == 5000) {
            seen |= 2;
            EXPECT_EQ(t->timerType(), Qt::VeryCoarseTimer);
        } else {
            seen |= 4;
            EXPECT_EQ(t->interval(), 2500);
            EXPECT_EQ(t->timerType(), Qt::PreciseTimer);
        }
    }
    EXPECT_EQ(seen, 7) << "one wait, one repeat of whole seconds, one of a fraction";
}

}  // namespace
}  // namespace ovik
