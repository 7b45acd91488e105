#pragma once

#include <vector>

#include "app/app.h"

namespace ovik {

// The developer switches the running application reads, tested in this
// order: the lights page's self-tests, memory self-test and leak soak, the
// pictures of the saved colour slots, the lights page and the F98 panel, and
// the effect list's fold and click runs. Each body ends the process itself.
[[nodiscard]] std::vector<PostLaunchSwitch> afterLaunchSwitches(const PostLaunchContext& context);

}  // namespace ovik
