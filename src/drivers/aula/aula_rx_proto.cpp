#include "drivers/aula/aula_rx_proto.h"

#include <algorithm>
#include <numeric>

namespace ovik::Aula {

namespace {

bool zeros(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

template <size_t N>
bool startsWith(std::span<const uint8_t> bytes, const std::array<uint8_t, N>& head) {
    return bytes.size() >= N && std::equal(head.begin(), head.end(), bytes.begin());
}

}  // namespace

Packet packet(std::span<const uint8_t> body) {
    Packet p{};
    std::copy_n(body.begin(), std::min(body.size(), bodyLen), p.begin());
    p[bodyLen] = uint8_t(std::accumulate(p.begin(), p.begin() + bodyLen, 0u) & 0xFF);
    return p;
}

ClockFields clockFields(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    return ClockFields{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min,         tm.tm_sec,     tm.tm_wday};
}

std::vector<uint8_t> clockSyncBody(const ClockFields& f) {
    std::vector<uint8_t> b(clockHead.begin(), clockHead.end());
    for (int v : {f.year % 100, f.month, f.day, f.hour, f.minute, f.second})
        b.push_back(uint8_t(v));
    b.push_back(0x00);
    b.push_back(uint8_t(f.weekday));
    b.insert(b.end(), clockTail.begin(), clockTail.end());
    return b;
}

std::optional<int> batteryValue(std::span<const uint8_t> report) {
    if (report.size() < batteryReplyMin) return std::nullopt;
    if (report[0] != batteryReply0 || report[1] != batteryReply1) return std::nullopt;
    return report[batteryLevelAt];
}

bool allowed(std::span<const uint8_t> body) {
    if (body.size() > bodyLen) return false;
    std::array<uint8_t, bodyLen> b{};
    std::copy(body.begin(), body.end(), b.begin());
    const std::span<const uint8_t> all(b);
    // The battery query: nothing but its two bytes.
    if (startsWith(all, batteryQuery)) return zeros(all.subspan(batteryQuery.size()));
    // Both 19-byte bodies end AA 55 and carry nothing after it.
    const auto tailOk = [&](size_t len) {
        return all[len - 2] == bodyEnd[0] && all[len - 1] == bodyEnd[1] && zeros(all.subspan(len));
    };
    if (startsWith(all, clockHead)) {
        // yy MM dd hh mm ss are free; the spacer byte and the tail are fixed.
        return all[12] == 0x00 && all[14] == 0x00 && all[15] == 0x00 && all[16] == 0x00 &&
               tailOk(clockBodyLen);
    }
    if (startsWith(all, onboardHead)) {
        // mode, colour, bright, speed and dir are free; spacers and flag are not.
        return zeros(all.subspan(7, 4)) && all[onboardColorfulAt] <= 1 && all[15] == 0x00 &&
               all[16] == 0x00 && tailOk(onboardBodyLen);
    }
    return false;
}

}  // namespace ovik::Aula
