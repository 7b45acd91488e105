#pragma once

#include <memory>

#include "boards/onboard_lights.h"
#include "drivers/aula/f98_proto.h"

namespace ovik {

// The F98 Pro's own lighting as a board's page offers it: the firmware's
// modes and colours, the stored record, and writes through the receiver on a
// queue of their own. Made once; the boards that reach the F98 through its
// receiver carry it.
std::shared_ptr<const OnboardLights> f98OnboardLights();

// The record and the page's choice, field for field.
OnboardLights::Setting f98Setting(const F98Onboard& rec);
F98Onboard f98Record(const OnboardLights::Setting& s);

}  // namespace ovik
