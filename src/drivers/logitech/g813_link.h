#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_reports.h"
#include "drivers/logitech/hidpp_proto.h"
#include "platform/hid/hid_service.h"
#include "platform/threads/run_loop.h"

namespace ovik {

// The G813's HID++ interface as the sender thread drives it: opening and
// feature lookup, host control and hand-back, flow-controlled per-key
// writes, on the link core. Everything here runs on one thread, the one that
// drives the session (a sender may end after a hand-back and the next one
// take the open interface over): its replies arrive on that thread's run
// loop, in the slices the waits below run it for.
class G813Session {
  public:
    // A session driven on the caller's thread, with no hand-back at quit.
    explicit G813Session(LinkTime& time);
    // A session whose quit runs `quit` among the hand-backs.
    G813Session(std::shared_ptr<LinkTime> time, std::function<void()> quit);
    ~G813Session();
    G813Session(const G813Session&) = delete;
    G813Session& operator=(const G813Session&) = delete;

    // Readable from any thread.
    bool connected() const { return core_.connected(); }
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
    // True when the switch to its own lighting went out on the open
    // interface.
    bool doRelease();
    void drop();

    // The one way a report reaches the keyboard, after the family's
    // whitelist. False when refused (logged) or the write failed (logged,
    // interface closed).
    [[nodiscard]] bool write(std::span<const uint8_t> report, double* took = nullptr);

    // The HID++ interface of a plugged-in G813: the one whose output reports
    // take a long report.
    static platform::HidDeviceRef findInterface();
    // Gives a present G813 its own lighting back through a handle of its own,
    // whatever any link thinks; for the quit path. Once written, nothing is
    // owed any more.
    static void restoreOnboard(LinkTime& time);

    // What a hand-back cut short still owes the keyboard, kept from the
    // switch to host control until the switch back went out: each
    // keyboard's own (OwedHandBack::bind).
    static constexpr const char* kOwedKey = "g813.pendingBack";
    // The hand-back as the report it writes: on-board lighting through the
    // on-board mode feature at index `ob`.
    static OwedReport owedReport(uint8_t ob);
    // Only that report, for the index the keyboard gave this run: a stored
    // index the keyboard does not confirm is never written.
    static OwedReports::Allowed owedAllowed(uint8_t ob);
    // The launch's finishing: looks the feature up on a handle of its own and
    // writes what is owed.
    static void finishOwedAtLaunch();

  private:
    // The start's finishing of what keyboard `owner` owes ("" for a debt
    // that names none: the first G813 found takes it).
    static void finishOwedOf(const std::string& owner);
    bool setUp();
    // Writes what the last run's hand-back left owed before the first switch
    // to host control; false while the launch is writing it or a write failed.
    bool payOwed();
    // The on-board mode feature's index, looked up on `h`; 0 when no answer.
    static uint8_t onboardIndexOf(platform::HidHandle& h, LinkTime& time);
    void pushFrame(std::span<const uint8_t> frame);
    std::optional<std::vector<uint8_t>> req(uint8_t index, uint8_t function,
                                            std::span<const uint8_t> params);
    uint8_t feature(uint16_t id);
    bool fire(const G813Codec::Report& report);
    void onInput(std::span<const uint8_t> report);
    void stats(double now);
    int inFlight() const { return sent_ - acked_ - errs_; }

    const std::shared_ptr<LinkTime> timeRef_;
    LinkTime& time_;
    std::atomic<bool> lastOk_{true};
    // The driving thread's, below.
    std::shared_ptr<platform::RunLoop> loop_;  // where the interface's callbacks arrive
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
    const OwedHandBack owed_{kOwedKey};
    OwedReports::FirstDebt lastRun_;  // the last run's debt, paid at the first take-over

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

// The link of the Logitech G813 (per-key RGB over HID++ 2.0). The player
// thread never touches the device: send() hands the newest frame to the
// link's sender thread "g813.send" (LinkSender) and returns at once; a slow
// keyboard drops frames instead of holding the player up. release() asks the
// sender to give the keyboard back and waits for it a short while; the
// interface stays open for the next frame.
//
// At quit (the quit item or a termination signal) the link's quit stops the
// sender after a hand-back that also closes the interface, so no frame
// follows it. A G813 the sender did not give back then (none was under host
// control, or a failed write had closed it) is set back to its own lighting
// through a handle of its own, so every present G813 gets its own lighting
// back once.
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
    // What the quit does before the keyboard's own hand-back.
    void quit();

    // Read on the sender thread, or after waitIdle().
    const G813Session& session() const { return session_; }

  private:
    void handBack();

    // How far the sender's last hand-back got.
    enum class LastBack { none, running, given, nothingToGive };

    const std::shared_ptr<LinkTime> time_;
    // Set before the last hand-back (quit, destruction): it closes the
    // interface as well.
    std::atomic<bool> letGo_{false};
    // Written by the sender's last hand-back, read by the quit after it.
    std::atomic<LastBack> lastBack_{LastBack::none};
    LinkSender sender_;
    // After the sender, so it goes first: its quit enrolment, which reaches
    // the sender, is gone before the sender is.
    G813Session session_;  // touched only by the sender thread once it runs
};

namespace G813 {

// A G813 is plugged in (any of its interfaces).
bool isPresent();

}  // namespace G813

}  // namespace ovik
