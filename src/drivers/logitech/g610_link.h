#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/owed_reports.h"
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
// That full white is kept as owed ("g610.pendingBack", its key-group reports
// then its apply report, each sent to its own collection by report id) from
// the open until a hand-back wrote all of it: one cut short is finished at
// the next start (finishOwedAtLaunch) or by the link's first open. The key is
// both product ids': each keyboard's debt is its own (OwedHandBack::bind).
//
// Opening, the quit and its hand-back are the link core's: send() and
// release() run on the board's player thread, each write under the core's
// fence, and the quit writes full white once the last is done, so no frame
// follows it and it waits on no lock a frame holds; it opens the interfaces
// again for it when a failed frame closed them since. The core keeps the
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

    static constexpr const char* kOwedKey = "g610.pendingBack";
    // The hand-back as it goes out: every key and media key at full white in
    // key-group reports (to 0x0604), then the apply report (to 0x0602).
    static const std::vector<OwedReport>& owedReports();
    // What this family's hand-back may write: one of owedReports().
    static bool owedAllowed(const OwedReport& r);
    // The start's finishing: finds a G610 of either product id with both
    // collections, writes what is owed and closes what it opened.
    static void finishOwedAtLaunch();

  private:
    // The start's finishing of what keyboard `owner` owes ("" for a debt
    // that names none: the first G610 found takes it).
    static void finishOwedOf(const std::string& owner);
    using Entries = std::vector<G610Codec::Entry>;

    bool setUp(platform::HidHandle& big);
    bool sendFrame(const Frame& frame);
    bool write(const Entries& keys, const Entries& media);
    bool group(uint8_t g, const Entries& entries);
    void handBack();
    // Writes what a hand-back cut short left owed, at the link's first open;
    // false when it is not written yet (the launch is at it, or a write failed).
    bool payOwed();

    const int pid_;
    // Player thread under the core's fence, or the quit once it is idle.
    platform::HidHandleRef small_;  // the 0x0602 interface when it is not the core's
    bool loggedSmall_ = false;
    double lastFull_;
    std::vector<uint8_t> prev_;    // levels last written: main keys, then media keys
    std::vector<uint8_t> levels_;  // this frame's, reused
    Entries keyEntries_, mediaEntries_;
    const OwedHandBack owed_{kOwedKey};
    bool paidOwed_ = false;  // the last run's debt was looked at
    // Opened by this run to take its levels, and no hand-back wrote full
    // white since.
    bool owes_ = false;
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
