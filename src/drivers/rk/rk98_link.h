#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "drivers/common/link_core.h"
#include "drivers/rk/rk98_proto.h"
#include "platform/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The link of the RK98 keyboards: every frame goes out as the seven feature
// reports of RK98Proto. The keyboard needs no take-over and no hand-back:
// the first frame takes it over, and once frames stop (release() only
// closes the interface) it returns to its own effect. Nothing stored on the
// keyboard is written.
//
// Every call runs on the board's player thread, including the short pauses
// between reports, each frame under the link core's fence; the quit closes
// the interface after the last frame (nothing is handed back). connected()
// may be read from any thread.
class RK98Link final : public FrameLink {
  public:
    static constexpr double kOpenGap = 1.0;  // between attempts to open
    static constexpr double kSameGap = 0.3;  // an unchanged frame is skipped this long

    RK98Link(int pid, const KeySlots& keys, std::string tag,
             platform::Clock& clock = platform::Clock::system());
    ~RK98Link() override;
    RK98Link(const RK98Link&) = delete;
    RK98Link& operator=(const RK98Link&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;

    int pid() const { return pid_; }
    const std::string& tag() const { return tag_; }

  private:
    bool sendFrame(const Frame& frame);
    void log(const std::string& text) const { core_.log(text); }

    const int pid_;
    const std::string tag_;
    platform::Clock& clock_;
    // LED i shows frame slot lights_[i].
    std::vector<int> lights_;
    // Player thread under the core's fence.
    double lastSent_;
    bool hasPrev_ = false;
    RK98Proto::Block prev_{};
    RK98Proto::Block block_{};
    RK98Proto::Report report_{};
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
