#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "drivers/common/link_core.h"
#include "drivers/rk/rk98_proto.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The RK98 keyboards: their ids, key map and lighting interface.
namespace RK98 {

inline constexpr int vid = 0x258A;
inline constexpr std::array<int, 3> pids = {0x00C1, 0x0173, 0x01AF};
// The feature report that takes colour frames, and the smallest size (in
// bytes, report id left out) at which an interface can take one.
inline constexpr int kFrameReportId = 10;
inline constexpr size_t kMinFeatureBytes = 64;
// Without a report descriptor: the range of MaxFeatureReportSize accepted.
inline constexpr size_t kMinMaxFeature = 65;
inline constexpr size_t kMaxMaxFeature = 381;

// The key map "rk98_map", loaded once.
const KeySlots& keys();

// The interface of this product that takes the colour frames, or null:
// one whose descriptor gives feature report 10 at least 64 bytes, or, for
// an interface that shows no descriptor, one whose largest feature report
// lies in 65..381 bytes. Opens nothing.
platform::HidDeviceRef iface(int pid);
bool isPresent(int pid);

}  // namespace RK98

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
