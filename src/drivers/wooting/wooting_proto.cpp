/*
 * Builds and reads the keyboards' reports without touching a device. A frame goes through
 * packets(): body() packs the colours with rgb565(), the result is laid out for the firmware
 * generation, and checkFrame() has the last word. Commands come from feature(), which refuses
 * codes outside the whitelist. reportSizes() reads lengths from a report descriptor, and pickV3()
 * chooses the colour report among them.
 */
#include "drivers/wooting/wooting_proto.h"

#include <algorithm>

#include "drivers/common/text_format.h"

namespace ovik::WootingProto {

const std::vector<Model>& models() {
    static const std::vector<Model> m = {
        {0x1300, "wooting-60he", "60HE", "60he", "wooting_60he_map", 21},
        {0x1310, "wooting-60he-arm", "60HE", "60he", "wooting_60he_map", 21},
        {0x1320, "wooting-60heplus", "60HE+", "60heplus", "wooting_60he_map", 21},
        {0x1340, "wooting-60hev2", "60HE V2", "60hev2", "wooting_60he_map", 21},
        {0x1400, "wooting-80he", "80HE", "80he", "wooting_80he_map", 0},
        {0x1220, "wooting-twohe", "Two HE", "twohe", "wooting_twohe_map", 0},
        {0x1230, "wooting-twohe-arm", "Two HE", "twohe", "wooting_twohe_map", 0},
        {0x1200, "wooting-two", "Two", "two", "wooting_twohe_map", 0},
        {0x1210, "wooting-twole", "Two LE", "twole", "wooting_twohe_map", 0},
    };
    return m;
}

const std::map<std::string, UnitKeyMap::Loaded>& maps() {
    static const std::map<std::string, UnitKeyMap::Loaded> m = [] {
        std::map<std::string, UnitKeyMap::Loaded> out;
        for (const char* name : {"wooting_60he_map", "wooting_80he_map", "wooting_twohe_map"})
            out[name] = UnitKeyMap::load(name);
        return out;
    }();
    return m;
}

// The low hex digit carries the gamepad mode and is masked off: 0x1302 finds the 0x1300 row. The
// bases in the table must therefore end in 0.
std::optional<Model> model(int64_t pid) {
    for (const Model& m : models())
        if (m.base == (pid & 0xFFF0)) return m;
    return std::nullopt;
}

bool featureAllowed(uint8_t cmd) {
    return std::find(allowedFeature.begin(), allowedFeature.end(), cmd) != allowedFeature.end();
}

std::optional<Bytes> feature(bool v3, uint8_t cmd, int featLen) {
    if (!featureAllowed(cmd)) return std::nullopt;
    Bytes r = v3 ? Bytes{0x01, 0xD1, 0xDA, cmd, 0, 0, 0, 0} : Bytes{0xD0, 0xDA, cmd, 0, 0, 0, 0};
    // Pads with zeros up to the feature length but does not cut, so a smaller featLen still yields
    // the whole command.
    if (featLen > int(r.size())) r.resize(size_t(featLen), 0);
    return r;
}

uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) {
    // Keeps the top 5, 6 and 5 bits: FF 80 00 becomes F800 | 0400 = FC00.
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

Bytes body(bool v3, std::span<const uint8_t> frame) {
    Bytes b(v2Len, 0);
    b[0] = v3 ? 0xD1 : 0xD0;
    b[1] = 0xDA;
    b[2] = cmdFrame;
    for (size_t j = 0; j < size_t(cells); ++j) {
        // A short frame leaves the remaining cells black, and an incomplete last triple is
        // dropped. The last cell ends at index 254, inside the 256 bytes.
        if (3 * j + 2 >= frame.size()) break;
        const uint16_t v = rgb565(frame[3 * j], frame[3 * j + 1], frame[3 * j + 2]);
        b[3 + 2 * j] = uint8_t(v & 0xFF);
        b[4 + 2 * j] = uint8_t(v >> 8);
    }
    return b;
}

std::optional<std::vector<Bytes>> packets(bool v3, bool small, int rid, int repLen,
                                          std::span<const uint8_t> frame) {
    std::vector<Bytes> out;
    if (v3) {
        // 256 bytes hold the id and 255 of the body, exactly the 3-byte header and 126 cells; the
        // one body byte cut off is padding.
        if (rid <= 0 || repLen < 256) return std::nullopt;
        const Bytes b = body(true, frame);
        Bytes r(size_t(repLen), 0);
        r[0] = uint8_t(rid);
        std::copy_n(b.begin(), std::min(size_t(repLen) - 1, b.size()), r.begin() + 1);
        out.push_back(std::move(r));
    } else {
        const Bytes b = body(false, frame);
        if (small) {
            for (int i = 0; i < smallCount; ++i)
                out.emplace_back(b.begin() + i * std::ptrdiff_t(smallLen),
                                 b.begin() + (i + 1) * std::ptrdiff_t(smallLen));
        } else {
            out.push_back(b);
        }
    }
    if (!checkFrame(v3, out)) return std::nullopt;
    return out;
}

bool checkFrame(bool v3, const std::vector<Bytes>& reports) {
    if (reports.empty()) return false;
    // Small packets after the first carry no header, so only the front one can be checked.
    const Bytes& p = reports.front();
    if (v3) return p.size() >= 4 && p[1] == 0xD1 && p[2] == 0xDA && p[3] == cmdFrame && p[0] != 0;
    return p.size() >= 3 && p[0] == 0xD0 && p[1] == 0xDA && p[2] == cmdFrame;
}

std::optional<std::pair<int, int>> pickV3(const Sizes& sizes) {
    std::optional<std::pair<int, int>> best;
    for (const auto& s : sizes) {
        if (s.first == 0 || s.second < 256) continue;
        if (s.first == 5) return s;
        // Report 5 wins wherever it stands; otherwise the shortest that fits, the earlier one on a
        // tie: (6, 512) and (4, 256) give id 4.
        if (!best || s.second < best->second) best = s;
    }
    return best;
}

std::optional<int> replyAt(std::span<const uint8_t> r, uint8_t cmd) {
    if (r.size() >= 3 && (r[0] & 0xFE) == 0xD0 && r[1] == 0xDA && r[2] == cmd) return 0;
    if (r.size() >= 4 && (r[1] & 0xFE) == 0xD0 && r[2] == 0xDA && r[3] == cmd) return 1;
    return std::nullopt;
}

std::string version(std::span<const uint8_t> r) {
    if (r.size() < 9) return "?";
    return std::to_string(r[6]) + "." + std::to_string(r[7]) + "." + std::to_string(r[8]);
}

int layout(std::span<const uint8_t> r) {
    return r.size() < 10 ? -1 : r[9];
}

Sizes reportSizes(std::span<const uint8_t> d, uint8_t type) {
    struct Triple {
        uint64_t size = 0, count = 0, id = 0;
    };
    Triple st;
    std::vector<Triple> stack;
    std::map<uint64_t, uint64_t> bits;
    std::vector<uint64_t> order;
    size_t i = 0;
    while (i < d.size()) {
        const uint8_t b = d[i];
        if (b == 0xFE) {
            // A long item keeps its data length in the second byte and has a 3-byte head, so it is
            // skipped whole.
            i += i + 1 < d.size() ? size_t(d[i + 1]) + 3 : 3;
            continue;
        }
        static constexpr size_t lens[4] = {0, 1, 2, 4};
        const size_t len = lens[b & 3];
        uint64_t v = 0;
        for (size_t k = 0; k < len; ++k)
            v |= uint64_t(i + 1 + k < d.size() ? d[i + 1 + k] : 0) << (8 * k);
        const uint8_t tag = b & 0xFC;
        if (tag == 0x74) {
            st.size = v;
        } else if (tag == 0x84) {
            st.id = v;
        } else if (tag == 0x94) {
            st.count = v;
        } else if (tag == 0xA4) {
            // Push and pop save and restore size, count and id together; a pop without a push is
            // ignored.
            stack.push_back(st);
        } else if (tag == 0xB4) {
            if (!stack.empty()) {
                st = stack.back();
                stack.pop_back();
            }
        } else if (tag == type) {
            // Fields of one report id add up, however they are spread over the descriptor; `order`
            // remembers where each id first appeared.
            if (!bits.count(st.id)) order.push_back(st.id);
            bits[st.id] += st.size * st.count;
        }
        i += len + 1;
    }
    Sizes out;
    // Bits are rounded up to bytes, plus one for the id even when it is 0: 255 fields of 8 bits
    // are 2040 bits, giving 256.
    for (uint64_t id : order) out.emplace_back(int(id), int((bits[id] + 7) / 8 + 1));
    return out;
}

}  // namespace ovik::WootingProto
