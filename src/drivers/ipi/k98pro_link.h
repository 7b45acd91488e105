#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/reply_queue.h"
#include "drivers/ipi/k98pro_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The link of the five IPI-chip keyboards (K98 Pro, Aurora 65, HERO 68 HE,
// HERO 84 HE, Aurora 75 PRO+). Every frame becomes one 08 01 colour message
// in 64-byte output reports: a colour table whose depth shrinks until it
// fits (all but the Aurora 65), or the Aurora 65's block-aligned colour
// groups. The boards that speak the IPI query protocol (all but the K98 Pro)
// are checked on every connection first: the output report id from the
// descriptor, then model id, firmware, capability and light state; a board
// that rules colour frames out is left alone for 30 s.
//
// Nothing takes the keyboard out of its own effect and nothing gives it
// back: release() and the quit (after the last frame) only close the
// interface, and the firmware goes back to its own lighting once frames stop.
//
// Every call comes from the board's player thread, each frame under the link
// core's fence; the thread also runs the interface's callbacks (the probe's
// replies, a removal). connected() may be read from any thread.
class K98ProLink final : public FrameLink {
  public:
    enum class State { closed, open };

    static constexpr double kOpenGap = 1.0;
    static constexpr double kRefuseGap = 30.0;
    static constexpr double kSameGap = 0.3;
    static constexpr double kReplyWindow = 0.5;
    static constexpr double kReplySlice = 0.005;
    static constexpr size_t kMaxReplies = 8;
    static constexpr size_t kMinInput = 64;
    static constexpr size_t kMaxInput = 256;

    K98ProLink(const KeySlots& keys, std::string tag = "k98pro", bool ipi = false,
               bool hero = false, bool a75 = false, bool hero84 = false,
               std::shared_ptr<LinkTime> time = LinkTime::system());
    ~K98ProLink() override;
    K98ProLink(const K98ProLink&) = delete;
    K98ProLink& operator=(const K98ProLink&) = delete;

    bool connected() const override { return core_.connected(); }
    // True when the frame was written or skipped as unchanged; false when the
    // interface is not open, a write failed or the frame could not be packed.
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.03; }

    const std::string& tag() const { return tag_; }
    const std::vector<int>& ids() const { return ids_; }
    bool ipi() const { return ipi_; }
    bool hero() const { return hero_; }
    bool a75() const { return a75_; }
    bool h84() const { return h84_; }
    uint8_t rid() const { return rid_; }
    State state() const { return state_; }

  private:
    bool setUp(platform::HidHandle& h);
    bool sendFrame(const Frame& frame);
    platform::HidDeviceRef findIface() const;
    std::optional<std::string> probe(platform::HidHandle& h);
    std::optional<K98Pro::Reply> query(platform::HidHandle& h, uint8_t param,
                                       std::span<const uint8_t> data);
    void refuse(const std::string& why);
    void log(const std::string& text) const { core_.log(text); }
    // The deepest quantisation step of the colour table.
    int deepest() const { return hero_ || a75_ ? 7 : 3; }
    bool aligned() const { return ipi_ && !hero_ && !a75_; }

    const std::string tag_;
    const std::vector<int> ids_;
    const bool ipi_;
    const bool hero_;
    const bool a75_;
    const bool h84_;
    const std::shared_ptr<LinkTime> time_;

    // Player thread under the core's fence.
    State state_ = State::closed;
    double lastSent_ = LinkTime::past;
    std::vector<uint8_t> prev_;
    uint8_t rid_ = K98Pro::reportID;
    // Replies are kept only while the probe asks.
    bool probing_ = false;
    ReplyQueue replies_{kMaxReplies};
    size_t inLen_ = kMinInput;
    std::string refusedWhy_;
    std::vector<uint8_t> payload_;  // reused for every frame
    std::vector<K98Pro::LedRecord> records_;

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
