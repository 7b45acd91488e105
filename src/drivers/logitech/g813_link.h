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
#include "drivers/logitech/hidpp_codec.h"
#include "drivers/common/quit_hand_back.h"
#include "platform/hid/hid_service.h"
#include "platform/will_terminate.h"

namespace ovik {

// The G813's HID++ interface as the sender thread drives it: opening and
// feature lookup, host control and hand-back, flow-controlled per-key
// writes. Everything here runs on one thread, the one that opened the
// interface: its replies arrive on that thread's run loop, in the slices the
// waits below run it for.
class G813Session {
  public:
    explicit G813Session(LinkTime& time);
    ~G813Session();
    G813Session(const G813Session&) = delete;
    G813Session& operator=(const G813Session&) = delete;

    // Readable from any thread.
    bool connected() const { return connected_.load(std::memory_order_acquire); }
    // Whether the last frame reached the keyboard (or had nothing to write).
    bool lastOk() const { return lastOk_.load(std::memory_order_acquire); }
    bool host() const { return host_; }
    uint8_t pk() const { return pk_; }
    uint8_t ob() const { return ob_; }
    int stalls() const { return stTimeout_; }

    // One frame: open, take host control, write the keys that changed, end
    // the frame.
    void push(std::span<const uint8_t> frame);
    // Gives the keyboard back its own lighting when under host control. The
    // interface stays open; the next frame asks for host control again.
    void doRelease();
    void drop();

    // The one way a report reaches the keyboard, after the family's
    // whitelist. False when refused (logged) or the write failed (logged,
    // interface closed).
    [[nodiscard]] bool write(std::span<const uint8_t> report, double* took = nullptr);

    // The HID++ interface of a plugged-in G813: the one whose output reports
    // take a long report.
    static platform::HidDeviceRef findInterface();
    // Gives a present G813 its own lighting back through a handle of its own,
    // whatever any link thinks; for the quit path.
    static void restoreOnboard(LinkTime& time);

  private:
    bool ensureOpen();
    std::optional<std::vector<uint8_t>> req(uint8_t index, uint8_t function,
                                            std::span<const uint8_t> params);
    uint8_t feature(uint16_t id);
    bool fire(const G813Codec::Report& report);
    void onInput(std::span<const uint8_t> report);
    void onRemoval();
    void stats(double now);
    int inFlight() const { return sent_ - acked_ - errs_; }

    LinkTime& time_;
    platform::HidHandleRef dev_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> lastOk_{true};
    double lastTry_ = LinkTime::past;
    bool loggedFail_ = false;
    uint8_t pk_ = 0;
    uint8_t ob_ = 0;
    bool host_ = false;
    std::vector<uint8_t> prev_;
    double lastFull_ = 0;
    std::vector<uint8_t> reply_;
    int sent_ = 0;
    int acked_ = 0;
    int errs_ = 0;
    G813Codec::Planner planner_;
    int stN_ = 0;
    double stStart_ = 0;
    double stSend_ = 0;
    double stSet_ = 0;
    double stWait_ = 0;
    int stTimeout_ = 0;
};

// The link of the Logitech G813 (per-key RGB over HID++ 2.0). The player
// thread never touches the device: send() hands the newest frame to the
// link's own sender thread "g813.send" and returns at once; a slow keyboard
// drops frames instead of holding the player up. release() asks the sender
// to give the keyboard back and waits at most half a second for it.
//
// At quit (the quit item, SIGINT, SIGTERM) the link's quit observer stops
// the sender after a hand-back, so no frame follows it, and then sets any
// present G813 back to its own lighting through a handle of its own.
class G813Link final : public FrameLink {
  public:
    explicit G813Link(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~G813Link() override;
    G813Link(const G813Link&) = delete;
    G813Link& operator=(const G813Link&) = delete;

    bool connected() const override { return session_.connected(); }
    // Hands the frame over and returns at once. The frame itself goes out
    // later, so the answer is what the sender knows now: false while the
    // last frame it handled did not reach the keyboard.
    bool send(const Frame& frame) override;
    void release() override;

    // Waits until the sender has handled everything handed to it so far;
    // false when `maxSeconds` pass first. Returns at once without a sender.
    bool waitIdle(double maxSeconds = 10.0);
    // What the quit observer does.
    void quit();

    // Read on the sender thread, or after waitIdle().
    const G813Session& session() const { return session_; }

  private:
    enum class Sender { none, running, quit };

    void senderLoop();

    const std::shared_ptr<LinkTime> time_;
    G813Session session_;  // touched only by the sender thread once it runs

    std::mutex q_;  // guards every field below
    std::condition_variable wake_;
    std::condition_variable done_;
    Sender sender_ = Sender::none;
    Frame pending_;
    bool hasPending_ = false;
    bool wantRelease_ = false;
    bool wantQuit_ = false;
    bool stop_ = false;
    bool busy_ = false;
    uint64_t releases_ = 0;  // hand-backs done, for release() to wait on
    std::thread thread_;
    Frame work_;  // the frame the sender works on; its own

    QuitHandBack::Token quitHook_;
};

}  // namespace ovik
