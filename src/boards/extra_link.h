#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "boards/frame_link.h"

namespace ovik {

// Wraps a device link and, before each frame goes on, copies the colour of a
// source slot onto LEDs that no key drives (second LEDs of long keys, light
// strips beside keys). Everything else goes straight to the inner link.
class ExtraLink final : public FrameLink {
  public:
    // (LED index, source slot): the LED shows the colour of the source slot.
    using Pairs = std::vector<std::pair<int64_t, int64_t>>;

    ExtraLink(std::shared_ptr<FrameLink> inner, Pairs extra);

    // The wrapped link; the calibration window takes it out to drive raw LEDs.
    const std::shared_ptr<FrameLink> inner;
    const Pairs extra;

    bool connected() const override;
    bool send(const Frame& frame) override;
    void release() override;
    // stopped() is deliberately not forwarded: the default calls our own
    // release(), so the inner link is released, never stopped.
    bool sendBars(const Bars& bars) override;
    double frameInterval() const override;
    bool selfPaced() const override;
    void hint(bool keysChanged) override;
    bool beforeRender(const std::function<bool()>& newPress) override;

  private:
    Frame out_;  // reused for the copy we send, so a frame costs no allocation
};

}  // namespace ovik
