#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

class LinkCore;

// The turn between a link's player and its keeper, the thread (or queued
// work) that writes the last frame again while the picture stands still.
// One of the two talks to the keyboard at a time and neither waits for the
// other: the keeper skips a repeat while the player writes, and a frame that
// comes while the keeper repeats is left to the keeper, which writes it right
// after its repeat. The turn is a flag, not a lock: the mutex guards only the
// fields below and is never held across device I/O or a sleep, and no call
// but takeWaiting() waits.
//
// Threads. playerTake() runs on the board's player thread, keeperTake(),
// keeperNext(), keeperFailed() and repeated() on the keeper, each inside a
// write pass of the link's fence; end() on whoever holds the turn;
// takeWaiting() on the player (a release) or on the quit once the fence is
// idle, when the only turn it can wait for is a repeat already on its way.
// Everything else may run on any thread. The frames themselves (what the
// keyboard shows) live here; the device and its handle stay the link's.
class LinkTurns {
  public:
    using Bytes = std::vector<uint8_t>;

    // What the player got: the turn, or nothing when the keeper has it and
    // takes the frame over.
    struct Player {
        bool taken = false;
        // A frame the keeper wrote for the player failed since the player's
        // last turn: the device must be reopened.
        bool broken = false;
    };
    // Takes the turn for the player, or leaves `frame` (moved from) to the
    // keeper, replacing a frame left earlier.
    Player playerTake(Bytes& frame);
    // Waits until no turn is on its way, then takes it (no repeat starts
    // until end()).
    void takeWaiting();
    // Ends a turn taken by playerTake() or takeWaiting().
    void end();

    // The keeper's turn: the frame to write again, or none when the player
    // has the turn, nothing was written yet, or the last full write is less
    // than `still` seconds before `now`.
    std::optional<Bytes> keeperTake(double now, double still);
    // The keeper's turn for a picture of its own (one it renders again):
    // false when the player has the turn or the last full write is less than
    // `still` seconds before `now`. Ended like keeperTake()'s turn.
    bool keeperTakeOwn(double now, double still);
    // After each write of the keeper's turn: the newest frame the player left
    // meanwhile, or none, and then the turn has ended (under the same lock
    // that found none, so no frame is left behind). None as well after
    // keeperFailed().
    std::optional<Bytes> keeperNext();
    // A frame the keeper wrote for the player failed: the player's next turn
    // reconnects.
    void keeperFailed();
    // The keeper's turn ends without writing what the player left (the quit
    // began).
    void keeperAbandon();

    // A frame went out in full at `now` (a new frame or a repeat).
    void stamp(double now);
    struct Wrote {
        bool first = false;  // nothing was kept to repeat before
        int frames = 0;      // new frames written since the counts were reset
    };
    // A new frame went out in full: it is the one to repeat.
    Wrote wrote(Bytes frame);
    // One repeat attempt, whatever its result.
    void repeated();
    // Whether `frame` is what the keyboard shows, written in full less than
    // `still` seconds before `now`.
    bool fresh(const Bytes& frame, double now, double still) const;
    // Whether `frame` is the last new frame written, whenever that was.
    bool shows(const Bytes& frame) const;
    // When a frame last went out in full (LinkTime::past: never).
    double lastWrite() const;
    // Seconds from `now` until the last frame is `still` old (0 or less: a
    // repeat is due); none while there is nothing to repeat.
    std::optional<double> dueIn(double now, double still) const;

    // Forgets the frame to repeat, the one left to the keeper and a failure
    // (a fresh or closed device).
    void forget();
    // Starts the frame count (and the repeat count) again.
    void resetCounts(bool repeats);
    int frames() const;
    int repeats() const;
    bool busy() const;

  private:
    mutable std::mutex mu_;  // guards every field below; never held across device I/O or a sleep
    std::condition_variable idle_;
    bool busy_ = false;           // the player or the keeper has the turn
    std::optional<Bytes> pending_;  // a frame left to the keeper during its repeat
    bool broken_ = false;           // a frame the keeper wrote for the player failed
    std::optional<Bytes> prev_;     // the frame the keyboard shows
    double lastWrite_ = LinkTime::past;    // when a frame last went out in full
    int frames_ = 0;
    int repeats_ = 0;
};

// One turn of a link's keeper, inside a write pass of `core`: the frame the
// keyboard shows written again once it is `still` seconds old at `now`
// (a failure logs "补发失败 <why>"), then every frame the player left
// meanwhile, each counted by `wrote` once it went out. A frame of the
// player's that fails logs the send failure and leaves the reconnect to the
// player's next frame; the quit's cut ends the turn without a line.
void keeperRepeat(LinkCore& core, LinkTurns& turns, double now, double still,
                  const std::function<platform::HidResult(const LinkTurns::Bytes&)>& write,
                  const std::function<void(LinkTurns::Bytes)>& wrote);

// Which interfaces are in the middle of an exchange now (a request and the
// answer read back, a run of reports that belongs together), for users that
// each open an interface on a handle of their own: model probes on several
// threads, a probe and a link. A user that finds the interface taken does not
// wait for it: it leaves its exchange for later (a probe answers "busy", a
// frame is left out and the next one goes). Different interfaces never wait
// for one another.
//
// Threads: any. The mutex guards only the set of taken interfaces and is
// never held across device I/O or a sleep; nothing here waits.
class ExchangeTurns {
  public:
    // One interface's turn, given back when it goes.
    class Turn {
      public:
        Turn() = default;
        ~Turn() { giveBack(); }
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        explicit operator bool() const { return owner_ != nullptr; }
        void giveBack();

      private:
        friend class ExchangeTurns;
        Turn(ExchangeTurns* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
        ExchangeTurns* owner_ = nullptr;
        std::string key_;
    };

    // The turn of the interface named `key`, or an empty turn while another
    // user has it.
    [[nodiscard]] Turn tryTake(const std::string& key);
    [[nodiscard]] Turn tryTake(const platform::HidDeviceRef& dev) { return tryTake(keyOf(dev)); }
    bool taken(const std::string& key) const;
    // One physical interface: its path (the hidraw node, or a simulated
    // device's name), else its registry id.
    static std::string keyOf(const platform::HidDeviceRef& dev);

  private:
    mutable std::mutex mu_;  // guards taken_; never held across device I/O or a sleep
    std::set<std::string> taken_;
};

}  // namespace ovik
