#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/link_turns.h"
#include "drivers/hola87/hola87_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace Hola87 {

// The lighting interface: a vendor page with 64-byte output reports, FF02
// first.
platform::HidDeviceRef iface(int pid);
bool isPresent(int pid);

}  // namespace Hola87

// The HOLA87's link, on the link core. A keeper thread writes the last frame
// again when 200 ms pass without a write. Releasing only stops writing and
// closes the device: the keyboard goes back to its own lighting by itself;
// the quit does the same after the last frame.
//
// Threads. send() and release() run on the board's player thread, the
// keeper's repeats on the keeper; each takes a pass of the core's fence, so
// the quit waits for both and for nothing else. The two take turns
// (LinkTurns) and neither waits for the other: the keeper skips a
// repeat while the player writes, and a frame that comes while the keeper
// repeats is left to the keeper, which writes it right after. Opening,
// closing and a derived link's exchanges are the player's, while the keeper
// is stopped or the player has the turn.
class Hola87Link : public FrameLink {
  public:
    static constexpr double kKeepAfter = 0.2;
    static constexpr double kPace = 0.033;
    // How long the keeper sleeps while there is no frame to repeat; the
    // first frame wakes it.
    static constexpr double kIdleWait = 3600;

    Hola87Link(int pid, std::string tag, std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Hola87Link() override;
    Hola87Link(const Hola87Link&) = delete;
    Hola87Link& operator=(const Hola87Link&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.033; }

    // The whitelist gate in front of every write; the write's result.
    platform::HidResult put(std::span<const uint8_t> report);
    int keeperWrites() const;

  protected:
    // A keyboard of the same report format with its own line for a missing
    // interface.
    Hola87Link(int pid, std::string tag, std::shared_ptr<LinkTime> time, std::string openFail);

    // What a keyboard of the same report format changes: its whitelist, its
    // interface, the take-over right after opening (false refuses the
    // device), the line after it, a step before each frame, and the release
    // line and clean-up. All run on the player thread with the turn.
    virtual bool allowedReport(std::span<const uint8_t> report) const;
    virtual platform::HidDeviceRef find() const;
    virtual bool takeOver();
    virtual void openedLine(const platform::HidHandle& device);
    virtual void beforeFrame() {}
    virtual std::string releaseLine() const;
    virtual void onRelease() {}
    // The hand-back at release and quit, before the device closes: the
    // keeper has stopped. Not run when a failed write drops the device,
    // since the next frame opens it again.
    virtual void giveBack() {}
    // The keyboard still shows something of the link's although no device is
    // open: the quit opens it again to hand it back.
    virtual bool owesHandBack() const { return false; }
    void log(const std::string& text) const { core_.log(text); }
    // The open handle, or null (player thread, or the quit once idle).
    platform::HidHandle* dev() const { return core_.dev(); }
    // Leaves the quit, stops the keeper and closes the device; derived
    // destructors call it first, so neither the quit nor the keeper runs
    // into a half-destroyed link.
    void shutDown();
    // release() without the virtual dispatch, for a derived release() that
    // wraps it.
    void releaseLink();

    const int pid_;
    const std::string tag_;
    const std::shared_ptr<LinkTime> time_;

    // Player thread with the turn, or the quit once the fence is idle.
    bool atQuit_ = false;  // the hand-back running is the quit's
    double frameAt_ = LinkTime::past;

    // The player's and the keeper's turn, the frame to repeat and the counts.
    LinkTurns turns_;

    mutable std::mutex keepMu_;  // guards keepStop_, keepKick_; never held across device I/O or a sleep
    std::condition_variable keepCv_;
    bool keepStop_ = true;
    bool keepKick_ = false;  // a first frame came: the keeper looks again

  private:
    bool setUp(platform::HidHandle& device);
    bool sendFrame(std::vector<uint8_t> frame);
    platform::HidResult writeFrame(std::span<const uint8_t> frame);
    // Records a frame written in full.
    void wrote(std::vector<uint8_t> frame);
    void keeperTurn();
    void startKeeper();
    void stopKeeper();
    void keeperLoop();
    // Ends the connection; `handBack` also runs giveBack().
    void closeDown(bool handBack);

    std::thread keeper_;  // started and joined on the player thread, or by the quit once idle
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
