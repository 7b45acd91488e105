#include "app/quit_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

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

INSTANTIATE_TEST_SUITE_P(Signals, QuitOnSignalsTest,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// A broken pipe never ends the program: the writer gets an error and goes
// on, and the loop is not quit for it.
TEST(QuitOnSignals, ABrokenPipeEndsNothing) {
    testing_support::guiApp();
    const Handler before = currentHandler(SIGPIPE);
    {
        QuitOnSignals quit;
        ASSERT_TRUE(quit.installed());
        EXPECT_NE(currentHandler(SIGPIPE), SIG_DFL);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);
        const char byte = 'x';
        errno = 0;
        EXPECT_EQ(::write(fds[1], &byte, 1), -1);
        EXPECT_EQ(errno, EPIPE);
        ::close(fds[1]);
        QTimer::singleShot(0, [] { QCoreApplication::exit(5); });
        EXPECT_EQ(runLoop(), 5) << "nothing but the timer ended the loop";
        EXPECT_EQ(quit.lastSignal(), 0);
    }
    EXPECT_EQ(currentHandler(SIGPIPE), before);
}

// Made before the event loop is watched, the handlers already take the
// signals: the process lives on, and the signal quits the loop once it is
// watched and runs.
TEST(QuitOnSignals, ASignalBeforeTheWatchWaitsAndQuitsTheLoopOnceItRuns) {
    testing_support::guiApp();
    const Handler before = currentHandler(SIGTERM);
    {
        QuitOnSignals quit(QuitOnSignals::early);
        ASSERT_TRUE(quit.installed());
        int reported = 0;
        QObject::connect(&quit, &QuitOnSignals::quitRequested, [&](int s) { reported = s; });
        std::raise(SIGTERM);
        QCoreApplication::processEvents();
        EXPECT_EQ(quit.lastSignal(), 0) << "nothing watches the pipe yet";
        quit.watch();
        EXPECT_EQ(runLoop(), 0);
        EXPECT_EQ(reported, SIGTERM);
        EXPECT_EQ(quit.lastSignal(), SIGTERM);
    }
    EXPECT_EQ(currentHandler(SIGTERM), before);
}

// A start that hands the process to something else takes the caught signal
// away: it is not acted on later.
TEST(QuitOnSignals, ASignalTakenAwayIsNotActedOn) {
    testing_support::guiApp();
    QuitOnSignals quit(QuitOnSignals::early);
    ASSERT_TRUE(quit.installed());
    EXPECT_EQ(quit.takePending(), 0);
    std::raise(SIGHUP);
    std::raise(SIGINT);
    EXPECT_EQ(quit.takePending(), SIGINT) << "the last one";
    EXPECT_EQ(quit.takePending(), 0);
    quit.watch();
    QTimer::singleShot(0, [] { QCoreApplication::exit(5); });
    EXPECT_EQ(runLoop(), 5) << "nothing but the timer ended the loop";
    EXPECT_EQ(quit.lastSignal(), 0);
}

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
