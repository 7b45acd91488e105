#pragma once

#include <optional>

#include "drivers/aula/aa35_proto.h"
#include "drivers/aula/aula_link.h"
#include "drivers/common/link_time.h"

namespace ovik {

// How both AA 35 receiver links put frames on the air: at most one frame per
// period, an unchanged frame again only once `keepAlive` has passed since the
// last whole write, and the 8 packets of a frame in one burst with a fixed
// gap between them. No answer is awaited.
class AA35Stream {
  public:
    struct Timing {
        double framePeriod;
        double packetGap;
        double keepAlive;
    };
    // What a burst took, in milliseconds: the writes alone, and the whole
    // burst with its gaps.
    struct Burst {
        double writeMs = 0;
        double totalMs = 0;
    };

    AA35Stream(Timing timing, LinkTime& time) : timing_(timing), time_(time) {}

    // The next frame goes out whole and at once (after an open or a close).
    void restart() {
        havePrev_ = false;
        frameAt_ = LinkTime::past;
    }
    // Waits out what is left of the frame period and starts the next one.
    void paceFrame();
    // `packets` are the ones last written and not yet due again.
    bool unchanged(const AA35::Packets& packets) const;
    // Writes the packets through `port`; none after the first that fails.
    // Nothing when a write failed.
    std::optional<Burst> write(const AA35::Packets& packets, AulaPort& port);

  private:
    const Timing timing_;
    LinkTime& time_;
    double frameAt_ = LinkTime::past;
    double lastFull_ = LinkTime::past;
    bool havePrev_ = false;
    AA35::Packets prev_{};
};

}  // namespace ovik
