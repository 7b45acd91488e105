#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_hand_back.h"
#include "drivers/common/owed_reports.h"
#include "drivers/smart875/smart875_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace Smart875Via {

// Seconds since 1970 until which the lights page shows the note; 0: none.
double noteUntil();
void setNoteUntil(double t);

// The VIA interface of the board with this product id (0xFF60 / 0x61).
platform::HidDeviceRef iface(int pid);

}  // namespace Smart875Via

// The link of one SMART875 board. Take-over reads the keyboard's own effect,
// brightness, speed and colour, then switches it to Solid in working memory;
// frames write hue/saturation and brightness when they change; release and
// quit write the saved lighting back. Nothing is ever stored in the keyboard.
// What the hand-back would write is kept in the settings store
// ("<tag>.pendingBack", OwedReports) from the switch to Solid until a
// hand-back wrote all of it, so that one cut short (a keyboard that stopped
// answering at quit) is finished at the next start: by the launch, or by the
// link's first take-over before it reads the lighting.
class Smart875ViaLink final : public FrameLink {
  public:
    struct Orig {
        uint8_t effect = 0, bright = 0, speed = 0, h = 0, s = 0;
        bool operator==(const Orig&) const = default;
    };

    Smart875ViaLink(int pid, const KeySlots& keys, std::string tag,
                    std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Smart875ViaLink() override;
    Smart875ViaLink(const Smart875ViaLink&) = delete;
    Smart875ViaLink& operator=(const Smart875ViaLink&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 1.0 / 18; }
    // Between the reports of a hand-back an earlier run left owed.
    static constexpr double kOwedGap = 0.02;

    // Writes the request after the whitelist; false when refused or failed.
    bool write(std::span<const uint8_t> request);
    // The quit's hand-back at once (the quit runs it after the last write):
    // the saved lighting on the open interface.
    void quitRestore() { core_.quitNow(); }

    const std::optional<Orig>& orig() const { return orig_; }
    bool solid() const { return solid_.load(std::memory_order_acquire); }

  private:
    bool setUp();
    bool sendFrame(const Frame& frame);
    void handBack(platform::HidHandle& dev);
    // The hand-back's three writes for `o`, as they go out.
    static std::vector<OwedReport> owedReports(const Orig& o);
    // Writes back what a hand-back of an earlier run left owed, before the
    // lighting is read; false when it could not.
    bool payDebt();
    std::optional<std::vector<uint8_t>> req(std::vector<uint8_t> request);
    void log(const std::string& text) const { core_.log(text); }

    const int pid_;
    std::vector<int64_t> slots_;
    const std::string tag_;
    const std::shared_ptr<LinkTime> time_;
    // What a hand-back cut short still owes, kept on disk.
    const OwedHandBack debt_{Smart875Via::owedKey(tag_)};

    // Player thread under the core's fence, or the quit once it is idle.
    std::vector<uint8_t> reply_;
    // Read by tests on another thread: kept whole under origMu_.
    mutable std::mutex origMu_;
    std::optional<Orig> orig_;
    std::atomic<bool> solid_{false};
    // Switched to Solid since the debt was kept, and no hand-back wrote it
    // (player thread under the core's fence, or the quit once it is idle).
    bool owes_ = false;
    std::optional<std::pair<uint8_t, uint8_t>> sentHS_;
    std::optional<uint8_t> sentV_;
    double lastSend_ = LinkTime::past;
    Smart875Via::Mixer mixer_;

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
