#pragma once

#include <memory>
#include <vector>

#include "drivers/corsair/corsair_link.h"
#include "drivers/corsair/corsair_proto.h"

namespace ovik {

// The K70 RGB MK.2 over its lighting interface (page FFC2, usage 4): 64-byte
// output reports, no answers awaited. Take-over is 0E 01 and, 200 ms later,
// 07 05 02 00 03; a frame is three colour planes, each committed after its
// three parts; the hand-back is 07 05 01 00 03 and 07 04 01.
class CorsairK70Link final : public CorsairLink {
  public:
    explicit CorsairK70Link(std::shared_ptr<LinkTime> time = LinkTime::system(),
                            Corsair::Map map = Corsair::k70Map());
    ~CorsairK70Link() override;

    static constexpr const char* kOwedKey = "corsair-k70mk2.pendingBack";
    // The hand-back as the reports it writes: 07 05 01 00 03, then 07 04 01.
    static std::vector<OwedReport> owedReports();
    // Whether a stored debt's report is one of those two.
    static bool owedAllowed(const OwedReport& r);

    // The whitelist gate in front of every write: sends one batch, 1 ms
    // between packets; a refused batch is logged and nothing of it sent, a
    // failed write drops the device and ends the batch. The sender thread's
    // own; elsewhere only while no sender runs. A frame's batch leaves out
    // its rest once the quit began (the hand-back's batches go out whole).
    [[nodiscard]] bool write(const std::vector<Corsair::Bytes>& packets, bool frame = false);

  protected:
    platform::HidDeviceRef findIface() override;
    bool onOpen(platform::HidHandle& dev) override;
    bool start() override;
    bool pushFrame(const std::vector<uint8_t>& hw) override;
    bool stop() override;
    std::vector<uint8_t> hwFrame(const Frame& frame) override;

  private:
    const Corsair::Map map_;
};

}  // namespace ovik
