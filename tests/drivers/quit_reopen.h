#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "drivers/driver_log.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"

namespace ovik::testing_support {

// The quit of a link whose failed frame closed the keyboard's interface
// while the keyboard still shows what the link gave it: the quit opens the
// interface again for the hand-back alone, and only then.

// Runs `quit` and checks that it opened `dev` again exactly once and closed
// it after; what it wrote stays in the device's record for the caller.
inline void expectTheQuitReopensOnce(platform::SimDevice& dev, const std::function<void()>& quit) {
    dev.clearReports();
    const int opens = dev.opensEver();
    quit();
    EXPECT_EQ(dev.opensEver(), opens + 1) << "opened again for the hand-back";
    EXPECT_EQ(dev.openCount(), 0) << "and closed after it";
}

// Runs `quit` and checks that it neither opened `dev` nor wrote to it.
inline void expectTheQuitOpensNothing(platform::SimDevice& dev, const std::function<void()>& quit) {
    dev.clearReports();
    const int opens = dev.opensEver();
    quit();
    EXPECT_EQ(dev.opensEver(), opens);
    EXPECT_TRUE(dev.reports().empty());
}

// A run of its own within one test, for a table whose every row quits: no
// quit happened yet, the settings are empty, and a simulated HID service of
// its own serves the row's keyboard while it lives.
struct FreshRun {
    explicit FreshRun(platform::Clock& clock) : hid(platform::SimHid::create(clock)), use(hid) {
        platform::WillTerminate::resetForTesting();
        platform::installSettings(platform::makeMemorySettings());
    }
    std::shared_ptr<platform::SimHid> hid;
    platform::ScopedHidService use;
};

// How the keyboard cannot take the hand-back at quit.
enum class Unreachable { unplugged, writesFail };
inline constexpr Unreachable kUnreachable[] = {Unreachable::unplugged, Unreachable::writesFail};
inline const char* nameOf(Unreachable how) {
    return how == Unreachable::unplugged ? "unplugged" : "writes fail";
}

// Makes `dev` unreachable as `how` says, runs `quit` and checks that no
// report reached it: unplugged, the quit tried no write at all; with every
// write failing, it opened it again for the one write of the hand-back,
// which failed, logged a line containing `failedLine` once and closed it.
inline void expectTheQuitReachesNothing(platform::SimDevice& dev, Unreachable how,
                                        const DriverLog& log, const std::string& failedLine,
                                        const std::function<void()>& quit) {
    const bool unplugged = how == Unreachable::unplugged;
    if (unplugged) {
        dev.unplug();
    } else {
        dev.failWrites(platform::HidResult::timeout);
    }
    dev.clearReports();
    const int failed = log.count(failedLine);
    quit();
    EXPECT_TRUE(dev.outputs().empty());
    EXPECT_TRUE(dev.features().empty());
    EXPECT_EQ(dev.reports().size(), unplugged ? 0u : 1u);
    EXPECT_EQ(log.count(failedLine) - failed, unplugged ? 0 : 1);
    EXPECT_EQ(dev.openCount(), 0);
}

}  // namespace ovik::testing_support
