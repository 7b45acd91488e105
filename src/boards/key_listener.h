#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "boards/press.h"

namespace ovik {

class Board;

// The key-press capture of one board: a short history of presses (oldest
// first, none older than 4 s) and the set of LED slots held right now. The
// board's player owns one, attaches it while a step needs keys and copies its
// state once per frame.
//
// Opening the keyboard's own HID interfaces and decoding their reports into
// presses lands with the key-capture work; until then attach() opens nothing
// and presses reach the listener only through record() and lift().
class KeyListener {
  public:
    using Press = ovik::Press;

    explicit KeyListener(const Board& board);
    KeyListener(const KeyListener&) = delete;
    KeyListener& operator=(const KeyListener&) = delete;

    // Opens the board's keyboard interfaces when none is attached; called on
    // the player thread by every step that needs keys.
    void attach();
    // Closes every attached interface. Presses and held keys stay as they are.
    void detach();

    // Copies of the presses and the held slots, taken together. The second
    // form reuses the caller's containers so a frame costs no new vector.
    std::pair<Presses, HeldSlots> snapshot() const;
    void snapshot(Presses& presses, HeldSlots& held) const;
    // Presses recorded since construction.
    int64_t pressSeq() const;

    // Records a key going down at time `t`: the slot becomes held and gets a
    // press record with the next hue, unless it is held already.
    void record(int64_t slot, double x, double y, double t);
    // Records a key coming up at time `t`: closes the newest open record of
    // the slot and drops it from the held set.
    void lift(int64_t slot, double t);

    // A number that changes when the presses or held keys change: the player
    // compares it between shipped frames to tell its link whether keys
    // changed. Wrapping 64-bit arithmetic.
    static int64_t signature(const Presses& presses, const HeldSlots& held);

  private:
    // Drops records older than 4 s before `now`; `lock_` is held.
    void trimLocked(double now);

    mutable std::mutex lock_;  // guards held_, presses_, seq_, pressCount_
    HeldSlots held_;
    Presses presses_;
    int64_t seq_ = 0;
    int64_t pressCount_ = 0;
};

}  // namespace ovik
