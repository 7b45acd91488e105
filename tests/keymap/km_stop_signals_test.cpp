// Ctrl+Z and the other stop signals: the keyboards go back before the
// process stops, and the main thread waits for that only for a while.
#include "keymap/km_stop_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <csignal>
#include <string>
#include <vector>

#include "keymap/slow_tap_start.h"
#include "support/log_capture.h"
#include "support/pump_until.h"

namespace ovik {
namespace {

using testing_support::pumpUntil;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "km_stop_signals_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a =
        QCoreApplication::instance() != nullptr
            ? QCoreApplication::instance()
            : new QCoreApplication(argc, argv);  // kept: Qt's globals outlive the test
    return *a;
}

// The tap still starting when SIGTSTP comes: the keyboards are not back in
// time, so the process does not stop, and the hand-back that comes late is
// undone. Once the start is over, the next stop signal stops it.
TEST(KeyboardsOnStop, AHandBackNotInTimeKeepsTheProcessGoingUntilALaterSignal) {
    (void)app();
    testing_support::LogCapture logs;
    testing_support::SlowTapStart s;
    s.control->want(true);
    ASSERT_TRUE(s.entered.wait("the start to begin"));
    const auto suspend = [&s](bool on) { s.record(on ? "suspend" : "resume"); };
    const KeyboardsOnStop::Hooks soon = KeyboardsOnStop::onTap(*s.control, suspend, 0.01);
    const KeyboardsOnStop::Hooks late = KeyboardsOnStop::onTap(*s.control, suspend, 30);
    bool startOver = false;
    KeyboardsOnStop::Hooks hooks;
    hooks.release = [&] { return startOver ? late.release() : soon.release(); };
    hooks.retake = soon.retake;
    hooks.stop = [&s] { s.record("stopped"); };
    KeyboardsOnStop k(hooks);
    ASSERT_TRUE(k.installed());

    const std::string why =
        "[改键] 键盘没能及时交还系统,这次不暂停程序(暂停了键盘会用不了);再按一次 Ctrl+Z 重试";
    ASSERT_EQ(::raise(SIGTSTP), 0);
    ASSERT_TRUE(pumpUntil([&] { return logs.count(why) == 1; })) << logs.text();
    EXPECT_EQ(s.calls(), (std::vector<std::string>{"start"}));
    s.letGo.open();
    ASSERT_TRUE(s.drained());
    EXPECT_EQ(s.calls(), (std::vector<std::string>{"start", "suspend", "resume"}));

    startOver = true;
    ASSERT_EQ(::raise(SIGTSTP), 0);
    ASSERT_TRUE(pumpUntil([&] { return s.calls().size() >= 5; }));
    ASSERT_TRUE(s.drained());
    EXPECT_EQ(s.calls(), (std::vector<std::string>{"start", "suspend", "resume", "suspend",
                                                   "stopped", "resume"}));
    EXPECT_EQ(logs.count(why), 1u);
}

}  // namespace
}  // namespace ovik
