#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/aula/aa32_proto.h"
#include "drivers/aula/aula_link.h"
#include "drivers/common/frame_pacers.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The link of the keyboards built on the AULA lighting chip, by cable: one
// 64-byte AA 32 packet per 14 LEDs, each LED addressed by its number (key
// LED i is frame slot i). After each packet it waits briefly for the
// keyboard's answer; a keyboard that never answers is driven with 5 ms gaps
// instead. Most models get every changed frame whole; the F87 Pro V2 gets
// only the 14-LED groups that changed. Either way the whole frame goes out
// again 0.2 s after the last whole one. For the NOVA98 it adds the light
// strip (strip firmware only) and the brightness compensation.
//
// There is no take-over: release() writes nothing and only closes the
// interface, and the keyboard goes back to its own lighting by itself.
//
// Every call comes from the board's player thread, each write under the
// port's fence; the interface's callbacks are scheduled on that thread's run
// loop and run only while the link or the player turns it. At quit the port
// stops the writes and closes the interface.
class F87V2Link final : public FrameLink {
  public:
    struct Params {
        std::string tag;  // log prefix; "dk108" and "aula-nova98" switch model steps
        int vid = 0;
        int pid = 0;
        int packets = 8;  // key packets per frame (8: 112 LEDs, 9: 126)
        bool alwaysFull = true;
        double replyWait = 0.06;
        uint8_t amp = 0;
        std::function<platform::HidDeviceRef()> find;
    };

    explicit F87V2Link(Params params, std::shared_ptr<LinkTime> time = LinkTime::system());
    // The F87 Pro V2 preset: tag "f87v2", 38A6:pid, 8 packets, partial frames,
    // 20 ms reply wait.
    static Params f87v2(int pid);

    F87V2Link(const F87V2Link&) = delete;
    F87V2Link& operator=(const F87V2Link&) = delete;

    bool connected() const override { return port_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override;
    bool selfPaced() const override { return isDk108_; }

    // One report, filled with zeros to 64 bytes; refused with a log line when
    // the whitelist does not pass it. False without an interface.
    [[nodiscard]] bool write(std::span<const uint8_t> bytes);

    const Params& params() const { return p_; }
    // The keyboard was judged never to answer: fixed 5 ms gaps.
    bool noReply() const { return noReply_; }
    // The open interface is a NOVA98 with the strip firmware.
    bool nova98Strip() const { return nova98Strip_; }

  private:
    enum class State { closed, streaming };
    // Key packets plus the strip's.
    static constexpr size_t kMaxPackets = 9 + AA32::stripPackets;

    bool opened(platform::HidHandle& dev);
    bool sendFrame(const Frame& frame);
    bool sendPacket(size_t u, bool last);
    void closeLink();

    const Params p_;
    const std::shared_ptr<LinkTime> time_;
    const bool isDk108_;
    const bool isNova98_;
    Dk108FramePacer dk108Pacer_;
    State state_ = State::closed;  // changed by opened() and when the interface goes
    double lastFull_ = LinkTime::past;
    bool logged_ = false;
    std::vector<uint8_t> c_;     // this frame's colour list; capacity reserved once
    std::vector<uint8_t> prev_;  // the last frame's colour list
    bool havePrev_ = false;
    std::array<size_t, kMaxPackets> list_{};  // packet indices of this frame
    AA32::Packet packet_{};
    bool noReply_ = false;
    bool sawReply_ = false;
    int timeouts_ = 0;
    bool nova98Strip_ = false;
    // Last, so it goes first: its hooks reach every field above.
    AulaPort port_;
};

}  // namespace ovik
