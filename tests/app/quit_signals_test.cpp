#include "app/quit_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <csignal>

#include "app_test_support.h"

namespace ovik {
namespace {

using Handler = void (*)(int);

Handler currentHandler(int sig) {
    struct sigaction sa {};
    sigaction(sig, nullptr, &sa);
    return sa.sa_handler;
}

// Runs the event loop until something quits it; a safety net ends it with
// status 3 should nothing do so.
int runLoop() {
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    safety.start(10000);
    return QCoreApplication::exec();
}

class QuitOnSignalsTest : public testing::TestWithParam<int> {};

TEST_P(QuitOnSignalsTest, SignalQuitsTheEventLoopCleanly) {
    testing_support::guiApp();
    const int sig = GetParam();
    const Handler before = currentHandler(sig);
    {
        QuitOnSignals quit;
        ASSERT_TRUE(quit.installed());
        int reported = 0;
        QObject::connect(&quit, &QuitOnSignals::quitRequested, [&](int s) { reported = s; });
        QTimer::singleShot(0, [sig] { std::raise(sig); });
        EXPECT_EQ(runLoop(), 0);
        EXPECT_EQ(reported, sig);
        EXPECT_EQ(quit.lastSignal(), sig);
    }
    // Gone again: the process has its old disposition back.
    EXPECT_EQ(currentHandler(sig), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitOnSignalsTest, testing::Values(SIGINT, SIGTERM));

TEST(QuitOnSignals, OnlyOneInstanceOwnsTheHandlers) {
    testing_support::guiApp();
    QuitOnSignals first;
    ASSERT_TRUE(first.installed());
    const Handler owned = currentHandler(SIGTERM);
    {
        QuitOnSignals second;
        EXPECT_FALSE(second.installed());
    }
    // The second one's going did not take the first one's handler away.
    EXPECT_EQ(currentHandler(SIGTERM), owned);
}

}  // namespace
}  // namespace ovik
