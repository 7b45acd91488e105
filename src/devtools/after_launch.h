#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/scheduler.h"

namespace ovik {

class Lights;

// A developer switch that needs the running application: when it is on the
// command line (a position switch with its value), its body runs and the
// launch sequence ends there, so no battery scan, device watch, resumption or
// timer starts in that process.
struct PostLaunchSwitch {
    std::string name;
    size_t values = 0;  // 0: presence; 1: the argument after it is the value
    // Schedules or runs the switch's work (which ends the process itself).
    // Without a body the switch is not offered and the launch goes on.
    std::function<void(const std::string& value)> body;
};

// What the running application lends the bodies of its after-launch
// switches. The references live as long as the App.
struct PostLaunchContext {
    App& app;
    const std::vector<std::shared_ptr<Lights>>& boards;  // the catalogue's, in order
    Scheduler& scheduler;
};

// The developer switches the running application reads, tested in this
// order: the lights page's self-tests, memory self-test and leak soak, the
// pictures of the saved colour slots, the lights page and the F98 panel, the
// effect list's fold and click runs, and the speaker window's picture. Each
// body ends the process itself.
[[nodiscard]] std::vector<PostLaunchSwitch> afterLaunchSwitches(const PostLaunchContext& context);

// Runs the body of the first row whose switch `args` hold (with the
// argument after it as its value when it takes one; a switch without its
// value is passed over); true when a body ran.
[[nodiscard]] bool runPostLaunchSwitch(const std::vector<PostLaunchSwitch>& rows,
                                       const std::vector<std::string>& args);

// The program's hook at that point of the launch (AppEnv::afterLaunch): the
// switches above for `app`, read from its arguments; true when one ran,
// which ends the launch. Otherwise "--lights" and "--k20" open the first
// present board's page or the speaker's window 2 s later.
[[nodiscard]] bool runAfterLaunchSwitches(App& app);

}  // namespace ovik
