#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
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
#include "drivers/keychron/keychron_backup_proto.h"
#include "drivers/keychron/keychron_frame_proto.h"
#include "drivers/keychron/keychron_pace_link.h"
#include "drivers/keychron/keychron_proto.h"
#include "drivers/keychron/keychron_shown_link.h"
#include "drivers/keychron/keychron_stats_link.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace Keychron {

// The model's lighting interface (unopened), or null.
platform::HidDeviceRef iface(const KeychronModel& m);
// Whether the model's keyboard counts as connected; a model that yields to
// another is absent while that one is present.
bool isPresent(const KeychronModel& m);

}  // namespace Keychron

// The link of the Keychron keyboards: VIA raw HID with the maker's per-key
// extension (0xA8), over the cable or the 2.4 GHz receiver.
//
// The first frame takes the keyboard over: handshake, LED count, the
// firmware's LED numbering, and a backup of what the link will overwrite
// (per-key type, effect, brightness, every per-key colour, and in black
// mode the region table and both effect lists). Frames then become per-key
// colour packets, sent only where they changed. release() (also on stop, at
// quit and when a receiver gives way to the cable) writes the backup back.
//
// The backup is taken once and kept until a hand-back has written it back:
// a frame that fails drops the interface, and the take-over that follows
// must not mistake the colours this link wrote for the keyboard's own.
// What the hand-back would write is also kept in the settings store
// ("<tag>.pendingBack", OwedReports) from the take-over's first change until
// a hand-back wrote all of it, so that one cut short (the quit gave up on a
// keyboard that stopped answering) is finished at the next start: by the
// launch, or by the next take-over before it reads anything.
//
// The link runs on the link core: send() and release() run on the player
// thread, each under the core's fence, and the quit's hand-back follows the
// last of them on a thread of its own. The interface's replies are
// delivered to the run loop of whichever thread is waiting for them (the
// handle moves there) and collected under a lock of their own.
class KeychronLink final : public FrameLink {
  public:
    static constexpr double openGap = 1.0;
    static constexpr double refuseGap = 10.0;
    static constexpr double rxRefuseGap = 2.0;
    static constexpr double bigWait = 0.3;
    static constexpr double smallWait = 0.15;
    static constexpr size_t maxReplies = 32;
    // Between the reports of a hand-back an earlier run left owed.
    static constexpr double owedGap = 0.02;

    explicit KeychronLink(KeychronModel model, std::shared_ptr<LinkTime> time = LinkTime::system());
    ~KeychronLink() override;
    KeychronLink(const KeychronLink&) = delete;
    KeychronLink& operator=(const KeychronLink&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 1.0 / 30; }

    // The quit's hand-back at once (the quit runs it after the last write):
    // hand the keyboard back and take no frame after it.
    void quit() { core_.quitNow(); }

    // For tests and diagnostics (player thread, or after the link is idle).
    bool on() const { return core_.takenOver(); }
    bool black() const { return black_; }
    bool perKeyV() const { return perKeyV_; }
    int leds() const { return leds_; }
    int miss() const { return counts_.miss; }
    int nak() const { return counts_.nak; }
    int frames() const { return counts_.frames; }
    bool hasBackup() const { return backup_.held(); }
    const std::map<int, int>& remap() const { return ledMap_.remap; }
    const std::map<int, int>& byCodeMap() const { return ledMap_.byCode; }
    const KeychronModel& model() const { return m_; }

  private:
    using Bytes = std::vector<uint8_t>;
    using Colour = Keychron::Colour;

    bool receiver() const { return m_.yieldTo.has_value(); }
    void log(const std::string& text) const { core_.log(text); }
    platform::HidHandle* dev() const { return core_.dev(); }
    bool write(std::span<const uint8_t> cmd);
    std::optional<Bytes> query(std::span<const uint8_t> cmd, double timeout);
    std::optional<Bytes> query(std::initializer_list<uint8_t> cmd, double timeout) {
        const Bytes c(cmd);
        return query(c, timeout);
    }
    std::optional<Bytes> waitAck(std::span<const uint8_t> packet, double timeout);

    bool opened(platform::HidHandle& dev);
    bool cablePlugged() const;
    bool start();
    void readLedTable();
    void mapByCode(const std::vector<std::vector<int>>& table);
    bool setupBlack();
    bool writeList(int region, const Bytes& list);
    // A frame's writes (`frame`) leave out their rest once the quit began;
    // the hand-back's go out whole.
    bool writeRegions(const Bytes& table, bool frame = false);
    bool push(const std::function<Colour(int)>& colour, bool frame = false);
    bool sendFrame(const Frame& frame);
    void releaseNow();
    void handBack();
    // Stores what the hand-back owes now; called only when that changes.
    void keepDebt();
    // Writes back what a hand-back of an earlier run left owed, before the
    // take-over reads the keyboard; false when it could not.
    bool payDebt();

    const KeychronModel m_;
    const std::shared_ptr<LinkTime> time_;
    // What a hand-back cut short still owes, kept on disk.
    const OwedHandBack debt_{Keychron::owedKey(m_.tag)};

    // Player thread under the core's fence, or the quit once it is idle;
    // inLen_ is also read by the input callback on the same thread's loop.
    int outLen_ = 32;
    size_t inLen_ = 64;
    bool logged_ = false;
    int leds_ = 0;
    bool black_ = false;
    bool perKeyV_ = false;
    KeychronPace pace_;
    KeychronBackup backup_;
    KeychronLedMap ledMap_;
    KeychronShown shown_;
    KeychronCounts counts_;
    KeychronStats stats_;

    // Collected under a lock of its own.
    ReplyQueue replies_{maxReplies};

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
