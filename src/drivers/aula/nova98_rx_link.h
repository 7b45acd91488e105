#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "boards/frame_link.h"
#include "drivers/aula/aa35_link.h"
#include "drivers/aula/aa35_proto.h"
#include "drivers/aula/aula_link.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik::Nova98Rx {

// The dongle's lighting interface: the first on 0C45:FEFC 0xFF80/1 whose
// product name, trimmed and upper-cased, is "AULA NOVA98 DONGLE" and whose
// output reports are exactly 32 bytes.
platform::HidDeviceRef iface();
// The dongle is attached and the NOVA98 is not plugged in by cable.
bool isPresent();
// The compensation setting: true unless the user stored false.
bool compensationOn();

}  // namespace ovik::Nova98Rx

namespace ovik {

// The lighting link of the AULA NOVA98 through its "AULA NOVA98 Dongle": the
// AA 35 packets of the AL98 receiver, 1 ms apart, at most 30 frames a second,
// with the dongle's factory colour compensation. Every open first asks the
// dongle who it is; no colour is written until it answers as manufacturer 17,
// product 31. No take-over, no hand-back, no battery query.
//
// Every call comes from the board's player thread, each write under the
// port's fence; the dongle's callbacks are scheduled on that thread's run
// loop. At quit the port stops the writes and closes the dongle.
class Nova98RxLink final : public FrameLink {
  public:
    explicit Nova98RxLink(std::shared_ptr<LinkTime> time = LinkTime::system());
    Nova98RxLink(const Nova98RxLink&) = delete;
    Nova98RxLink& operator=(const Nova98RxLink&) = delete;

    bool connected() const override { return port_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.01; }
    bool selfPaced() const override { return true; }

    // Writes one packet after the dongle's whitelist passed it; a refusal or a
    // failed write is logged. False without a device.
    [[nodiscard]] bool write(std::span<const uint8_t> packet);

  private:
    enum class State { closed, identifying, streaming };

    bool identify();
    bool sendFrame(const Frame& frame);
    bool fail();  // closes, blocks reopening for 3 s, returns false
    void closed();

    const std::shared_ptr<LinkTime> time_;
    AA35Stream stream_;
    FrameRateLines stats_;
    State state_ = State::closed;  // changed by identify() and when the dongle goes
    bool logged_ = false;
    // Summed over the current statistics period.
    double statWriteMs_ = 0;
    double statBurstMs_ = 0;
    double statBurstMaxMs_ = 0;
    // Last, so it goes first: its hooks reach every field above.
    AulaPort port_;
};

}  // namespace ovik
