#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid/io_progress.h"
#include "platform/threads/clock.h"

namespace ovik {

// Keeps a board's player off its keyboard once the quit has begun, so that
// the hand-back is the last thing the keyboard hears. A player takes a pass
// for each write (a frame, a release, a stop) and lets it go when done; the
// quit closes the fence and waits, with a deadline, until no pass is out.
//
// It is no lock: a pass is a count in one atomic word, so taking one never
// waits, closing never waits, and a write that sleeps or blocks in device
// I/O holds nothing anyone else could wait on. Any thread.
class WriteFence {
  public:
    class Pass {
      public:
        Pass() = default;
        Pass(Pass&& other) noexcept : fence_(other.fence_) { other.fence_ = nullptr; }
        Pass& operator=(Pass&& other) noexcept;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass() { leave(); }
        // False when the fence was closed: write nothing.
        explicit operator bool() const { return fence_ != nullptr; }

      private:
        friend class WriteFence;
        explicit Pass(WriteFence* fence) : fence_(fence) {}
        void leave();
        WriteFence* fence_ = nullptr;
    };

    // A pass for one write, or an empty one once the fence is closed.
    [[nodiscard]] Pass enter();
    // Runs `write` under a pass and answers its result; false without
    // running it once the fence is closed.
    template <typename Write>
    bool pass(Write&& write) {
        const Pass p = enter();
        if (!p) return false;
        const platform::IoProgress::Scope counted(progress_);
        return write();
    }
    // Lets no pass out any more; passes out stay valid until let go.
    void close();
    bool closed() const;
    // No pass is out (with the fence closed: no write is on its way and
    // none will start).
    bool idle() const;
    // Opens a closed fence again (tests only).
    void reopenForTesting();
    // Where the exchanges of the writes through this fence count, and those
    // of its board's hand-back at quit: the quit tells from it whether the
    // board still answers (platform::IoProgress).
    const platform::IoProgress::Counter& progress() const { return progress_; }

  private:
    const platform::IoProgress::Counter progress_ = platform::IoProgress::make();
    // Bit 0: closed. The rest: twice the number of passes out.
    std::atomic<uint32_t> state_{0};
};

// The keyboards' hand-back at quit, one mechanism for every link that hands
// its keyboard back from the quit path with a handle of its own.
//
// A link (or a family, for hand-backs that touch several keyboards) enrols
// its hand-back with the fence its players write through. At quit every
// enrolled fence is closed at once; each hand-back then runs on a thread of
// its own as soon as its fence is idle, so it follows the last write of its
// board's player, and a board that does not answer delays no other.
//
// The quit waits for each board while it talks to its keyboard: the
// exchanges of the board's writes and of its hand-back count on its fence's
// counter (platform::IoProgress). A board counts as silent only when an
// exchange of its own went unanswered for kStallWait seconds (its keyboard
// stopped answering); one that waits for anything else is waited for up to
// the hard cap, kCap seconds after the quit began. A slow hub only makes the
// quit longer; the quit ends as soon as the last hand-back is done. A board
// whose player's write on its way goes silent (or is still on its way at the
// cap) is not handed back (its frame and the hand-back would mix); a
// hand-back that goes silent or is still running at the cap is given up.
// Both are logged, and what such a board is still owed stays where its
// family keeps it, written at the next start.
//
// The quit runs first among the will-terminate observers, on the thread
// that posts it (the main thread, after the event loop ended).
class QuitHandBack {
  public:
    using Token = std::shared_ptr<void>;

    // A board one of whose exchanges went unanswered for this long is
    // silent: longer than a transfer's own time-out, so a keyboard that
    // answers late is not taken for one that is gone.
    static constexpr double kStallWait = 1.5;
    // The most the quit waits for the hand-backs in all, however they go.
    static constexpr double kCap = 8.0;

    // Enrols a hand-back under the board's (or family's) log tag; it stays
    // enrolled while the token lives. Dropping the token waits for the
    // hand-back when it is running just then. A fence enrolled after the
    // quit is closed at once. The board's exchanges count on `progress`
    // (null: the fence's, or one of the hand-back's own without a fence).
    [[nodiscard]] static Token enrol(std::string tag, std::shared_ptr<WriteFence> fence,
                                     std::function<void()> handBack,
                                     platform::IoProgress::Counter progress = nullptr);

    struct Outcome {
        std::vector<std::string> done;        // tags handed back, in the order they finished
        std::vector<std::string> busy;        // their player's write went silent or outlasted the cap
        std::vector<std::string> unfinished;  // given up: stalled, or still running at the cap
    };
    // Told a tag the moment the quit counts its hand-back as done, on the
    // hand-back's thread while the quit still waits (never after run()
    // returned); it must not call back into the quit.
    using DoneHook = std::function<void(const std::string& tag)>;
    // The quit itself (what the will-terminate observer runs, on the system
    // clock), on `clock`'s time and waits.
    static Outcome run(platform::Clock& clock, double cap = kCap, DoneHook onDone = {},
                       double stallWait = kStallWait);
};

}  // namespace ovik
