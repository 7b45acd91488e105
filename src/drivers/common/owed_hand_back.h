#pragma once

#include <functional>
#include <optional>
#include <string>

#include "drivers/common/link_turns.h"

namespace ovik {

// What a keyboard's hand-back still owes once one was cut short (the quit
// gave it up because the keyboard stopped answering, or the cable came out
// on the way): kept in the settings store under the board's key, in the
// style "<tag>.pendingBack", from the moment the link changes what the
// keyboard keeps until a hand-back wrote all of it, and finished first at
// the next start, before the link takes that keyboard over again.
//
// Two may find it at a start: the launch's finishing (finishAtLaunch) and
// the link's first take-over. Whoever takes the key's turn first finishes
// it; the other finds it gone once the turn is free, or leaves its work to a
// later attempt while it is taken. Once a take-over had the turn the key is
// the link's for the rest of the run: what is stored after that is the
// debt of the keyboard it plays on, which the launch's finishing must never
// write under it (launchTurn() stays empty). The turn is a flag, never
// waited for. The settings store keeps its own lock; any thread.
class OwedHandBack {
  public:
    explicit OwedHandBack(std::string key) : key_(std::move(key)) {}

    const std::string& key() const { return key_; }
    // The stored text, or none (nothing stored, or a value that is no text).
    std::optional<std::string> stored() const;
    // Whether anything at all is stored under the key, text or not.
    bool present() const;
    void keep(const std::string& text) const;
    void clear() const;
    // A take-over's turn; empty while another has it. Taking it leaves the
    // key to the links for the rest of the run.
    [[nodiscard]] ExchangeTurns::Turn turn() const;
    // The launch's turn: empty while another has it, and for good once a
    // take-over had it.
    [[nodiscard]] ExchangeTurns::Turn launchTurn() const;

    // A family's finishing of its keyboard's owed hand-back at a start: it
    // looks for the keyboard, writes what is owed and clears the key once
    // written (it takes the turn itself). Registered once per key.
    static void atLaunch(const std::string& key, std::function<void()> finish);
    // Runs, off the calling thread on the "ovik.owed" queue, the finishing
    // of every registered key that is stored now. Once per process.
    static void finishAtLaunch();

  private:
    std::string key_;
};

}  // namespace ovik
