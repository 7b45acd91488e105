#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/logitech/hidpp_codec.h"
#include "platform/clock.h"
#include "drivers/common/quit_hand_back.h"
#include "platform/hid/hid_service.h"
#include "platform/will_terminate.h"

namespace ovik {

// The link of the G610 (white backlight, dimmable key by key). Each frame is
// turned into white levels; only keys whose level changed are written, as
// key-group reports of 14 keys to the 0x0604 interface, and an apply report
// to the 0x0602 interface shows them. Every key is written again at least
// once a second. On release, stop and quit every key goes back to full
// white, the keyboard's plain backlight.
//
// Runs on the board's player thread, each send and release under a pass of
// the link's fence; the quit hand-back closes the fence and runs once no
// pass is out, so no frame follows it and it waits on no lock a frame holds.
class G610Link final : public FrameLink {
  public:
    enum class State {
        closed,  // no interface open; each send tries again after a second
        open,    // frames go out
        quit,    // handed back at quit: nothing is written any more
    };

    explicit G610Link(int pid, platform::Clock& clock = platform::Clock::system());
    ~G610Link() override;
    G610Link(const G610Link&) = delete;
    G610Link& operator=(const G610Link&) = delete;

    bool connected() const override { return connected_.load(std::memory_order_acquire); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return G610Proto::frameInterval; }

    int pid() const { return pid_; }
    State state() const;

    // The one way a report reaches the keyboard: a key-group report to the
    // 0x0604 interface or an apply report to the 0x0602 one, after the
    // family's whitelist. False when refused (logged) or not written.
    [[nodiscard]] bool writeReport(std::span<const uint8_t> report);

    // What the quit observer does: every key back to full white, the
    // interfaces closed, and no frame written after it.
    void quit();

  private:
    using Entries = std::vector<G610Codec::Entry>;

    bool ensureOpen();
    bool sendFrame(const Frame& frame);
    bool write(const Entries& keys, const Entries& media);
    bool group(uint8_t g, const Entries& entries);
    void releaseLocked();
    void drop();
    void setState(State s);

    const int pid_;
    platform::Clock& clock_;
    const std::shared_ptr<WriteFence> fence_ = std::make_shared<WriteFence>();
    // Read by any thread; written like the fields below.
    std::atomic<State> state_{State::closed};
    // Player thread under a pass of the fence, or the quit once no pass is out.
    platform::HidHandleRef big_;
    platform::HidHandleRef small_;
    std::atomic<bool> connected_{false};
    double lastTry_;
    bool loggedFail_ = false;
    double lastFull_;
    std::vector<uint8_t> prev_;    // levels last written: main keys, then media keys
    std::vector<uint8_t> levels_;  // this frame's, reused
    Entries keyEntries_, mediaEntries_;
    QuitHandBack::Token quitHook_;
};

}  // namespace ovik
