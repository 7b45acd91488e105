#pragma once

// A speaker controller against the simulated K20 GT, its main-thread work
// run by hand and its timers on a fake scheduler.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "drivers/k20/sim/sim_k20.h"
#include "k20/speaker.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/run_loop.h"
#include "platform/files/settings.h"
#include "support/fake_scheduler.h"

namespace ovik {

using Bytes = std::vector<uint8_t>;

struct SpeakerTest : ::testing::Test {
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create();
    platform::ScopedHidService use{hid};
    sim::SimK20 device{*hid};
    platform::FakeClock clock{1'772'355'907.0};
    testing_support::FakeScheduler scheduler{clock};
    std::unique_ptr<platform::Settings> store = platform::makeMemorySettings();
    std::mutex mu;  // guards mainWork
    std::deque<std::function<void()>> mainWork;
    int changes = 0;
    std::unique_ptr<Speaker> speaker;

    void SetUp() override {
        Speaker::Env env;
        env.toMain = [this](std::function<void()> fn) {
            std::lock_guard lock(mu);
            mainWork.push_back(std::move(fn));
        };
        env.scheduler = &scheduler;
        env.clock = &clock;
        env.settings = store.get();
        configure(env);
        speaker = std::make_unique<Speaker>(env);
        // The controller's first look at the devices answers.
        settle();
        speaker->onChange = [this] { ++changes; };
    }
    void TearDown() override { speaker.reset(); }
    // What a fixture of its own adds to the controller's surroundings.
    virtual void configure(Speaker::Env&) {}

    // Lets the link finish what was queued, then runs the main-thread work
    // it handed back.
    void settle() {
        // Reports the speaker sent before this are already on the link's
        // loop: the job runs them before it returns.
        speaker->link().call([] { (void)platform::RunLoop::current()->runPending(); });
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mu);
                if (mainWork.empty()) return;
                fn = std::move(mainWork.front());
                mainWork.pop_front();
            }
            fn();
        }
    }
};

}  // namespace ovik
