/*
 * Loads each board's LED tables and turns a frame of colours into 64-byte reports. frameReports
 * cuts the frame into runs of up to ledsPerReport LEDs, and pkt wraps each run with its length and
 * the checksum from crc. The model() functions share load and keep its result in a function-local
 * static, so the tables are read at the first call and later callers get the same object.
 */
#include "drivers/centauri/centauri_proto.h"

#include <algorithm>
#include <array>

#include "strips/hive_strip.h"

namespace ovik {

namespace {

// A null strips name means a board without strip tables: blend and zones keep their defaults, and
// sendLeds is the key map's own LED count instead of one worked out from minLeds.
CentauriModel load(int vid, const char* map, const char* strips, int64_t minLeds) {
    CentauriModel m;
    m.vid = vid;
    m.map = HidHelpers::map(map);
    if (auto obj = KeyMap::loadObject(map)) m.extra = KeyMap::extraOf(*obj);
    if (strips != nullptr) {
        const HiveStrip::Loaded loaded = HiveStrip::load(strips);
        m.sendLeds = HiveStrip::sendLeds(minLeds, loaded);
        m.blend = HidHelpers::blend(strips);
        m.zones = loaded.zones;
    } else {
        m.sendLeds = m.map.leds;
    }
    return m;
}

}  // namespace

namespace Centauri80 {

const CentauriModel& model() {
    static const CentauriModel m = load(vid, "centauri80_map", "centauri80_extra", 136);
    return m;
}

}  // namespace Centauri80

namespace Made68V2 {

const CentauriModel& model() {
    static const CentauriModel m = load(vid, "made68v2_map", "made68v2_extra", 285);
    return m;
}

}  // namespace Made68V2

namespace Made68Ultra {

const CentauriModel& model() {
    static const CentauriModel m = load(vid, "made68ultraplus_map", nullptr, 0);
    return m;
}

}  // namespace Made68Ultra

namespace CentauriProto {

namespace {

// The CRC's eight shifts of every byte value, worked out once: a frame's
// packets go through it byte by byte, several thousand bytes a frame.
constexpr std::array<uint16_t, 256> kCrcTable = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        auto c = uint16_t(v << 8);
        for (int i = 0; i < 8; ++i)
            c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
        t[v] = c;
    }
    return t;
}();

}  // namespace

uint16_t crc(const Bytes& payload) {
    uint16_t c = 0xFFFF;
    // Both halves of the index are at most 255, so their XOR stays inside the table.
    for (uint8_t b : payload) c = uint16_t((c << 8) ^ kCrcTable[(c >> 8) ^ b]);
    return c;
}

// The payload must fit in 56 bytes, because length and CRC are taken from the whole of it; 17 LEDs
// give 5 + 3 * 17 = 56, exactly full.
Bytes pkt(uint8_t first, uint8_t cmd, const Bytes& payload) {
    Bytes p(64, 0);
    p[0] = first;
    p[1] = cmd;
    p[2] = uint8_t(payload.size());
    const uint16_t c = crc(payload);
    p[6] = uint8_t(c & 0xFF);
    p[7] = uint8_t(c >> 8);
    std::copy_n(payload.begin(), std::min<size_t>(payload.size(), 56), p.begin() + 8);
    return p;
}

std::vector<Bytes> frameReports(std::span<const uint8_t> leds, int64_t total) {
    std::vector<Bytes> out;
    for (int64_t o = 0; o < total; o += ledsPerReport) {
        const int64_t n = std::min<int64_t>(ledsPerReport, total - o);
        Bytes payload(size_t(5 + 3 * n), 0);
        // With a total of 285 the last run starts at LED 272 (0x0110) and holds 13 LEDs: bytes 0
        // and 4 are 0x01, byte 1 is 13 and byte 3 is 0x10.
        payload[0] = uint8_t((o >> 8) & 0xFF);
        payload[1] = uint8_t(n);
        payload[3] = uint8_t(o & 0xFF);
        payload[4] = uint8_t((o >> 8) & 0xFF);
        std::copy_n(leds.begin() + 3 * o, 3 * n, payload.begin() + 5);
        out.push_back(pkt(0x0F, 0x86, payload));
    }
    return out;
}

}  // namespace CentauriProto

}  // namespace ovik
