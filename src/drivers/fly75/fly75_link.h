#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_map.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/fly75/fly75_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace Fly75 {

// The model's lighting interface (FF00 / 1).
platform::HidDeviceRef iface(const Model& m);
inline bool isPresent(const Model& m) {
    return iface(m) != nullptr;
}

}  // namespace Fly75

// The Fly75 link: every frame under the link core's fence on the player
// thread; the quit closes the keyboard after the last frame (nothing stored
// is changed, so nothing is handed back).
class Fly75Link final : public FrameLink {
  public:
    using Bytes = std::vector<uint8_t>;

    Fly75Link(Fly75::Model model, KeySlots keys, ExtraLeds extra,
              std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Fly75Link() override;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.04; }

    bool offForGood() const { return gen1_; }
    const std::vector<int>& order() const { return order_; }
    int pages() const { return pages_; }
    uint8_t sequence() const { return pid_; }
    // The sequence number that follows `p`: 1 to 254, never 0 or 255.
    static uint8_t next(uint8_t p) { return p >= 254 ? 1 : uint8_t(p + 1); }

  private:
    // Reads the keyboard's information and LED layout once it is open.
    bool setUp();
    bool sendFrame(const Frame& frame);
    bool out(const Bytes& bytes);
    Bytes req(const Bytes& body, double wait);
    void log(const std::string& m) const { core_.log(m); }

    const Fly75::Model m_;
    const KeySlots keys_;
    const ExtraLeds extra_;
    const std::shared_ptr<LinkTime> time_;
    // Player thread under the core's fence; the reply is written by the input
    // callback on this thread's run loop.
    Bytes reply_;
    uint8_t pid_ = 1;
    bool v2_ = false;
    int rows_ = 6;
    int usedCols_ = 17;
    Bytes masks_;
    std::vector<int> order_;
    int pages_ = 0;
    bool gen1_ = false;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
