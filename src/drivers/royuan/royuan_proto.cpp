/*
 * Holds the device list, the key area and the packet format, without doing any device traffic
 * itself. setting() takes the eight useful bytes from an answer, restore() turns them into a write
 * and packet() seals it. owedReport() and owedList() check that a stored report has exactly that
 * sealed shape.
 */
#include "drivers/royuan/royuan_proto.h"

#include <algorithm>

#include "boards/key_map.h"

namespace ovik::RoyuanMono {

const std::vector<Id>& ids() {
    static const std::vector<Id> list = {{0x3151, 0x4010, 0xFFFF, 2},
                                         {0x3151, 0x4015, 0xFFFF, 2},
                                         {0x3151, 0x4003, 1, 6},
                                         {0x3151, 0x4002, 1, 6},
                                         {0x0461, 0x4002, 1, 6}};
    return list;
}

const KeySlots& keys() {
    static const KeySlots k = [] {
        const KeySlots& all = KeyMap::k99();
        // Stays at its default when the key map is empty; otherwise it becomes the smallest box
        // around all keys.
        Rect box;
        if (!all.empty()) {
            double x0 = all[0].rect.x, y0 = all[0].rect.y;
            double x1 = x0 + all[0].rect.w, y1 = y0 + all[0].rect.h;
            for (const auto& key : all) {
                x0 = std::min(x0, key.rect.x);
                y0 = std::min(y0, key.rect.y);
                x1 = std::max(x1, key.rect.x + key.rect.w);
                y1 = std::max(y1, key.rect.y + key.rect.h);
            }
            box = {x0, y0, x1 - x0, y1 - y0};
        }
        return KeySlots{{0, "整块键盘（单色）", 0, box}};
    }();
    return k;
}

uint8_t ck(const Bytes& bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    return uint8_t(0xFF - (sum & 0xFF));
}

Bytes packet(Bytes body) {
    // Checksum first, then zeros: owedReport() relies on finding it right behind the eight-byte
    // body.
    body.push_back(ck(body));
    body.resize(64, 0);
    return body;
}

Bytes colour(uint8_t r, uint8_t g, uint8_t b) {
    return {0x0E, r, g, b, 0, 0, 0};
}

std::optional<Bytes> setting(std::span<const uint8_t> reply) {
    // The size test guards both the command byte and the copy of eight bytes.
    if (reply.size() < 8 || reply[0] != 0x87) return std::nullopt;
    return Bytes(reply.begin(), reply.begin() + 8);
}

bool owedReport(const OwedReport& r) {
    const auto& b = r.bytes;
    if (r.type != platform::HidReportType::feature || r.id != 0 || b.size() != 64 || b[0] != 0x07)
        return false;
    // Index 8 is where packet() puts the checksum of an eight-byte body. For 07 15 04 04 07 00 00
    // 00 the sum is 0x2B and the checksum 0xD4.
    if (b[8] != ck(Bytes(b.begin(), b.begin() + 8))) return false;
    return std::all_of(b.begin() + 9, b.end(), [](uint8_t v) { return v == 0; });
}

bool owedList(const std::vector<OwedReport>& reports) {
    if (reports.size() != 1 || !owedReport(reports[0])) return false;
    const Bytes& b = reports[0].bytes;
    // owedReport() has already ensured 64 bytes, so comparing the eight of directMode stays in
    // range.
    return !std::equal(directMode.begin(), directMode.end(), b.begin());
}

Bytes restore(const Bytes& setting) {
    Bytes body(8, 0x07);
    // Needs at least eight bytes, which setting() guarantees. Byte 0 is left out because it is the
    // read command 0x87, not the write command 0x07.
    std::copy(setting.begin() + 1, setting.begin() + 8, body.begin() + 1);
    return body;
}

}  // namespace ovik::RoyuanMono
