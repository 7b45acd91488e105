#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drivers/common/link_turns.h"
#include "platform/hid/hid_types.h"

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
//
// One board key may be owed by several keyboards: two boards of one family
// share it (the G610 on either product id), and so do two of one model
// plugged in at once. Bound to the keyboard it is owed by (bind()), the
// debt is that keyboard's alone: the first keyboard's stays under the
// board key, with "<key>.owner" naming the keyboard (its serial number, or
// else its USB port), and any other's goes under "<key>.of-<keyboard>". A
// debt under the board key without an owner, as the runs before kept it, is
// the first bound keyboard's: bind() names it the owner. Unbound (a keyboard
// that has neither), the board key alone is used, as before.
class OwedHandBack {
  public:
    explicit OwedHandBack(std::string key) : base_(std::move(key)) {}
    OwedHandBack(const OwedHandBack& o) : base_(o.base_), device_(o.device()) {}
    OwedHandBack& operator=(const OwedHandBack&) = delete;

    // The board key ("<tag>.pendingBack").
    const std::string& baseKey() const { return base_; }
    // Where this keyboard's debt is kept (or would be): the board key, or
    // its own key beside it.
    std::string key() const;
    // From now on the debt is that of the keyboard `device` is an interface
    // of (nothing changes for a keyboard that tells neither its serial
    // number nor its port). A keyboard that owes nothing of its own takes
    // the key's debt that names no keyboard (as the runs before kept it),
    // and, when it has no serial number either, that of such a keyboard
    // whose port has nothing plugged in now (it may be this one moved).
    // Looks at the plugged-in interfaces then; any thread but the GUI's.
    void bind(const platform::HidDeviceInfo& device) const;
    // The debt of the keyboard of that name (as deviceName() gives it),
    // whatever is plugged in: for the launch, which looks for that keyboard.
    void bindTo(const std::string& name) const;
    // The keyboard bound, as bind() names it; empty while unbound.
    std::string device() const;

    // How a keyboard is named in the keys: "sn-<serial number>" or
    // "usb-<port>", in letters, digits, '-' and '_' alone; empty when it
    // tells neither.
    static std::string deviceName(const platform::HidDeviceInfo& device);
    // The keyboards owing under board key `base` now, by name, the board
    // key's first; "" for a debt under the board key that names no owner.
    // `keys` are the settings' keys, listed once by the caller.
    static std::vector<std::string> owing(const std::string& base,
                                          const std::vector<std::string>& keys);
    static std::vector<std::string> owing(const std::string& base);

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
    std::string turnName() const;
    std::string keyOf(const std::string& device) const;

    const std::string base_;
    mutable std::mutex mu_;  // guards device_
    mutable std::string device_;
};

}  // namespace ovik
