// The App's teardown after the quit: a keyboard's hand-back the quit gave up
// (its keyboard never answered) may still be running on its link when the
// App goes, and the App's going must neither wait for it nor free the link
// under it: the process ends next, and the next start must be free to run.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "app/app.h"
#include "app_test_support.h"
#include "boards/board.h"
#include "drivers/common/quit_hand_back.h"
#include "effects/reactive_effect.h"
#include "lights/lights.h"
#include "platform/files/settings.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/thread_check.h"
#include "support/deadline.h"
#include "support/gate.h"

namespace ovik {
namespace {

using testing_support::ShellRig;

// What the test sees of the held link: how many were made, and its
// hand-back, which starts, then waits on `gate` as a write a keyboard never
// answers waits, then finishes.
struct Held {
    testing_support::Gate gate;
    std::mutex mu;  // guards started and finished
    std::condition_variable cv;
    bool started = false;
    int finished = 0;
    std::atomic<int> made{0};

    bool hasFinished() {
        std::lock_guard lock(mu);
        return finished != 0;
    }
};

// A link that hands its keyboard back at quit the way every HID link does:
// enrolled with the fence its writes pass, the hand-back running on the
// link itself, the enrolment dropped first when the link goes.
class HeldLink final : public FrameLink {
  public:
    explicit HeldLink(std::shared_ptr<Held> held) : held_(std::move(held)) {
        ++held_->made;
        token_ = QuitHandBack::enrol("held", fence_, [this] { handBack(); });
    }
    ~HeldLink() override { token_.reset(); }
    bool connected() const override { return false; }
    bool send(const Frame&) override {
        return fence_->pass([] { return true; });
    }
    void release() override {}

  private:
    void handBack() {
        {
            std::lock_guard lock(held_->mu);
            held_->started = true;
        }
        held_->cv.notify_all();
        (void)held_->gate.wait("the test to let the held hand-back go");
        // The link's own state once the keyboard answered: a link freed
        // meanwhile is touched here.
        ++handedBack_;
        {
            std::lock_guard lock(held_->mu);
            held_->finished = handedBack_;
        }
        held_->cv.notify_all();
    }

    const std::shared_ptr<Held> held_;
    const std::shared_ptr<WriteFence> fence_ = std::make_shared<WriteFence>();
    int handedBack_ = 0;
    QuitHandBack::Token token_;
};

// In a child of its own: the quit is once per process, and what it leaves
// running is left to the process's end. The exit code says which check
// failed.
[[noreturn]] void quitThenTearDownInAChild() {
    const auto fail = [](int code, const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::fflush(nullptr);
        std::_Exit(code);
    };
    testing_support::guiApp();
    platform::installSettings(platform::makeMemorySettings());
    platform::WillTerminate::resetForTesting();
    const auto held = std::make_shared<Held>();
    ShellRig rig;
    // A keyboard that is there and played a frame (on the test's thread
    // standing in for its player's, which never started), so its link is
    // made and enrolled for the quit's hand-back.
    auto board = std::make_shared<Board>(
        "held", "Held", KeySlots{}, 0x1234, 0x5678, -1, "lights.held.",
        [held] { return std::shared_ptr<FrameLink>(std::make_shared<HeldLink>(held)); },
        [] { return true; });
    rig.boards = {testing_support::TestBoard{.board = board}};
    auto app = std::make_unique<App>(rig.env());
    app->startUp();
    rig.main.run(1);
    const auto& player = app->lightBoards().at(0)->player;
    player->play(ReactiveEffect::all().front());
    {
        platform::PlayerThreadScope asPlayer;
        for (int i = 0; i < 40 && player->state().lastSent().empty(); ++i) player->runOnce();
    }
    player->stop();
    if (held->made != 1) fail(10, "the keyboard's player did not make its link");

    // The quit: the hand-back starts, its keyboard never answers, and the
    // quit gives it up.
    platform::WillTerminate::post();
    {
        std::unique_lock lock(held->mu);
        if (!testing_support::waitOn(held->cv, lock, [&] { return held->started; },
                                     "the hand-back to start")) {
            fail(11, "the quit ran no hand-back");
        }
    }
    if (held->hasFinished()) fail(12, "the held hand-back finished before the gate opened");

    // The App goes while that hand-back still runs. A teardown that waited
    // for it would return only once the gate opens: the watchdog opens it
    // after half of kWaitLimit, before the gate's own limit lets its waiter
    // go, so the test ends either way, and says why.
    std::mutex mu;  // guards gone
    std::condition_variable cv;
    bool gone = false;
    std::atomic<bool> watchdogOpened{false};
    testing_support::JoinedThread watchdog(
        [&] {
            std::lock_guard lock(mu);
            gone = true;
            cv.notify_all();
        },
        [&] {
            std::unique_lock lock(mu);
            if (cv.wait_for(lock, testing_support::kWaitLimit / 2, [&] { return gone; })) return;
            watchdogOpened = true;
            held->gate.open();
        });
    app.reset();
    watchdog.join();
    if (watchdogOpened) fail(13, "the App's teardown waited for the hand-back the quit gave up");
    if (held->hasFinished()) fail(14, "the App's teardown returned only once the hand-back ended");

    // The keyboard answers at last: the hand-back ends on a link still alive.
    held->gate.open();
    {
        std::unique_lock lock(held->mu);
        if (!testing_support::waitOn(held->cv, lock, [&] { return held->finished != 0; },
                                     "the held hand-back to end")) {
            fail(15, "the held hand-back did not end once the gate opened");
        }
        if (held->finished != 1) fail(16, "the held hand-back ran more than once");
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

TEST(AppTeardownDeathTest, AHandBackTheQuitGaveUpIsNeitherWaitedForNorFreed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitThenTearDownInAChild(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ovik
