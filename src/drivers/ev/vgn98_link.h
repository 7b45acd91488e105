#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/ev/ev_link.h"
#include "drivers/ev/ev_mode_link.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The link of every EV keyboard, in three kinds:
//  - software-mode links (a controller given): the keyboard's active effect
//    is switched to 0xFE through the controller, frames stream as 0x12
//    packets of the model's LED count (acknowledged packet by packet where
//    the model's stream asks for it), and every few seconds the effect is
//    checked; when the user picked another effect on the keyboard the link
//    stops and leaves the keyboard to it;
//  - the V98 Pro V2 link: no takeover, 384-byte frames in 7 packets 1 ms
//    apart, unchanged frames skipped for 0.3 s;
//  - the Rainy75 link: as the V2 link, paced to 33 ms, with the Caps Lock
//    lamp and frame statistics.
// Every call comes on the board's player thread. Opening is the link core's;
// the quit of a plain link closes the keyboard after its last frame, while a
// software-mode link's frames also pass its controller's fence, whose quit
// gives the effect back after the last frame of every link of the model.
class Vgn98Link final : public FrameLink {
  public:
    using Bytes = std::vector<uint8_t>;
    using Finder = std::function<platform::HidDeviceRef()>;

    explicit Vgn98Link(std::shared_ptr<EvSoftModeImpl> mode,
                       std::shared_ptr<LinkTime> time = LinkTime::system());
    // The V98 Pro V2 link (`v2` true) or the V98 Pro without takeover.
    static std::shared_ptr<Vgn98Link> v2(bool v2,
                                         std::shared_ptr<LinkTime> time = LinkTime::system());
    static std::shared_ptr<Vgn98Link> rainy75(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Vgn98Link() override;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return interval_; }

    const std::string& tag() const { return tag_; }
    // Where the Rainy75 link learns whether Caps Lock is on (tests).
    void setCapsLock(std::function<bool()> fn) { caps_ = std::move(fn); }
    // Acknowledged streaming still in force; answers matched by offset.
    bool acking() const { return ack_; }
    bool strictOffsets() const { return strictOff_; }

  private:
    Vgn98Link(std::string tag, Finder find, bool fullLast, std::shared_ptr<EvSoftModeImpl> mode,
              double interval, std::shared_ptr<LinkTime> time);

    bool setUp();
    // Ends the EV channel, then closes the device.
    void drop();
    void stat(double send, double gap, double wait);
    bool sendSoft(const Bytes& frame, double t0);
    bool sendPlain(const Bytes& frame, double t0);
    void sendAck(const Bytes& bytes, double start, double gapMs);
    void ackStat(double sendMs);
    void log(const std::string& m) const { core_.log(m); }
    bool writePkt(const Bytes& pkt);

    const std::string tag_;
    const Finder find_;
    const bool fullLast_;
    const std::shared_ptr<EvSoftModeImpl> mode_;
    const double interval_;
    const std::shared_ptr<LinkTime> time_;
    std::function<bool()> caps_;

    double lastSent_ = LinkTime::past;
    std::optional<Bytes> prev_;
    double frameAt_ = LinkTime::past;
    double doneAt_ = LinkTime::past;
    std::optional<EvSoftModeImpl::Taken> soft_;
    std::optional<int> feP_;
    double probeAt_ = LinkTime::past;
    double lastProbeTry_ = LinkTime::past;
    bool loggedNoFE_ = false;
    bool loggedYield_ = false;
    int probeFails_ = 0;
    std::unique_ptr<EvIO> io_;
    bool ack_ = true;
    bool strictOff_ = true;
    bool everReplied_ = false;
    bool needDrain_ = true;
    int noReplyFrames_ = 0;
    int offMiss_ = 0;
    double backoffUntil_ = LinkTime::past;
    // The acknowledged stream's windows run from the first frame after an
    // open; its frames count whole or abandoned.
    struct AckTally {
        int abandoned = 0, timeouts = 0, errors = 0;
        std::vector<double> latencies;  // ms per answered packet
        double gapSum = 0, gapMax = 0;
    };
    TalliedWindows<AckTally> ackStats_{0};
    // The plain stream's first windows after an open.
    struct PlainTally {
        double gapSum = 0, gapMax = 0, waitSum = 0;
    };
    TalliedWindows<PlainTally> plainStats_{0};
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

// Whether Caps Lock is on, from the keyboards' Caps Lock lamps the kernel
// shows under /sys/class/leds.
bool capsLockOn();

}  // namespace ovik
