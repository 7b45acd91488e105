#pragma once

#include <cstdint>

#include "boards/key_listener.h"
#include "boards/key_slot.h"
#include "boards/press.h"
#include "player/freeze_line.h"

namespace ovik {

// The keys a player's frames are drawn from: copies of its board's key
// capture, refreshed only when the capture changed (its counts say when),
// one for rendering and one as the keys stand at shipping. Player thread
// only; the capture locks itself.
class KeyFeed {
  public:
    // The capture's state for rendering, copied when it changed since the
    // last copy.
    void take(const KeyListener& keys);
    const Presses& presses() const { return presses_; }
    const HeldSlots& held() const { return held_; }
    // presses() on the effect time line of `line`: the copy itself while no
    // freeze is on record, else their mapping. Valid until the next take()
    // or mapping; the caller holds the lock that guards `line`.
    const Presses& onTimeLine(const FreezeLine& line);

    // The keys as they stand at shipping: true when they changed since the
    // frame shipped before (the link's hint). Also notes the capture's press
    // count then (renderSeq()).
    bool atShip(const KeyListener& keys);
    const Presses& shipPresses() const { return shipPresses_; }
    int64_t renderSeq() const { return renderSeq_; }

  private:
    Presses presses_;
    HeldSlots held_;
    uint64_t pressesSeen_ = 0;  // the capture's count at the copy in presses_ / held_
    Presses mapped_;
    Presses shipPresses_;
    HeldSlots shipHeld_;
    uint64_t shipSeen_ = 0;  // the same for shipPresses_ / shipHeld_
    int64_t shipSig_ = 0;    // their signature
    int64_t keySig_ = 0;     // the signature at the frame shipped before
    int64_t renderSeq_ = 0;  // the capture's press count at the last shipping
};

}  // namespace ovik
