/*
 * Builds and checks the 108S's lighting reports without touching a device. music07 and effect07
 * fill in a report started by Hola87::report, allowed is the whitelist of reports, and modeOf
 * reads the effect number out of a reply.
 */
#include "drivers/ikbc/ikbc_proto.h"

#include <algorithm>

#include "drivers/hola87/hola87_proto.h"

namespace ovik {

namespace Ikbc108 {

std::vector<uint8_t> music07() {
    return effect07(0xAA);
}

std::vector<uint8_t> effect07(uint8_t effect) {
    std::vector<uint8_t> r = Hola87::report(0x07);
    r[5] = effect;
    return r;
}

bool allowed(std::span<const uint8_t> r) {
    if (r.size() != 64 || !std::equal(Hola87::head.begin(), Hola87::head.end(), r.begin()))
        return false;
    const auto zeros = [&](size_t from) {
        return std::all_of(r.begin() + std::ptrdiff_t(from), r.end(),
                           [](uint8_t b) { return b == 0; });
    };
    const uint8_t cmd = r[4];
    // The 54 colour bytes of a part fill 5 to 58, so the tail from 59 on must be zero.
    if (cmd >= 0xF0 && cmd <= 0xF5) return zeros(59);
    if (cmd == 0x0E) return zeros(5);
    if (cmd == 0x12) return r[5] >= 0xF0 && r[5] <= 0xF5 && zeros(6);
    // Of the 07 reports only 07 AA passes; one from effect07 with another number is refused here.
    if (cmd == 0x07) return std::equal(r.begin(), r.end(), music07().begin());
    return false;
}

std::optional<int> modeOf(std::span<const uint8_t> report) {
    std::vector<uint8_t> r(report.begin(), report.end());
    if (r.size() >= 6 && r[0] == 0x00 && r[1] == 0xAA) r.erase(r.begin());
    if (r.size() < 15 || !std::equal(Hola87::head.begin(), Hola87::head.end(), r.begin()) ||
        r[4] != 0x0E)
        return std::nullopt;
    return r[14];
}

}  // namespace Ikbc108

}  // namespace ovik
