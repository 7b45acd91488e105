#include "drivers/aula/aa35_link.h"

namespace ovik {

void AA35Stream::paceFrame() {
    const double sinceFrame = time_.now() - frameAt_;
    if (frameAt_ > LinkTime::past && sinceFrame < timing_.framePeriod) {
        time_.pace(timing_.framePeriod - sinceFrame);
    }
    frameAt_ = time_.now();
}

bool AA35Stream::unchanged(const AA35::Packets& packets) const {
    return havePrev_ && packets == prev_ && time_.now() - lastFull_ < timing_.keepAlive;
}

std::optional<AA35Stream::Burst> AA35Stream::write(const AA35::Packets& packets, AulaPort& port) {
    Burst b;
    const double start = time_.now();
    for (size_t p = 0; p < packets.size(); ++p) {
        const double t = time_.now();
        // The port refuses without a device (removed during a gap) and logs a
        // whitelist refusal or a failed write.
        if (!port.write(packets[p])) return std::nullopt;
        b.writeMs += (time_.now() - t) * 1000.0;
        if (p + 1 < packets.size()) time_.pace(timing_.packetGap);
    }
    prev_ = packets;
    havePrev_ = true;
    lastFull_ = time_.now();
    b.totalMs = (lastFull_ - start) * 1000.0;
    return b;
}

}  // namespace ovik
