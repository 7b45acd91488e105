#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_time.h"
#include "drivers/common/link_core.h"
#include "drivers/common/owed_hand_back.h"
#include "drivers/royuan/royuan_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace RoyuanMono {

// The first interface of ids() present, by primary usage, else by a
// usage it serves.
platform::HidDeviceRef iface();
inline bool isPresent() { return iface() != nullptr; }
// The ids of the interface present when first asked, or 3151:4010.
std::pair<int, int> found();

}  // namespace RoyuanMono

// The link of a Royuan single-colour board. Opening, the quit and its
// hand-back are the link core's: send() and release() run on the board's
// player thread, each under the core's fence, and the quit writes the
// setting back once the last colour is out.
//
// The restore is also kept in the settings store ("royuan.pendingBack",
// OwedReports) from the switch to direct colour until it was written, so
// that a hand-back cut short (a keyboard that stopped answering at quit) is
// finished at the next start: by the launch, or by the next open before it
// reads the setting.
class RoyuanMonoLink final : public FrameLink {
  public:
    using Bytes = RoyuanMono::Bytes;
    using Finder = std::function<platform::HidDeviceRef()>;

    RoyuanMonoLink(Finder find, std::string tag,
                   std::shared_ptr<LinkTime> time = LinkTime::system());
    ~RoyuanMonoLink() override;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;

    const std::optional<Bytes>& orig() const { return orig_; }

  private:
    // Reads the keyboard's setting and switches it to direct colour.
    bool setUp();
    platform::HidResult write(const Bytes& body);
    // Writes the keyboard's own setting back, when it was read.
    void writeBack(platform::HidHandle& dev, bool note = false);
    // Writes back what a hand-back left owed, before the setting is read;
    // false when it could not.
    bool payDebt();
    void log(const std::string& m) const;

    const Finder find_;
    const std::string tag_;
    const std::shared_ptr<LinkTime> time_;
    // What a hand-back cut short still owes, kept on disk.
    const OwedHandBack debt_{RoyuanMono::kOwedKey};
    // Player thread under the core's fence, or the quit once it is idle.
    std::optional<Bytes> orig_;
    double lastSent_ = LinkTime::past;
    std::optional<Bytes> prev_;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
