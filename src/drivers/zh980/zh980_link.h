#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/zh980/zh980_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace Zh980Sonix {

// A KT68-id Sonix interface whose product name, whitespace removed, is
// "ZUOHE980".
bool matches(const platform::HidDeviceRef& device);
platform::HidDeviceRef iface();

}  // namespace Zh980Sonix

// The link: every frame under the link core's fence on the board's player
// thread; the quit closes the keyboard after the last frame (nothing is
// handed back).
class Zh980SonixLink final : public FrameLink {
  public:
    explicit Zh980SonixLink(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Zh980SonixLink() override;
    Zh980SonixLink(const Zh980SonixLink&) = delete;
    Zh980SonixLink& operator=(const Zh980SonixLink&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.067; }

  private:
    bool sendFrame(const Frame& frame);
    // Logs the statistics and closes the keyboard.
    void stop();
    bool put(std::span<const uint8_t> bytes);
    std::optional<std::vector<uint8_t>> ack();
    struct Tally {
        int bad = 0, notReady = 0;
    };
    // Words the line of a window that counted a frame.
    void stats(const std::string& label, const TalliedWindows<Tally>::Ended& ended);
    void log(const std::string& text) const { core_.log(text); }

    const std::shared_ptr<LinkTime> time_;
    // Player thread under the core's fence.
    double lastFrame_ = LinkTime::past;
    std::vector<uint8_t> previous_;
    // The statistics: a window of 5 s, and what is left of one at the stop.
    static constexpr double kStatWindow = 5.0;
    TalliedWindows<Tally> stats_;
    int raw_ = 0;  // the first exchanges log their answers
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
