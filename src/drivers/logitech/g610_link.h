#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/logitech/hidpp_proto.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The link of the G610 (white backlight, dimmable key by key). Each frame is
// turned into white levels; only keys whose level changed are written, as
// key-group reports of 14 keys to the 0x0604 interface, and an apply report
// to the 0x0602 interface shows them. Every key is written again at least
// once a second. On release, stop and quit every key goes back to full
// white, the keyboard's plain backlight.
//
// Opening, the quit and its hand-back are the link core's: send() and
// release() run on the board's player thread, each write under the core's
// fence, and the quit writes full white once the last is done, so no frame
// follows it and it waits on no lock a frame holds. The core keeps the
// 0x0604 interface; the 0x0602 one, when it is another, opens and closes
// with it.
class G610Link final : public FrameLink {
  public:
    enum class State {
        closed,  // no interface open; each send tries again after a second
        open,    // frames go out
        quit,    // the quit began: nothing is written any more
    };

    explicit G610Link(int pid, platform::Clock& clock = platform::Clock::system());
    ~G610Link() override;
    G610Link(const G610Link&) = delete;
    G610Link& operator=(const G610Link&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return G610Proto::frameInterval; }

    int pid() const { return pid_; }
    State state() const;

    // The one way a report reaches the keyboard: a key-group report to the
    // 0x0604 interface or an apply report to the 0x0602 one, after the
    // family's whitelist. False when refused (logged) or not written.
    [[nodiscard]] bool writeReport(std::span<const uint8_t> report);

    // What the quit does, at once: every key back to full white, the
    // interfaces closed, and no frame written after it.
    void quit() { core_.quitNow(); }

  private:
    using Entries = std::vector<G610Codec::Entry>;

    bool setUp(platform::HidHandle& big);
    bool sendFrame(const Frame& frame);
    bool write(const Entries& keys, const Entries& media);
    bool group(uint8_t g, const Entries& entries);
    void handBack();

    const int pid_;
    // Player thread under the core's fence, or the quit once it is idle.
    platform::HidHandleRef small_;  // the 0x0602 interface when it is not the core's
    bool loggedSmall_ = false;
    double lastFull_;
    std::vector<uint8_t> prev_;    // levels last written: main keys, then media keys
    std::vector<uint8_t> levels_;  // this frame's, reused
    Entries keyEntries_, mediaEntries_;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

namespace G610 {

// The vendor interface of this product with this usage (on page 0xFF43),
// or none. Opens nothing.
platform::HidDeviceRef iface(int pid, uint32_t usage);
// The key-group interface of this product is plugged in.
bool isPresent(int pid);

}  // namespace G610

}  // namespace ovik
