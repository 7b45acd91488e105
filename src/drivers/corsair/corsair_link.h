#pragma once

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
#include "drivers/common/link_time.h"
#include "drivers/common/quit_hand_back.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The common link of the Corsair keyboards. The player thread never touches
// the device: send() leaves the newest frame for the link's own sender
// thread (tag + ".send") and returns at once. The sender opens the lighting
// interface on demand (at most once a second), takes the keyboard over,
// writes each frame in the keyboard's LED order unless it equals the last
// one, and gives the keyboard its own lighting back when released, at quit
// (the quit item and the termination signals) and when the link goes away.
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
    bool connected() const override { return connected_.load(std::memory_order_acquire); }
    // Hands the frame to the sender; false only once the link was shut for quit.
    bool send(const Frame& frame) override;
    // Asks the sender to give the keyboard back and end; waits up to 1 s.
    void release() override;
    double frameInterval() const override { return 0.033; }

    // The quit hand-back: no sender starts any more, and a running one gives
    // the keyboard back and ends; waits for that up to kQuitWait seconds.
    void quit();
    // Waits until the sender has handled everything handed to it so far;
    // false when `maxSeconds` pass first. True at once without a sender.
    bool waitIdle(double maxSeconds = 10.0);
    // Wakes the sender for one turn without a frame, as its 1 s idle wake does.
    void idleTick();

    const std::string& tag() const { return tag_; }

    static constexpr double kIdleWake = 1.0;
    static constexpr double kReleaseWait = 1.0;
    // A hand-back at quit may have to wait for a frame write or a take-over in
    // progress (seconds on a keyboard that does not answer); the quit itself
    // waits no longer than QuitHandBack::kBudget for it.
    static constexpr double kQuitWait = 5.0;

  protected:
    CorsairLink(std::string tag, std::shared_ptr<LinkTime> time);

    // --- what a keyboard changes (all on the sender thread) ---------------
    virtual platform::HidDeviceRef findIface() { return nullptr; }
    // The device just opened; false refuses it.
    virtual bool onOpen(const platform::HidHandleRef& /*dev*/) { return true; }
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
    void drop();
    void log(const std::string& text) const;
    // Stops the sender (after its hand-back) and the quit observer. Derived
    // destructors call it first, so the sender never runs into a
    // half-destroyed link.
    void shutDown();

    LinkTime& time() const { return *time_; }

    // Sender thread only.
    platform::HidHandleRef dev_;
    double lastSent_ = LinkTime::past;
    std::string stExtra_;

  private:
    enum class Sender { none, running, quit };

    void senderLoop();
    void push(const Frame& frame);
    bool ensureOpen();
    void onRemoved();
    void doRelease();
    void stat();

    const std::string tag_;
    const std::shared_ptr<LinkTime> time_;
    std::atomic<bool> connected_{false};

    // Sender thread only.
    double lastTry_ = LinkTime::past;
    bool loggedFail_ = false;
    bool started_ = false;
    std::optional<std::vector<uint8_t>> prev_;
    int stN_ = 0;
    int stSkip_ = 0;
    double stSum_ = 0;
    double stMax_ = 0;
    double stAt_;
    int stLines_ = 0;
    double stLastLine_ = LinkTime::past;
    Frame work_;

    std::mutex q_;  // guards every field below
    std::condition_variable wake_;
    std::condition_variable done_;
    Sender sender_ = Sender::none;
    Frame pending_;
    bool hasPending_ = false;
    bool wantRelease_ = false;
    bool wantQuit_ = false;
    bool stop_ = false;
    bool tick_ = false;
    bool busy_ = false;
    // Hand-backs finished, so a release waits for one that ends after it
    // asked, never for one counted before.
    uint64_t releases_ = 0;
    std::thread thread_;

    QuitHandBack::Token quitObs_;
};

}  // namespace ovik
