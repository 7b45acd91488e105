#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_hand_back.h"
#include "drivers/common/reply_queue.h"
#include "drivers/ex60/ex60_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace EX60 {

// While now is before this time the lights page shows note() for the EX60.
double noteUntil();
void setNoteUntil(double until);

platform::HidDeviceRef iface();
bool isPresent();

}  // namespace EX60

// The link of the EX60. Taking over reads and keeps the keyboard's 130
// custom colours (0x5E) and switches it to its custom effect (0x6A); each
// frame is written as HSV colours into that effect (0x5F) without waiting
// for replies. The hand-back (release, stop, quit) writes the kept colours
// back and switches to the previous effect (0x6B).
//
// The kept colours stay until a hand-back wrote them: a frame that fails
// closes the interface, and the take-over that follows must not read the
// colours this link wrote as the keyboard's own. They are also kept in the
// settings store ("ex60.pendingBack", OwedHandBack) from the take-over until
// a hand-back wrote them all, so that a hand-back cut short (the quit gave
// up on a keyboard that stopped answering) is finished at the next start:
// by the launch, or by the next take-over before it reads anything. Each
// keyboard's debt is its own (OwedHandBack::bind): two EX60s plugged in at
// once never share one.
//
// Opening, the quit and its hand-back are the link core's: send() and
// release() run on the board's player thread, each write under the core's
// fence, and the quit hands back once the last is done. Replies are
// collected under a lock of their own on the run loop of the thread that
// waits.
class EX60Link final : public FrameLink {
  public:
    static constexpr double openGap = 1.0;
    static constexpr double refuseGap = 10.0;
    static constexpr double sameGap = 0.3;
    static constexpr double replyWait = 0.3;
    static constexpr double replySlice = 0.005;
    static constexpr size_t maxReplies = 16;

    struct Saved {
        int id;
        std::vector<uint8_t> b;
        bool operator==(const Saved&) const = default;
    };

    explicit EX60Link(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~EX60Link() override;
    EX60Link(const EX60Link&) = delete;
    EX60Link& operator=(const EX60Link&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.03; }
    // The quit path: hand back and take no frame after it.
    void quit() { core_.quitNow(); }

    static std::string hex(std::span<const uint8_t> bytes, size_t max);

    // Where the hand-back's debt is kept.
    static constexpr const char* kOwedKey = "ex60.pendingBack";
    // The launch's finishing of a hand-back the last run cut short: on a
    // handle of its own, when the keyboard is there (any thread but the
    // main one).
    static void finishOwedAtLaunch();

    // For tests (player thread, or while the link is idle).
    int per() const { return per_; }
    int outLen() const { return outLen_; }
    bool music() const { return music_; }
    const std::optional<std::vector<Saved>>& saved() const { return saved_; }

  private:
    using Bytes = std::vector<uint8_t>;
    void log(const std::string& text) const { core_.log(text); }
    bool write(std::span<const uint8_t> packet);
    std::optional<Bytes> query(const Bytes& packet, size_t match);
    bool setUp(platform::HidHandle& dev);
    bool sendFrame(const Frame& frame);
    bool start();
    void handBack();
    // Writes back what the last run's hand-back left owed, before the
    // take-over reads the keyboard's colours; false when it could not.
    bool finishOwed();
    // The start's finishing of what keyboard `owner` owes ("" for a debt
    // that names none: the first EX60 found takes it).
    static void finishOwedOf(const std::string& owner);

    const std::shared_ptr<LinkTime> time_;
    // Player thread under the core's fence, or the quit once it is idle.
    int outLen_ = 32;
    int per_ = 9;
    size_t inLen_ = 64;
    std::optional<std::vector<Saved>> saved_;
    bool music_ = false;
    bool switched_ = false;  // 0x6A sent and not yet undone by a hand-back
    double failUntil_ = LinkTime::past;
    bool logged_ = false;
    ReplyQueue replies_{maxReplies};
    const OwedHandBack owed_{kOwedKey};
    Bytes prevLeds_;
    double prevAt_ = 0;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
