#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/reply_queue.h"
#include "drivers/hp/hp_gt06_proto.h"
#include "drivers/hp/hp_gt06_rx_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The receiver's link. It stands aside while the wired keyboard is plugged
// in too, writes no configuration, and stops for good at its first fault.
//
// Opening and the quit are the link core's: send() and release() run on the
// player thread under the core's fence, and the quit closes the receiver
// after the last frame.
class HpGt06RxLink final : public FrameLink {
  public:
    using Bytes = std::vector<uint8_t>;

    explicit HpGt06RxLink(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~HpGt06RxLink() override;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.05; }

    bool faulted() const { return fault_; }
    bool yielding() const { return yielding_; }
    bool hasBeads() const { return beads_.has_value(); }

  private:
    bool sendFrame(const Frame& frame);
    // The handshake on a receiver just opened.
    bool prepare(platform::HidHandle& h);
    bool write(const Bytes& report);
    std::optional<Bytes> request(const Bytes& wired, bool optional);
    bool acked(int k) const;
    void stats();
    void setFault();
    void log(const std::string& m) const;

    const std::shared_ptr<LinkTime> time_;
    // Everything below: the player thread (frames under the core's fence).
    std::shared_ptr<ReplyQueue> inbox_ = std::make_shared<ReplyQueue>(32);
    bool fault_ = false;
    double lastSent_ = -1;
    std::optional<std::vector<Bytes>> previous_;
    bool fullBoard_ = false;
    std::optional<HpGt06Codec::BeadTable> beads_;
    int sync_ = 0;
    HpGt06Codec::Memory memory_;
    bool yielding_ = false;
    double lastYieldCheck_ = -10;
    double statsAt_ = -1;
    int writes_ = 0, packets_ = 0, errors_ = 0, maxPackets_ = 0;
    double maxSendMs_ = 0;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
