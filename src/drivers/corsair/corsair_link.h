#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/owed_reports.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// Finding the two keyboards' lighting interfaces.
namespace Corsair {

// The product ids of the keyboards plugged in, settled on first use (the
// first of each list when none is).
int k70Pid();
int k100Pid();

// The (usage page, usage) pairs an interface serves, primary pair first.
std::vector<std::pair<int, int>> pages(const platform::HidDeviceRef& dev);
// The first plugged-in interface of these product ids that serves the pair
// and takes output reports of at least `minOut` bytes.
platform::HidDeviceRef iface(std::span<const int> pids, int page, int usage, int minOut);
platform::HidDeviceRef k70Iface();
platform::HidDeviceRef k100Iface();
int outLen(const platform::HidDeviceRef& dev);
int inLen(const platform::HidDeviceRef& dev);
int pidOf(const platform::HidDeviceRef& dev);

}  // namespace Corsair

// The common link of the Corsair keyboards. The player thread never touches
// the device: send() leaves the newest frame for the link's own sender
// thread (tag + ".send") and returns at once. The sender opens the lighting
// interface on demand (at most once a second), takes the keyboard over,
// writes each frame in the keyboard's LED order unless it equals the last
// one, and gives the keyboard its own lighting back when released, at quit
// (the quit item and the termination signals) and when the link goes away.
//
// A hand-back cut short stays owed in the settings ("<tag>.pendingBack",
// OwedReports) from the take-over's first write until a hand-back wrote all
// of it, and the next take-over (or the launch) writes it first.
//
// Every device operation, the statistics and the device's callbacks run on
// the sender thread. The hand-back is the sender's last act: it stops taking
// frames first, so no frame can follow it, and after the quit hand-back no
// new sender starts.
//
// The keyboard-specific steps are the virtual operations below; derived
// classes call shutDown() first thing in their destructors.
class CorsairLink : public FrameLink {
  public:
    ~CorsairLink() override;
    CorsairLink(const CorsairLink&) = delete;
    CorsairLink& operator=(const CorsairLink&) = delete;

    // True while the keyboard is under software control, so frames reach it.
    bool connected() const override { return core_.connected(); }
    // Hands the frame to the sender; false only once the link was shut for quit.
    bool send(const Frame& frame) override { return sender_.send(frame); }
    // Asks the sender to give the keyboard back and end; waits up to 1 s.
    void release() override { sender_.release(); }
    double frameInterval() const override { return 0.033; }

    // The quit hand-back: no sender starts any more, and a running one gives
    // the keyboard back and ends; waits for that up to kQuitWait seconds.
    void quit() { sender_.quit(); }
    // Waits until the sender has handled everything handed to it so far;
    // false when `maxSeconds` pass first. True at once without a sender.
    bool waitIdle(double maxSeconds = 10.0) { return sender_.waitIdle(maxSeconds); }
    // Wakes the sender for one turn without a frame, as its 1 s idle wake does.
    void idleTick() { sender_.idleTick(); }

    const std::string& tag() const { return core_.tag(); }

    static constexpr double kIdleWake = LinkSender::kIdleWake;
    static constexpr double kReleaseWait = LinkSender::kReleaseWait;
    static constexpr double kQuitWait = LinkSender::kQuitWait;
    // Seconds between the writes of an owed hand-back.
    static constexpr double kOwedGap = 0.02;

  protected:
    CorsairLink(std::string tag, std::shared_ptr<LinkTime> time);

    // --- what a keyboard changes (all on the sender thread) ---------------
    virtual platform::HidDeviceRef findIface() { return nullptr; }
    // The device just opened; false refuses it.
    virtual bool onOpen(platform::HidHandle& /*dev*/) { return true; }
    // Takes the keyboard under software control.
    virtual bool start() { return false; }
    // Writes one device-order frame; true when written.
    virtual bool pushFrame(const std::vector<uint8_t>& /*hw*/) { return false; }
    // No new frame needs writing.
    virtual void idle() {}
    // Gives the keyboard back its own lighting; true when the hand-back
    // reached the keyboard.
    virtual bool stop() { return false; }
    // A player frame in the keyboard's LED order.
    virtual std::vector<uint8_t> hwFrame(const Frame& /*frame*/) { return {}; }
    // One input report from the open device.
    virtual void input(std::span<const uint8_t> /*report*/) {}

    // Closes the device and forgets the take-over.
    void drop() { core_.drop(); }
    // True once the quit began: a frame on its way leaves out the rest of
    // its packets and waits (the hand-back still writes all of its own).
    bool quitting() const { return core_.quitting(); }
    void log(const std::string& text) const { core_.log(text); }
    // Stops the sender (after its hand-back) and the quit observer. Derived
    // destructors call it first, so the sender never runs into a
    // half-destroyed link.
    void shutDown();

    // What a hand-back cut short still owes the keyboard.
    const OwedHandBack& owed() const { return owed_; }
    // Keeps `reports` as the hand-back owed from now on (the take-over is
    // about to change what the keyboard shows).
    void keepOwed(const std::vector<OwedReport>& reports) const;
    // Writes on the open device what the last run's hand-back left owed,
    // before a take-over reads or changes anything; true when nothing is
    // owed any more. False while the launch is writing it just then (the
    // take-over waits for its next try) or when a write failed.
    [[nodiscard]] bool payOwed(const OwedReports::Allowed& allowed);
    LinkTime& time() const { return core_.time(); }
    // The open device, or null (sender thread only).
    platform::HidHandle* dev() const { return core_.dev(); }

    // Sender thread only.
    double lastSent_ = LinkTime::past;
    std::string stExtra_;

  private:
    void push(const Frame& frame);
    void doRelease();
    void stat();

    LinkCore core_;
    const OwedHandBack owed_;
    // Sender thread only.
    std::optional<std::vector<uint8_t>> prev_;
    // Taken over and not handed back since, although a failed write may
    // have closed the device in between.
    bool tookOver_ = false;
    OwedReports::FirstDebt lastRun_;  // the last run's debt, paid at the first take-over
    LinkStats stats_;
    LinkSender sender_;
};

}  // namespace ovik
