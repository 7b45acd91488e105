#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_hand_back.h"
#include "drivers/common/owed_reports.h"
#include "drivers/common/reply_queue.h"
#include "drivers/mad60q/mad60q_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace Mad60Q {
platform::HidDeviceRef iface(int pid = Mad60Q::pid);
bool isPresent(int pid);

// The settings the link reads at every frame: the Quattro's LED blending
// (on unless switched off on its page), and two switches for trials: a
// linear low end instead of the table, and every frame sent whole.
bool blendOn();
// The hand-back as it goes out: sync off (0x1E) in its two packets, output
// report 6.
std::vector<OwedReport> handBackReports();
// Whether a report kept from a hand-back cut short may be written back:
// one of those two packets, exactly.
[[nodiscard]] bool owedReport(const OwedReport& report);
// Where a model's debt of a hand-back cut short is kept.
inline std::string owedKey(const std::string& tag) {
    return tag + ".pendingBack";
}
void setBlendOn(bool on);
bool linear();
bool fullFrames();
}  // namespace Mad60Q

// The link of the MAD60Q family: reads the keyboard's device information
// and LED position table, builds the LED map from the model's blend table
// and streams blended LED frames with command 0x1D, each packet answered,
// unchanged packets skipped. Streaming takes the lighting over; the
// hand-back (release, stop, quit) turns sync off (0x1E).
//
// Opening, the quit and its hand-back are the link core's: send() and
// release() run on the board's player thread, each write under the core's
// fence, so the quit's hand-back follows the frame on its way and no frame
// follows it.
//
// The hand-back is also kept in the settings store ("<tag>.pendingBack",
// OwedReports) from the first frame after an open until a hand-back wrote
// it, so that one cut short (a keyboard that stopped answering at quit) is
// finished at the next start: by the launch, or by the next open before it
// reads anything.
class Mad60QLink final : public FrameLink {
  public:
    explicit Mad60QLink(Fgg2Model model = Fgg2Model::quattro(),
                        std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Mad60QLink() override;
    Mad60QLink(const Mad60QLink&) = delete;
    Mad60QLink& operator=(const Mad60QLink&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.01; }
    // The quit's hand-back at once (the quit runs it after the last write).
    void quit() { core_.quitNow(); }

    int leds() const { return leds_; }
    bool started() const { return started_; }
    // Of the statistics window that runs now.
    int skipped() const { return stats_.tally().skipped; }
    int lost() const { return stats_.tally().lost; }
    int naks() const { return stats_.tally().naks; }
    int retries() const { return stats_.tally().retries; }

  private:
    using Bytes = std::vector<uint8_t>;
    void log(const std::string& text) const { core_.log(text); }
    bool sendFrame(const Frame& frame);
    std::optional<Bytes> q(uint8_t cmd, int par, int len, std::span<const uint8_t> data,
                           double wait);
    std::optional<Bytes> rd(uint8_t cmd, int n);
    bool setUp(platform::HidHandle& dev);
    bool openFail(const std::string& text);
    void handBack(platform::HidHandle& dev);
    // Writes back what a hand-back left owed, before the open reads;
    // false when it could not.
    bool payDebt();

    const Fgg2Model m_;
    const std::shared_ptr<LinkTime> time_;
    // What a hand-back cut short still owes, kept on disk.
    const OwedHandBack debt_{Mad60Q::owedKey(m_.tag)};
    // Player thread under the core's fence, or the quit once it is idle.
    double lastSent_ = LinkTime::past;
    double frameAt_ = LinkTime::past;
    double lastFull_ = LinkTime::past;
    double callAt_ = LinkTime::past;
    bool started_ = false;
    // Frames went out since the debt was kept, and no hand-back wrote it.
    bool owes_ = false;
    int leds_ = 0;
    std::vector<Mad60QLed> ledMap_;
    std::optional<Bytes> prev_;
    Bytes acked_;
    std::vector<bool> ackOK_;
    static constexpr size_t kReplyMax = 128;  // bytes of each report kept
    ReplyQueue replies_{32};
    // The statistics of 10 s, from the link's start on (an open starts no
    // window): the frames written, their packets and the answers'
    // round trips (seconds).
    struct Tally {
        int retries = 0, lost = 0, naks = 0, misses = 0, acks = 0, packets = 0, skipped = 0;
        double gapMax = 0, rttSum = 0, rttMax = 0;
    };
    TalliedWindows<Tally> stats_;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
