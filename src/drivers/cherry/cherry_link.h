#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/cherry/cherry_proto.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/ev/ev_link.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace Cherry20 {

// The first lighting interface whose output reports hold 64 bytes (or that
// does not say); none when the keyboard is not there.
platform::HidDeviceRef iface();
bool isPresent();

}  // namespace Cherry20

// The link of the MX Board 2.0S, on the board's player thread: at most one
// frame every 33 ms, each packet waiting for its answer. Keyboards whose
// answers carry no offset are matched by command alone after 8 misses;
// keyboards that never answer are given 5 ms per packet after 5 frames.
// Every frame and the release run under the link core's fence; the quit
// closes the interface after the last frame (nothing is handed back).
class Cherry20Link final : public FrameLink {
  public:
    using Bytes = std::vector<uint8_t>;

    explicit Cherry20Link(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Cherry20Link() override;
    Cherry20Link(const Cherry20Link&) = delete;
    Cherry20Link& operator=(const Cherry20Link&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.033; }

    // The whitelist gate in front of every write; the write's result
    // (notPermitted for a refused packet, which is never written).
    platform::HidResult write(const Bytes& pkt);

    // What the link learnt of the keyboard's answers since it opened.
    double ackSec() const { return ackSec_; }
    bool strictOffsets() const { return strictOff_; }
    bool everReplied() const { return everReplied_; }

  private:
    bool setUp();
    bool sendFrame(const Frame& frame);
    void log(const std::string& text) const { core_.log(text); }

    const std::string tag_ = "cherry20s";
    const std::shared_ptr<LinkTime> time_;

    // Player thread under the core's fence.
    std::unique_ptr<EvIO> io_;
    double frameAt_ = LinkTime::past;
    double ackSec_ = 0.1;
    bool strictOff_ = true;
    bool everReplied_ = false;
    int offMiss_ = 0;
    bool needDrain_ = true;
    FrameWindows stats_;
    int timeouts_ = 0;
    int statLines_ = 0;

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
