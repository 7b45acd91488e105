#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/reply_queue.h"
#include "drivers/hp/hp_gt06_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The frame clock of the HP GT06: renders and writes at most 30 a second,
// on one clock for both ends.
struct HpGt06Clock {
    double renderMark = -1;
    double writeMark = -1;
    bool lateSlot = false;
    std::function<double()> now;
    std::function<void(double)> wait;
    double step = 1.0 / 30;

    HpGt06Clock(std::function<double()> n, std::function<void(double)> w)
        : now(std::move(n)), wait(std::move(w)) {}
    void pace();
    void guardWrite();
    void reset();
};

// The link of the wired HP GT06: a three-read handshake proves the keyboard,
// the LED table is read when the keyboard offers it, and every frame goes
// out as exactly one whitelisted command without waiting for answers. It
// writes no configuration: when it stops, the firmware goes back to its own
// effect. The first hardware or protocol fault stops it for good.
//
// Opening and the quit are the link core's: beforeRender(), send() and
// release() run on the player thread, frames and releases under the core's
// fence, and the quit closes the keyboard after the last frame.
class HpGt06Link final : public FrameLink {
  public:
    using Bytes = std::vector<uint8_t>;

    explicit HpGt06Link(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~HpGt06Link() override;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 1.0 / 30; }
    bool selfPaced() const override { return true; }
    bool beforeRender(const std::function<bool()>& newPress) override;

    bool faulted() const { return fault_; }
    bool fullBoard() const { return fullBoard_; }
    bool hasBeads() const { return beads_.has_value(); }

  private:
    bool sendFrame(const Frame& frame);
    // The handshake on a keyboard just opened.
    bool prepare(platform::HidHandle& h);
    bool rawWrite(const Bytes& report);
    std::optional<HpGt06Codec::Reply> query(HpGt06Codec::Read read,
                                            const std::optional<Bytes>& packet, bool optional);
    void stats();
    void setFault();
    void log(const std::string& m) const;
    void readBeads();

    const std::shared_ptr<LinkTime> time_;
    // Everything below: the player thread (frames under the core's fence).
    // Filled by the input callback on this thread's run loop.
    std::shared_ptr<ReplyQueue> replies_ = std::make_shared<ReplyQueue>(8);
    bool fault_ = false;
    bool prepared_ = false;
    double lastSent_ = -1;
    std::optional<Bytes> previous_;
    Bytes joined_;  // this frame's packets end to end, kept for its buffer
    bool fullBoard_ = false;
    std::optional<HpGt06Codec::BeadTable> beads_;
    HpGt06Codec::Memory memory_;
    HpGt06Clock clock_;
    double statsAt_ = -1;
    int attempts_ = 0, writes_ = 0, packets_ = 0, cache_ = 0, errors_ = 0, maxPackets_ = 0,
        slowFrames_ = 0;
    double maxSendMs_ = 0;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
