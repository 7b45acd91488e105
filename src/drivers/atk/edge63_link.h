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
#include "drivers/atk/atk_catalog.h"
#include "drivers/atk/atk_proto.h"
#include "drivers/atk/atk_table.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_reports.h"
#include "drivers/common/reply_queue.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The link of the ATK keyboards that take colour through their raw HID
// interface (Edge 63HE, RS7 V2, FUZZY 60 V2, ATK x QK Hex80).
//
// On first use it opens the interface, reads the firmware version and, on
// firmware below 200, reads the keyboard's own lighting mode and switches it
// to host colour. Each frame then goes out row by row in colour packets; no
// packet is answered, and every frame is sent whole. Release writes the mode
// it read back and closes the interface; so does the end of the program,
// which opens the interface again for the mode alone when a failed frame
// closed it since the switch.
//
// The mode restore is kept as owed ("<tag>.pendingBack") from the switch to
// host colour until it was written: a hand-back cut short is finished at the
// next start (owedLaunch) or by the next take-over, before it reads the mode.
//
// Opening, the quit and its hand-back are the link core's. send() and
// release() come from the board's player thread, which also runs the
// interface's callbacks on its run loop, each write under the core's fence.
// The quit hand-back follows the frame in progress; after it the link writes
// nothing more. connected() may be read from any thread.
class Edge63Link final : public FrameLink {
  public:
    enum class State {
        closed,    // no interface
        open,      // interface open, keyboard still in its own mode
        switched,  // keyboard switched to host colour since the open
    };

    static constexpr double kOpenGap = 1.0;
    static constexpr double kReplyWindow = 0.3;
    static constexpr double kReplySlice = 0.005;
    static constexpr size_t kMaxReplies = 8;
    static constexpr int kDefaultOutLen = 65;
    static constexpr size_t kDefaultInLen = 64;

    // `pid` none: the model's primary product id.
    explicit Edge63Link(AtkModel model = Atk::edge63(), std::optional<int> pid = std::nullopt,
                        bool builtinExtra = true,
                        std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Edge63Link() override;
    Edge63Link(const Edge63Link&) = delete;
    Edge63Link& operator=(const Edge63Link&) = delete;

    bool connected() const override { return core_.connected(); }
    // True when every colour packet of the frame was written.
    bool send(const Frame& frame) override;
    // Writes the saved mode back (when the keyboard was switched) and closes.
    void release() override;

    const AtkModel& model() const { return m_; }
    int pid() const { return pid_; }
    bool builtinExtra() const { return builtinExtra_; }
    // Player thread, or while the link is idle.
    State state() const { return state_; }
    int version() const { return version_; }
    int perPacket() const { return perPacket_; }
    int outLen() const { return outLen_; }

    // What this family's hand-back may write: the mode restore of one
    // keyboard mode as a whole report, never the switch to host colour.
    static bool owedAllowed(const OwedReport& r);
    // Whether a stored debt is that one restore at the report length of the
    // interface it is about to go to, as setUp() takes it.
    static bool owedOnIface(const std::vector<OwedReport>& reports,
                            const platform::HidDeviceInfo& iface);
    // How the start finds a keyboard of the model and pays its debt.
    static OwedReports::Launch owedLaunch(const AtkModel& model);

  private:
    bool setUp(platform::HidHandle& dev);
    bool sendFrame(const Frame& frame);
    std::optional<std::vector<uint8_t>> query(std::span<const uint8_t> packet,
                                              std::span<const uint8_t> head);
    [[nodiscard]] bool write(std::span<const uint8_t> packet);
    // Writes the saved mode back when the keyboard was switched.
    void handBack();
    // Writes what a hand-back cut short left owed (at each open); false when
    // it is not written yet (the launch is at it, or the write failed).
    bool payOwed();
    void log(const std::string& text) const { core_.log(text); }

    const AtkModel m_;
    const int pid_;
    const bool builtinExtra_;
    const std::shared_ptr<LinkTime> time_;

    // Player thread under the core's fence, or the quit once it is idle.
    State state_ = State::closed;
    int outLen_ = kDefaultOutLen;
    size_t inLen_ = kDefaultInLen;
    int perPacket_ = AtkTable::capOld;
    int version_ = -1;  // -1: not read yet; 0: no usable answer
    bool logged_ = false;
    bool warned_ = false;
    std::optional<AtkCodec::Mode> savedMode_;
    // Switched to host colour by this run, and no hand-back wrote the mode
    // back since.
    bool owes_ = false;
    ReplyQueue replies_{kMaxReplies};
    std::vector<uint8_t> leds_;    // reused for every frame
    std::vector<uint8_t> packet_;  // reused for every packet
    std::vector<uint8_t> report_;  // reused for every report
    const OwedHandBack owed_{m_.tag + ".pendingBack"};

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik

namespace ovik::Atk {

// The raw HID interface of a product id, or none. Opens nothing.
platform::HidDeviceRef iface(int pid);
bool isPresent(int pid);

}  // namespace ovik::Atk
