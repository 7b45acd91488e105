#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/aw510k/aw510k_proto.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace AW510K {

// The lighting interface (FF00 / 1) with 64-byte output and feature reports.
platform::HidDeviceRef iface();

}  // namespace AW510K

// The AW510K's link, on the board's player thread: only the keys whose
// colour changed travel; once the picture stands still after partial
// updates, the whole keyboard is sent once more.
//
// Opening and the quit are the link core's: send() and release() run on the
// player thread under the core's fence, and the quit closes the keyboard
// after the last frame (it keeps that frame: nothing is given back).
class AW510KLink final : public FrameLink {
  public:
    explicit AW510KLink(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~AW510KLink() override;
    AW510KLink(const AW510KLink&) = delete;
    AW510KLink& operator=(const AW510KLink&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.025; }

    // The whitelist gate in front of every write: the write's result
    // (notPermitted for a refused packet, which is never written).
    platform::HidResult tx(bool feat, const AW510K::Packet& pkt);
    const AW510K::St& st() const { return st_; }

  private:
    // A keyboard just opened: every key travels in the next update.
    bool opened();
    bool sendFrame(const Frame& frame);
    void drop(const std::string& reason);
    void log(const std::string& text) const;

    const std::string tag_ = "alienware-aw510k";
    const std::shared_ptr<LinkTime> time_;

    // Everything below: the player thread under the core's fence.
    platform::HidDeviceRef found_;  // the interface the last open looked at
    AW510K::St st_;
    std::optional<std::vector<uint8_t>> shown_;
    double lastFull_ = LinkTime::past;
    double lastChange_;
    bool diffSinceFull_ = false;
    int statKeys_ = 0;  // keys written in the statistics window
    FrameRateLines stats_;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
