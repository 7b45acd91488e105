#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/unit_key_map.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The GTS68 and GTS68 PRO: external-control mode (0x6A in, 0x6B out) and
// LED colours as hue, saturation and value, 9 LEDs to a 0x5F packet, each
// request echoed by the keyboard.
namespace GTS68 {

inline constexpr int vid = 0x36F9;
struct Model {
    int pid;
    const char* id;
    const char* title;
};
inline constexpr std::array<Model, 2> models = {
    {{0xAB17, "gts68", "GTS68 · 测试"}, {0xAB18, "gts68pro", "GTS68 PRO · 测试"}}};
inline constexpr int leds = 140;
inline constexpr int perPacket = 9;
inline constexpr size_t len = 32;

using Packet = std::array<uint8_t, len>;

const UnitKeyMap::Loaded& map();
platform::HidDeviceRef iface(int pid);
bool allowed(std::span<const uint8_t> request);
std::array<uint8_t, 3> hsv(uint8_t r, uint8_t g, uint8_t b);
// The 16 colour packets of a frame, extra LEDs copied from their owners.
std::vector<Packet> packets(std::span<const uint8_t> frame);
Packet control(bool enter);

}  // namespace GTS68

// The link of one GTS68 board, on the link core: send() and release() write
// under its fence, so the quit's hand-back takes the keyboard out of
// external control after the last frame and no frame follows it.
class GTS68Link final : public FrameLink {
  public:
    static constexpr double minGap = 1.0 / 30;
    static constexpr double fullEvery = 3.0;

    GTS68Link(int pid, std::string tag, std::shared_ptr<LinkTime> time = LinkTime::system());
    ~GTS68Link() override;
    GTS68Link(const GTS68Link&) = delete;
    GTS68Link& operator=(const GTS68Link&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 1.0 / 30; }

    // true: echoed; false: no echo in time; none: refused, closed or failed.
    std::optional<bool> req(std::span<const uint8_t> request, double wait);
    // The quit's hand-back at once (the quit runs it after the last write).
    void quitRestore() { core_.quitNow(); }

    bool started() const { return started_; }
    int timeouts() const { return timeouts_; }

  private:
    bool setUp();
    bool sendFrame(const Frame& frame);
    void log(const std::string& text) const { core_.log(text); }

    const int pid_;
    const std::string tag_;
    const std::shared_ptr<LinkTime> time_;

    // Player thread under the core's fence, or the quit once it is idle.
    std::vector<uint8_t> reply_;
    bool started_ = false;
    std::vector<GTS68::Packet> prev_;
    double lastFull_ = LinkTime::past;
    int timeouts_ = 0;
    int statN_ = 0, statPk_ = 0;
    double statAt_ = 0, statMs_ = 0, statMax_ = 0;
    double lastSend_ = LinkTime::past;

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
