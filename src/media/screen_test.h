#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "effects/meters.h"
#include "platform/threads/clock.h"

namespace ovik {

// `--screen-test`: touches the screen meter for about three seconds (thirty
// touches 0.1 s apart), then prints what it has seen - its problem, grid
// size, main colour and motion - and what the first screen look makes of it
// on the K99 keys Esc, Q, G, Space and Enter.
// `pause` waits the 0.1 s between two touches.
void screenTest(ScreenMeter& meter, platform::Clock& clock, const std::function<void()>& pause,
                std::ostream& out);

// The switch's body in the program: always status 0.
int screenTestSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
