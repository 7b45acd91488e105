#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boards/board.h"
#include "boards/frame_link.h"
#include "boards/key_map.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The Fly75 family: wired keyboards whose controller takes sequence-numbered
// 64-byte requests on a vendor interface (0xFF00 / 1). Only the second
// lighting generation has a real-time colour write that leaves the stored
// settings alone, so first-generation keyboards are refused.
struct Fly75 {
    static constexpr int cols = 17;
    struct Model {
        int vid, pid;
        std::string id, title, map;
    };
    static const std::vector<Model>& models();
    static platform::HidDeviceRef iface(const Model& m);
    static bool isPresent(const Model& m) { return iface(m) != nullptr; }
    static int64_t ledCount(const std::string& map);
};

// The link: every frame under the link core's fence on the board's player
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

namespace catalog {
// One board per Fly75 model, in table order, built once.
const std::vector<std::shared_ptr<const Board>>& fly75();
}  // namespace catalog

}  // namespace ovik
