#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_reports.h"
#include "drivers/common/reply_queue.h"
#include "drivers/mad60he/mad60he_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace Mad60He {

// Whether a HID interface is the model's lighting interface: 32-byte
// output reports, one of its product ids, and its name key in the product
// name (blanks removed, upper case).
bool matches(const platform::HidDeviceRef& d, const Mad60Model& m);
platform::HidDeviceRef iface(int pid, const Mad60Model& m);
bool isPresent(int pid, const Mad60Model& m);

// The sessions of the keyboards a link switched and no one restored yet:
// what a take-over read stays here per product id until it was written
// back, so a later link or the quit can still restore it.
std::optional<Session> pending(int pid);
void setPending(int pid, std::optional<Session> s);
// The pending session, forgotten at once: of two links writing one keyboard
// back, only one gets it.
std::optional<Session> takePending(int pid);

// Forgets the pending sessions (tests only).
void resetForTesting();

// What a keyboard switched to the custom effect is owed across runs: the
// restore packets of its session, kept in the settings under
// "<tag>.pendingBack" from the switch until a write-back wrote them all, so
// that one cut short is finished at the next start.
std::string owedKey(const Mad60Model& m, int pid);
std::vector<OwedReport> owedReports(const Session& s);
// What the family's hand-back may write on a keyboard of `rows` rows: its
// per-key writes and the set-effect command, as output reports.
bool owedAllowed(const OwedReport& r, int rows);
// Registers the launch's finishing of every model's and product id's debt.
void finishOwedAtLaunch();

}  // namespace Mad60He

// The link of the MAD 60 HE and ATK RS7 boards, on the board's player
// thread. The first send opens the keyboard, reads its effect and per-key
// table (and takes nothing over when that fails); the first frame switches
// it to the custom effect, and frames go as per-key writes of 8 LEDs, each
// echoed. release() only stops writing: the keyboard stays in the custom
// effect and the session stays pending. stopped() and the quit write the
// table and the effect back. From the switch on, the write-back is also kept
// in the settings (Mad60He::owedKey); a take-over that finds one there with
// no session of this run pays it before it reads the keyboard.
//
// Opening, the quit and its hand-back are the link core's: send(),
// release() and stopped() run on the player thread, each under the core's
// fence, and the quit writes a pending session back on the open interface
// (or opens it for that) once the last frame is out.
class Mad60HeLink final : public FrameLink {
  public:
    using Bytes = std::vector<uint8_t>;

    Mad60HeLink(const Mad60Model& model, int pid,
                std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Mad60HeLink() override;
    Mad60HeLink(const Mad60HeLink&) = delete;
    Mad60HeLink& operator=(const Mad60HeLink&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    void stopped() override;
    double frameInterval() const override { return 0.033; }

    // One request: the answer, none when none came in time, or the error.
    struct Answer {
        std::optional<Bytes> reply;
        std::optional<HidHelpers::HidFail> err;
    };
    Answer q(Bytes bytes, double wait);

    const std::optional<Mad60He::Session>& session() const { return sess_; }
    bool custom() const { return custom_; }
    int missRun() const { return missRun_; }

  private:
    // Reads the effect and the per-key table of a keyboard just opened.
    bool takeOver();
    bool sendFrame(const Frame& frame);
    void stopBody();
    // The quit's write-back of the pending session, without waiting for
    // echoes.
    void writeBackAtQuit(platform::HidHandle& dev);
    bool refuse(const std::string& text);
    // Writes back what the last run's hand-back left owed; false when that
    // is not done (written in part, or being written by the launch now).
    bool finishOwed();
    void log(const std::string& text) const;

    const int pid_;
    const std::string tag_;
    const Mad60Model& m_;
    const std::shared_ptr<LinkTime> time_;
    const OwedHandBack owed_;

    // Player thread under the core's fence, or the quit once it is idle.
    platform::HidDeviceRef found_;  // the interface the last open looked at
    bool reopening_ = false;        // stopped() opens only to write back
    ReplyQueue replies_{32};        // filled on the owner's run loop only
    std::optional<Mad60He::Session> sess_;
    bool custom_ = false;
    std::optional<Bytes> prev_;
    double lastSent_ = LinkTime::past;
    double frameAt_ = LinkTime::past;
    int missRun_ = 0;
    // The statistics: windows of 60 s from the link's start on (an open
    // starts none), the echoes' times in seconds.
    static constexpr double kStatWindow = 60.0;
    struct Tally {
        int misses = 0, acks = 0, skipped = 0;
        double rttSum = 0, rttMax = 0;
    };
    TalliedWindows<Tally> stats_;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
