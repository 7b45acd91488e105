#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drivers/corsair/corsair_link.h"
#include "drivers/corsair/corsair_proto.h"

namespace ovik {

// The K100 RGB over its lighting interface (page FF42, usage 1): output
// reports of the interface's size, each answered by an input report whose
// byte 2 is 0 on success. Take-over reads the mode, sets software mode and
// opens lighting resource 0x22; frames go out in one or more packets; a
// keep-alive follows 50 s without a write; the hand-back closes handle 0 and
// sets hardware mode.
class CorsairK100Link final : public CorsairLink {
  public:
    explicit CorsairK100Link(std::shared_ptr<LinkTime> time = LinkTime::system(),
                             Corsair::Map map = Corsair::k100Map());
    ~CorsairK100Link() override;

    static constexpr double kModeWait = 0.3;
    static constexpr double kFrameWait = 0.1;
    static constexpr double kKeepAliveAfter = 50.0;
    static constexpr const char* kOwedKey = "corsair-k100.pendingBack";

    // The hand-back as the reports it writes, for reports of `outN` bytes:
    // close handle 0, then hardware mode.
    static std::vector<OwedReport> owedReports(size_t outN);
    // Whether a stored debt's report is one of those two, of a size the
    // interface may have.
    static bool owedAllowed(const OwedReport& r);
    // Whether a stored debt is those two, in their order, at the report
    // length of the interface it is about to go to.
    static bool owedOnIface(const std::vector<OwedReport>& reports,
                            const platform::HidDeviceInfo& iface);

    using Reply = std::optional<std::vector<uint8_t>>;
    // The whitelist gate in front of every write: fits the command to the
    // report size, refuses (logged, nothing sent) what the whitelist does not
    // allow, writes it and waits up to `wait` for any input report. The
    // sender thread's own; elsewhere only while no sender runs.
    Reply ask(std::span<const uint8_t> command, double wait);

  protected:
    platform::HidDeviceRef findIface() override;
    bool onOpen(platform::HidHandle& dev) override;
    bool start() override;
    bool pushFrame(const std::vector<uint8_t>& hw) override;
    void idle() override;
    bool stop() override;
    std::vector<uint8_t> hwFrame(const Frame& frame) override;
    void input(std::span<const uint8_t> report) override;

  private:
    static std::string st(const Reply& r);
    static bool good(const Reply& r) { return r && r->size() >= 3 && (*r)[2] == 0; }
    static bool failing(const Reply& r) { return r && r->size() >= 3 && (*r)[2] != 0; }

    const Corsair::Map map_;
    size_t outN_ = Corsair::k100DefaultOut;
    Reply reply_;
    bool written_ = false;  // the last ask's command reached the device
    int timeouts_ = 0;
    int bad_ = 0;
    int badLogged_ = 0;
};

}  // namespace ovik
