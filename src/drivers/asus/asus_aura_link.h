#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/raw_leds.h"
#include "boards/key_slot.h"
#include "drivers/asus/asus_aura_proto.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// Finding the ROG keyboards and the Omni receiver, asking the receiver what
// is paired to it, and the board's LED slots with its calibration.
namespace AuraKb {

// The lighting interface of a wired board (vendor page 0xFF00, usage 1,
// output reports of at least 64 bytes).
platform::HidDeviceRef iface(int pid);
// An interface of the Omni receiver on this usage page.
platform::HidDeviceRef omniIface(uint32_t page);
// Asks the receiver which keyboard is paired to it (0x01 0xA0, reply A0 ..
// with the product id in bytes 4 and 5); absent without an answer within
// 0.4 s. The interface is served on a thread of its own while it waits, so
// nothing else of the caller's run loop runs meanwhile.
std::optional<int> omniQueryPid(const platform::HidDeviceRef& receiver, LinkTime& time);
// What is behind the Omni receiver: a ROG AZOTH, something else (or no
// receiver, or no answer), or not known yet because another thread's query
// talks to the receiver just now (it is never waited for).
enum class OmniAnswer { azoth, other, busy };
// Asks the receiver what is behind it; the answer per receiver is kept for
// the process, an unanswered receiver is not asked again for 5 s unless
// `fresh`. May ask the receiver and wait for it: the link's thread or the
// presence test's worker.
OmniAnswer omniAsk(bool fresh, LinkTime& time);
// Whether an Omni receiver with a ROG AZOTH behind it is plugged in, as
// omniAsk() answers it (busy: no).
bool omniIsAzoth(bool fresh, LinkTime& time);
// The same for the presence test, which runs on the main thread: answers
// from the stored answer only. Without one it answers false and has the
// receiver asked on a worker (not within 5 s of an unanswered query, once
// at a time); the answer then posts PresenceNews.
bool omniKnownAzoth(std::shared_ptr<LinkTime> time);
// Tests: where omniKnownAzoth() has its query run (none: its own worker).
using OmniExecutor = std::function<void(std::function<void()>)>;
void setOmniExecutorForTesting(OmniExecutor executor);
// Tests: wait until the queries asked of the worker so far have run.
void waitForOmniQueries();
void resetOmniForTesting();

// The board's LED slots: its key slots, the same after its calibration, the
// calibrated LEDs and `more`, within 0..maxLeds-1, ascending, once each.
std::vector<int> used(const std::string& boardId, const KeySlots& keys,
                      const std::vector<int>& more, int maxLeds);

}  // namespace AuraKb

// The link of one ROG board: direct-colour reports, no reply awaited, no
// take-over and nothing given back (the keyboard keeps the last frame); the
// quit closes the interface after the last frame. Called on the board's
// player thread, each frame under the link core's fence; `rawAll` is set by
// the calibration window from the main thread.
class AuraKbLink final : public FrameLink, public RawLedLink {
  public:
    AuraKbLink(int pid, std::string tag, std::vector<int> lights, bool omni, int maxLeds,
               int scanRows, std::shared_ptr<LinkTime> time = LinkTime::system());
    ~AuraKbLink() override;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return omni_ ? 1.0 / 30 : 0.03; }

    std::atomic<bool> rawAll{false};
    void addressRawLeds() override { rawAll.store(true, std::memory_order_release); }

    const std::string& tag() const { return tag_; }
    int pid() const { return pid_; }
    bool omni() const { return omni_; }
    const std::vector<int>& lights() const { return lights_; }
    const std::vector<int>& scan() const { return scan_; }

  private:
    bool mayOpen();
    bool setUp();
    bool sendFrame(const Frame& frame);
    const std::vector<int>& slotList() const;
    void log(const std::string& text) const { core_.log(text); }

    const int pid_;
    const std::string tag_;
    const std::vector<int> lights_;
    const bool omni_;
    std::vector<int> scan_;
    const std::shared_ptr<LinkTime> time_;

    // Player thread under the core's fence.
    std::vector<uint8_t> prev_;
    double lastSent_ = LinkTime::past;
    bool loggedNotAzoth_ = false;
    static constexpr double keepAlive = 0.3;
    FrameRateLines rate_;

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
