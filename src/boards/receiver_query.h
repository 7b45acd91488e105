#pragma once

#include <functional>
#include <string>
#include <vector>

#include "boards/idle_rule.h"
#include "boards/reading.h"

namespace ovik {

class KeyActivity;

// A 2.4 GHz receiver's battery query as its family declares it for the HID
// worker: the query is paused while its keyboard sleeps, since asking would
// wake it.
struct ReceiverQuery {
    // The keyboard whose idleness pauses the query, asked before every
    // scan; an empty id: never paused.
    std::function<IdleSubject(const KeyActivity&)> sleeper;
    // Runs before the idle check (e.g. starts tracking the keyboard); optional.
    std::function<void(KeyActivity&)> prepare;
    std::function<std::vector<Reading>()> scan;
    // Where the skip note goes: the diagnostic text the query would write.
    std::function<void(std::string)> setDiag;
};

}  // namespace ovik
