#pragma once

#include <span>

#include "boards/press.h"

namespace ovik {

// The presses in press-time order, oldest first, equal times in list order.
// The key listener already keeps them so, and then this is the list itself;
// otherwise it is a sorted copy in a scratch list of the calling thread,
// valid until the thread's next call. Allocates nothing once the scratch list
// has grown to the listener's few seconds of presses.
std::span<const Press> pressesInTimeOrder(const Presses& presses);

}  // namespace ovik
