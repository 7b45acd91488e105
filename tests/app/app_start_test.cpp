// The tray application's start while the board catalogue is still being
// read: the event loop runs and the single-instance channel takes what a
// second start hands over; the App is built only once the read is in, and
// serves what came meanwhile then, in the order it came. A read that comes
// in once the run is ending, or after the start went, builds nothing.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>
#include <atomic>
#include <memory>
#include <vector>

#include "app/app_start.h"
#include "app/instance_channel.h"
#include "app_test_support.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "platform/files/settings.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "support/gate.h"
#include "support/pump_until.h"

namespace ovik {
namespace {

using testing_support::pumpUntil;
using testing_support::ShellRig;
using testing_support::TestBoard;
using Message = InstanceChannel::Message;

const Message kReopen{Message::Kind::reopen, {}};
const Message kCheck{Message::Kind::url, QStringLiteral("ovik://check-update")};

bool shown(const std::shared_ptr<Lights>& l) {
    return l->page && l->page->window() && l->page->window()->isVisible();
}

// A start whose catalogue read waits behind a gate the test opens, against
// two boards of which Beta is present, on a desktop with a tray (so the
// launch opens no page by itself: a page that shows was opened by a reopen).
struct HeldStart {
    ShellRig rig;
    InstanceChannel channel{QString::fromStdString((rig.dir / "ovik.sock").string())};
    testing_support::Gate gate;
    std::atomic<bool> read{false};
    platform::SerialQueue queue{"test.boards"};
    int built = 0;
    // Per update check (what an "ovik://check-update" link asks for):
    // whether Beta's page was showing then.
    std::vector<bool> checks;
    std::unique_ptr<AppStart> start;

    explicit HeldStart(std::function<bool()> ending = {}) {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        rig.boards = {TestBoard::make("a", "Alpha"), TestBoard::make("b", "Beta")};
        *rig.boards[1].present = true;
        rig.hooks.checkUpdateInteractive = [this] {
            checks.push_back(start->app() != nullptr && shown(start->app()->lightBoards()[1]));
        };
        EXPECT_TRUE(channel.listen());
        AppStart::Steps steps;
        steps.read = [this] {
            EXPECT_TRUE(gate.wait("the test to let the boards be read"));
            read = true;
            return BoardShelf::Layout{};
        };
        steps.offMain = [this](std::function<void()> work) { queue.async(std::move(work)); };
        steps.env = [this](BoardShelf::Layout) { return rig.env(); };
        steps.ending = std::move(ending);
        steps.built = [this](App&) { ++built; };
        start = std::make_unique<AppStart>(channel, std::move(steps));
        start->begin();
    }
    ~HeldStart() {
        gate.open();
        (void)queue.sync([] {});
        if (start && start->app()) {
            for (const auto& l : start->app()->lightBoards()) l->page.reset();
        }
        start.reset();
        platform::drainMainQueue();
    }

    // Hands `m` over as a second start does; true once the channel took it
    // on the event loop.
    bool handOver(const Message& m) {
        QSignalSpy reopen(&channel, &InstanceChannel::reopenRequested);
        QSignalSpy url(&channel, &InstanceChannel::urlReceived);
        const InstanceChannel second(QString::fromStdString((rig.dir / "ovik.sock").string()));
        if (!second.handOver(m)) return false;
        return pumpUntil([&] { return reopen.count() + url.count() == 1; });
    }
    // Lets the read through and waits until its answer reached the main
    // thread and was acted on.
    void letTheBoardsIn() {
        gate.open();
        ASSERT_TRUE(queue.sync([] {}));
        platform::drainMainQueue();
    }
    bool asked() const { return *rig.boards[0].asked + *rig.boards[1].asked != 0; }
};

// What came over the channel before the App is up is served once it is, in
// order: a reopen first shows Beta's page before the update check, the other
// way round after it.
TEST(AppStart, WhatCameWhileTheBoardsWereReadIsServedInOrderOnceTheAppIsUp) {
    struct Case {
        std::vector<Message> sent;
        std::vector<bool> checks;
    };
    const std::vector<Case> cases = {
        {{kReopen}, {}},
        {{kReopen, kCheck}, {true}},
        {{kCheck, kReopen}, {false}},
        {{kCheck, kReopen, kCheck}, {false, true}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        HeldStart s;
        for (const Message& m : cases[i].sent) ASSERT_TRUE(s.handOver(m));
        EXPECT_EQ(s.start->app(), nullptr) << "the boards are not in yet";
        EXPECT_FALSE(s.asked());
        EXPECT_TRUE(s.checks.empty());
        ASSERT_NO_FATAL_FAILURE(s.letTheBoardsIn());
        ASSERT_NE(s.start->app(), nullptr);
        EXPECT_EQ(s.built, 1);
        EXPECT_EQ(s.checks, cases[i].checks);
        EXPECT_TRUE(shown(s.start->app()->lightBoards()[1]));
        EXPECT_FALSE(shown(s.start->app()->lightBoards()[0]));
    }
}

// With the App up, what comes over the channel is served as it comes.
TEST(AppStart, WhatComesOnceTheAppIsUpIsServedAtOnce) {
    HeldStart s;
    ASSERT_NO_FATAL_FAILURE(s.letTheBoardsIn());
    ASSERT_NE(s.start->app(), nullptr);
    EXPECT_FALSE(shown(s.start->app()->lightBoards()[1]));
    ASSERT_TRUE(s.handOver(kCheck));
    EXPECT_EQ(s.checks, std::vector<bool>{false});
    ASSERT_TRUE(s.handOver(kReopen));
    EXPECT_TRUE(shown(s.start->app()->lightBoards()[1]));
    ASSERT_TRUE(s.handOver(kCheck));
    EXPECT_EQ(s.checks, (std::vector<bool>{false, true}));
}

// A read that comes in once the run is ending builds no App: no board is
// asked for, nothing that came over the channel is served.
TEST(AppStart, BoardsThatComeOnceTheRunEndsBuildNothing) {
    bool ending = false;
    HeldStart s([&ending] { return ending; });
    ASSERT_TRUE(s.handOver(kCheck));
    ending = true;
    ASSERT_NO_FATAL_FAILURE(s.letTheBoardsIn());
    EXPECT_TRUE(s.read);
    EXPECT_EQ(s.start->app(), nullptr);
    EXPECT_EQ(s.built, 0);
    EXPECT_FALSE(s.asked());
    EXPECT_TRUE(s.checks.empty());
}

// A read that comes in after the start went does nothing.
TEST(AppStart, BoardsThatComeAfterTheStartWentBuildNothing) {
    HeldStart s;
    s.start.reset();
    ASSERT_NO_FATAL_FAILURE(s.letTheBoardsIn());
    EXPECT_TRUE(s.read);
    EXPECT_EQ(s.built, 0);
    EXPECT_FALSE(s.asked());
}

}  // namespace
}  // namespace ovik
