#include "player/key_feed.h"

#include "platform/threads/frame_path.h"
#include "platform/threads/thread_check.h"

namespace ovik {

OVIK_FRAME_PATH void KeyFeed::take(const KeyListener& keys) {
    platform::assertPlayerThread();
    (void)keys.snapshotIfChanged(presses_, held_, pressesSeen_);
}

OVIK_FRAME_PATH const Presses& KeyFeed::onTimeLine(const FreezeLine& line) {
    // Without a pause on record the time line is the clock's: the presses
    // serve as they are, with no copy.
    if (line.untouched()) return presses_;
    mapped_.assign(presses_.begin(), presses_.end());
    line.mapPresses(mapped_);
    return mapped_;
}

OVIK_FRAME_PATH bool KeyFeed::atShip(const KeyListener& keys) {
    platform::assertPlayerThread();
    if (keys.snapshotIfChanged(shipPresses_, shipHeld_, shipSeen_)) {
        shipSig_ = KeyListener::signature(shipPresses_, shipHeld_);
    }
    const bool changed = shipSig_ != keySig_;
    keySig_ = shipSig_;
    renderSeq_ = keys.pressSeq();
    return changed;
}

}  // namespace ovik
