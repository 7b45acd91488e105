#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The Alienware AW510K (wired): 64-byte reports with no report id on one
// vendor interface (FF00 / 1), some as output and some as feature reports.
// Every update is five steps: init, ready, commit, a count of the keys that
// follow, then the keys four to a data packet, in sequence. Nothing is read
// back and nothing restored: the keyboard keeps the last frame.
namespace AW510K {

inline constexpr int vid = 0x04F2;
inline constexpr int pid = 0x1830;
inline constexpr size_t reportLen = 64;
inline constexpr size_t ledCount = 106;
inline constexpr const char* hint =
    "只支持插线；用前先退出 Alienware Command Center（AWCC）。停止后键盘停在最后一帧，拔插 USB "
    "回到原灯效";

using Packet = std::vector<uint8_t>;

// The LED code of each frame slot 0..105.
const std::array<uint8_t, ledCount>& leds();
// Block offsets in a data packet.
inline constexpr std::array<size_t, 4> blk = {4, 19, 34, 49};

// 64 bytes of zero with the given bytes set (positions 0..63).
Packet pk(const std::map<size_t, uint8_t>& bytes);
const Packet& initPkt();
const Packet& ready();
const Packet& commit();
Packet count(int n);

// The whitelist's view of an update in progress: the key count the last
// count packet announced, and the last data packet's sequence number.
struct St {
    int n = 0;
    int seq = 0;
    bool operator==(const St&) const = default;
};

platform::HidDeviceRef iface();
bool allowed(bool feat, std::span<const uint8_t> pkt, const St& st);

}  // namespace AW510K

// The AW510K's link, on the board's player thread: only the keys whose
// colour changed travel; once the picture stands still after partial
// updates, the whole keyboard is sent once more.
//
// Opening and the quit are the link core's: send() and release() run on the
// player thread under the core's fence, and the quit closes the keyboard
// after the last frame (it keeps that frame: nothing is given back).
class AW510KLink final : public FrameLink {
  public:
    explicit AW510KLink(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~AW510KLink() override;
    AW510KLink(const AW510KLink&) = delete;
    AW510KLink& operator=(const AW510KLink&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.025; }

    // The whitelist gate in front of every write: an I/O return code (not
    // permitted for a refused packet, which is never written).
    int32_t tx(bool feat, const AW510K::Packet& pkt);
    const AW510K::St& st() const { return st_; }

  private:
    // A keyboard just opened: every key travels in the next update.
    bool opened();
    bool sendFrame(const Frame& frame);
    void drop(const std::string& reason);
    void log(const std::string& text) const;

    const std::string tag_ = "alienware-aw510k";
    const std::shared_ptr<LinkTime> time_;

    // Everything below: the player thread under the core's fence.
    platform::HidDeviceRef found_;  // the interface the last open looked at
    AW510K::St st_;
    std::optional<std::vector<uint8_t>> shown_;
    double lastFull_ = LinkTime::past;
    double lastChange_;
    bool diffSinceFull_ = false;
    int statN_ = 0;
    int statKeys_ = 0;
    int statLines_ = 0;
    double statAt_;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
