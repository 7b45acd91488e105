#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/press.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik {

class Board;
class HidElementReader;

// The key-press capture of one board: it opens the keyboard's own HID
// interfaces, reads their input reports on the player thread and keeps a
// short history of presses (oldest first, none older than 4 s) and the set of
// LED slots held right now. The board's player owns one, attaches it while a
// step needs keys and copies its state once per frame.
//
// Reports it understands: the 8-byte boot report, two bitmap (N-key
// rollover) layouts under the board's NKRO report id, and, for boards whose
// keys are read by element (Board::keyReports), per-element value changes
// read from the report with the interface's descriptor. Keys pressed through two kinds of report at once
// count once.
//
// Linux has no mode in which another program hides the keyboards' input
// from us (a password prompt takes its keys through the display server,
// never from the keyboard's own interface): what the interface reports is
// every key, whatever window has the focus.
class KeyListener {
  public:
    using Press = ovik::Press;

    // Copies what it needs from the board; opens nothing. Times come from
    // `clock` (seconds since 1970).
    explicit KeyListener(const Board& board);
    KeyListener(const Board& board, platform::Clock& clock);
    // The same, but the key tables (usage to slot, slot to key centre) are
    // made only when the keyboard is first looked for: a board that never
    // shows up costs none. Keeps `board` until then.
    KeyListener(std::shared_ptr<const Board> board, platform::Clock& clock);
    // Closes whatever is still attached: the device callbacks do not own the
    // listener.
    ~KeyListener();
    KeyListener(const KeyListener&) = delete;
    KeyListener& operator=(const KeyListener&) = delete;

    // Opens the board's keyboard interfaces when none is attached, looking at
    // most once a second; their reports are delivered on the calling
    // thread's run loop when it next runs (they do not wake it) and dated
    // when they came in. Called on the player thread by every step that
    // needs keys.
    void attach();
    // Closes every attached interface. Presses and held keys stay as they
    // are: keys down now stay held until a later report leaves them out.
    // Player thread.
    void detach();

    // Copies of the presses and the held slots, taken together. The second
    // form reuses the caller's containers so a frame costs no new vector.
    // Any thread.
    std::pair<Presses, HeldSlots> snapshot() const;
    void snapshot(Presses& presses, HeldSlots& held) const;
    // The same copy, taken only when the presses or held keys may have
    // changed since the copy that set `seen` (a count the caller keeps for
    // its containers, 0 before the first): true when it copied. A caller
    // that copies every frame pays nothing while no key moves. Any thread.
    bool snapshotIfChanged(Presses& presses, HeldSlots& held, uint64_t& seen) const;
    // Presses recorded since construction. Any thread.
    int64_t pressSeq() const;

    // Injected input, for tools and tests that have no keyboard: records a
    // key going down at time `t` (the slot becomes held and gets a press
    // record with the next hue, unless it is held already), or coming up
    // (closes the newest open record of the slot). The next report of a real
    // keyboard recomputes the held set from the reports.
    void record(int64_t slot, double x, double y, double t);
    void lift(int64_t slot, double t);

    // A number that changes when the presses or held keys change: the player
    // compares it between shipped frames to tell its link whether keys
    // changed. Wrapping 64-bit arithmetic.
    static int64_t signature(const Presses& presses, const HeldSlots& held);

  private:
    // The search and opening behind attach(), once its retry gap is over.
    [[gnu::cold]] void attachNow(double now);
    // Fills codeToSlot_ and center_ from the board's keys.
    void buildTables(const Board& board);
    // HID keyboard-page usages 0..255: every usage a report can carry.
    using Usages = std::bitset<256>;

    struct Attached {
        platform::HidHandleRef handle;
        std::unique_ptr<HidElementReader> elements;  // the value path only
    };

    void onReport(uint8_t reportId, std::span<const uint8_t> bytes);
    void onValues(HidElementReader& reader, uint8_t reportId, std::span<const uint8_t> bytes);
    // Turns the usages of one report of one kind into presses and releases.
    void apply(const Usages& usages, bool isBoot);
    // Drops records older than 4 s before `now`; `lock_` is held.
    void trimLocked(double now);

    platform::Clock& clock_;

    mutable std::mutex
        lock_;  // guards held_, presses_, changes_, seq_, pressCount_, lastBoot_, lastNkro_
    HeldSlots held_;
    Presses presses_;
    // Moves on with every report and every injected press or release: a
    // count that stands still means presses_ and held_ did too. Starts at 1,
    // so a caller's 0 always copies.
    // Both are written under lock_ and read without it by the players'
    // every frame, which takes the lock only after a change.
    std::atomic<uint64_t> changes_{1};
    int64_t seq_ = 0;
    std::atomic<int64_t> pressCount_{0};
    HeldSlots lastBoot_;  // slots of the last boot-layout report (and the value path)
    HeldSlots lastNkro_;  // slots of the last bitmap report

    // Fixed at construction, or at the first attach() while tablesFrom_ is
    // set (player thread; reports are only decoded after an attach).
    std::map<int64_t, int64_t> codeToSlot_;                // HID usage -> LED slot
    std::map<int64_t, std::pair<double, double>> center_;  // LED slot -> key centre
    std::shared_ptr<const Board> tablesFrom_;
    platform::HidMatch matching_;
    int nkroID_ = -1;
    std::optional<std::string> like_;
    bool byValue_ = false;
    bool vendorGroup_ = false;
    bool skipMice_ = false;

    // Player thread only.
    static constexpr double kNotArriving = std::numeric_limits<double>::quiet_NaN();
    // When the report being decoded came in; NaN outside a delivery. Shared
    // with the deliveries, which may outlive the listener in the run loop.
    std::shared_ptr<double> arrival_ = std::make_shared<double>(kNotArriving);
    std::vector<Attached> devs_;
    double lastTry_;
    Usages valHeld_;
    HeldSlots slotsScratch_;  // reused by apply()
};

}  // namespace ovik
