/*
 * Turns the keyboards' JSON key maps into lookup tables and builds the packets that carry a frame
 * to them. A player frame, ordered by key slot, goes through hwFrame into the keyboard's own LED
 * order, and then into k70Frame or k100Frame, which cut it up for the two protocols. k70Allowed
 * and k100Allowed judge packets by their own byte rules, so a builder and its check have to change
 * together.
 */
#include "drivers/corsair/corsair_proto.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

#include "drivers/common/res_json.h"
#include "drivers/common/text_format.h"

namespace ovik::Corsair {

namespace {

std::optional<int64_t> whole(const QJsonValue& v) {
    return KeyMap::integral(v);
}

bool allZero(std::span<const uint8_t> p, size_t from) {
    return std::all_of(p.begin() + std::ptrdiff_t(std::min(from, p.size())), p.end(),
                       [](uint8_t b) { return b == 0; });
}

}  // namespace

// Works at two levels of strictness: a wrong top-level shape, a non-integer template number or a
// key that is not an object gives the empty map, while a key object with a bad field is skipped
// and the rest still load.
Map load(const std::string& name, const KeyMap::Finder& finder) {
    const auto root = ResJson::object(name, finder);
    if (!root) return {};
    const QJsonValue keysV = root->value(QStringLiteral("keys"));
    const QJsonValue templV = root->value(QStringLiteral("template"));
    const auto hwLeds = whole(root->value(QStringLiteral("hwLeds")));
    if (!keysV.isArray() || !templV.isArray() || !hwLeds) return {};
    const QJsonArray keys = keysV.toArray();
    const QJsonArray templ = templV.toArray();
    // The layout width is the first template number; a file without one
    // cannot be placed on the canvas.
    if (templ.isEmpty()) return {};
    for (const auto& v : templ) {
        if (!whole(v)) return {};
    }
    for (const auto& v : keys) {
        if (!v.isObject()) return {};
    }
    if (*hwLeds < 0 || *hwLeds > 1 << 20) return {};

    Map m;
    m.hwLeds = int(*hwLeds);
    const int64_t n = keys.size();
    m.hw.assign(size_t(n), -1);
    const double offset = (KeyMap::canvas.width - double(*whole(templ[0]))) * 0.5;
    for (const auto& v : keys) {
        const QJsonObject o = v.toObject();
        const auto slot = whole(o.value(QStringLiteral("slot")));
        const auto led = whole(o.value(QStringLiteral("led")));
        const QJsonValue nameV = o.value(QStringLiteral("name"));
        const QJsonValue rectV = o.value(QStringLiteral("rect"));
        if (!slot || !led || !nameV.isString() || !rectV.isArray()) continue;
        const QJsonArray r = rectV.toArray();
        if (r.size() != 4) continue;
        std::array<int64_t, 4> e{};
        bool ok = true;
        for (qsizetype i = 0; i < 4; ++i) {
            const auto x = whole(r[i]);
            if (!x)
                ok = false;
            else
                e[size_t(i)] = *x;
        }
        if (!ok) continue;
        // These checks guard the steps below: slot indexes m.hw directly, and led has to fit the
        // frame that hwFrame builds. If two keys name one slot, both stay in m.keys and the later
        // LED wins in m.hw.
        if (*slot < 0 || *slot >= n || *slot >= KeyMap::slotCount) continue;
        if (*led < 0 || *led >= *hwLeds) continue;
        KeySlot k;
        k.slot = *slot;
        k.name = nameV.toString().toStdString();
        k.code = whole(o.value(QStringLiteral("code"))).value_or(0);
        // The file gives edges, turned here into a size: [10, 20, 50, 45] becomes x 10 + offset, y
        // 20, width 40, height 25.
        k.rect = {double(e[0]) + offset, double(e[1]), double(e[2] - e[0]), double(e[3] - e[1])};
        m.keys.push_back(std::move(k));
        m.hw[size_t(*slot)] = int(*led);
    }

    const QJsonValue blendV = root->value(QStringLiteral("blend"));
    if (blendV.isArray()) {
        for (const auto& bv : blendV.toArray()) {
            if (!bv.isArray()) continue;
            const QJsonArray b = bv.toArray();
            if (b.size() != 2 || !b[0].isDouble() || !b[1].isArray()) continue;
            const double ledD = b[0].toDouble();
            // Compared as a double before the cast, since converting an out-of-range double to int
            // is undefined. A fraction is cut off: 5.7 means LED 5.
            if (!(ledD >= 0) || !(ledD < double(*hwLeds))) continue;
            const QJsonArray srcs = b[1].toArray();
            bool shaped = true;
            for (const auto& s : srcs) {
                if (!s.isArray()) {
                    shaped = false;
                    break;
                }
                for (const auto& x : s.toArray()) {
                    if (!x.isDouble()) shaped = false;
                }
            }
            // A source that is not an array, or holds a non-number, drops the whole blend; a wrong
            // pair length or a slot out of range drops only that source.
            if (!shaped) continue;
            Blend out;
            out.led = int(ledD);
            for (const auto& s : srcs) {
                const QJsonArray pair = s.toArray();
                if (pair.size() != 2) continue;
                const double slotD = pair[0].toDouble();
                if (!(slotD >= 0) || !(slotD < double(KeyMap::slotCount))) continue;
                out.src.emplace_back(int(slotD), pair[1].toDouble());
            }
            m.blend.push_back(std::move(out));
        }
    }
    return m;
}

// Plain keys are copied first and blends written second, so a blend overrides an LED that a key
// also lights. LEDs reached by neither stay black.
Bytes hwFrame(std::span<const uint8_t> frame, const Map& map) {
    Bytes out(size_t(std::max(map.hwLeds, 0)) * 3, 0);
    // Tests the last of the slot's three bytes, so a short frame is not read past its end: 8 bytes
    // hold slots 0 and 1 but not 2.
    const auto holds = [&](size_t slot) { return 3 * slot + 2 < frame.size(); };
    for (size_t s = 0; s < map.hw.size(); ++s) {
        const int l = map.hw[s];
        if (l < 0 || 3 * size_t(l) + 2 >= out.size() || !holds(s)) continue;
        std::copy_n(frame.begin() + std::ptrdiff_t(3 * s), 3, out.begin() + std::ptrdiff_t(3 * l));
    }
    for (const Blend& b : map.blend) {
        if (b.led < 0 || 3 * size_t(b.led) + 2 >= out.size()) continue;
        double sum[3] = {0, 0, 0};
        for (const auto& [slot, wt] : b.src) {
            if (slot < 0 || !holds(size_t(slot))) continue;
            // Weights are not normalised: 255 and 100 at 0.5 each sum to 177.5, which ends as 178.
            for (size_t c = 0; c < 3; ++c) sum[c] += frame[3 * size_t(slot) + c] * wt;
        }
        for (size_t c = 0; c < 3; ++c) {
            // Rounded half away from zero, then held within a byte.
            const double v = std::round(sum[c]);
            out[3 * size_t(b.led) + c] = uint8_t(std::clamp(v, 0.0, 255.0));
        }
    }
    return out;
}

const Map& k70Map() {
    // The first call loads the file and concurrent first calls wait for it. An empty map from a
    // failed load is kept too, with no second try.
    static const Map m = load("corsair_k70mk2_map");
    return m;
}

const Map& k100Map() {
    static const Map m = load("corsair_k100_map");
    return m;
}

std::string hex(std::span<const uint8_t> bytes, size_t n) {
    std::string out;
    for (size_t i = 0; i < std::min(n, bytes.size()); ++i) {
        if (i) out += ' ';
        out += format("%02X", unsigned(bytes[i]));
    }
    return out;
}

// --- K70 ------------------------------------------------------------------

Bytes k70Pad(std::span<const uint8_t> bytes) {
    Bytes p(k70Len, 0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), k70Len), p.begin());
    return p;
}

std::vector<Bytes> k70Frame(std::span<const uint8_t> hw) {
    const size_t m = std::min(hw.size() / 3, k70PlaneLeds);
    std::vector<Bytes> batch;
    batch.reserve(12);
    for (size_t c = 0; c < 3; ++c) {
        std::array<uint8_t, k70PlaneLeds> plane{};
        // Picks one colour out of the interleaved triples: for c = 1, LED 2 comes from hw[7].
        for (size_t q = 0; q < m; ++q) plane[q] = hw[3 * q + c];
        // Parts of 60, 60 and 24 plane bytes, each with its byte count.
        const struct {
            uint8_t part, count;
            size_t from;
        } parts[] = {{1, 0x3C, 0}, {2, 0x3C, 60}, {3, 0x18, 120}};
        for (const auto& pt : parts) {
            Bytes p(k70Len, 0);
            p[0] = 0x7F;
            p[1] = pt.part;
            p[2] = pt.count;
            // Data starts at byte 4, so 60 bytes fill the packet and the last part's 24 end at
            // byte 27; k70AllowedOne expects zeros from 28 on.
            std::copy_n(plane.begin() + std::ptrdiff_t(pt.from), pt.count, p.begin() + 4);
            batch.push_back(std::move(p));
        }
        // Byte 2 names the colour just sent and byte 4 is 2 on the last one: 07 28 01 03 01, then
        // 07 28 02 03 01, then 07 28 03 03 02.
        const uint8_t commit[] = {0x07, 0x28, uint8_t(c + 1), 0x03, uint8_t(c == 2 ? 2 : 1)};
        batch.push_back(k70Pad(commit));
    }
    return batch;
}

bool k70AllowedOne(std::span<const uint8_t> p) {
    if (p.size() != k70Len) return false;
    switch (p[0]) {
        case 0x0E:
            return p[1] == 0x01 && allZero(p, 2);
        case 0x7F:
            if (p[1] == 0x01 || p[1] == 0x02) return p[2] == 0x3C && p[3] == 0;
            if (p[1] == 0x03) return p[2] == 0x18 && p[3] == 0 && allZero(p, 28);
            return false;
        case 0x07:
            if (p[1] == 0x04) return p[2] == 0x01 && allZero(p, 3);
            if (p[1] == 0x05)
                return (p[2] == 1 || p[2] == 2) && p[3] == 0 && p[4] == 0x03 && allZero(p, 5);
            if (p[1] == 0x28)
                return p[2] >= 1 && p[2] <= 3 && p[3] == 0x03 && (p[4] == 1 || p[4] == 2) &&
                       allZero(p, 5);
            return false;
        default:
            return false;
    }
}

// One refused packet refuses the whole batch. An empty batch passes, and so does a commit with no
// plane part before it.
bool k70Allowed(const std::vector<Bytes>& batch) {
    // Plane parts reach the LEDs only with a commit: a run of them must be
    // closed by one before anything else comes.
    bool open = false;
    for (const Bytes& p : batch) {
        if (!k70AllowedOne(p)) return false;
        if (p[0] == 0x7F) {
            open = true;
        } else if (open) {
            if (!(p[0] == 0x07 && p[1] == 0x28)) return false;
            open = false;
        }
    }
    return !open;
}

// --- K100 -----------------------------------------------------------------

Bytes k100Fit(std::span<const uint8_t> bytes, size_t n) {
    Bytes p(n, 0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), n), p.begin());
    return p;
}

std::vector<Bytes> k100Frame(std::span<const uint8_t> hw, size_t outN) {
    std::vector<Bytes> out;
    // The first packet spends 7 bytes on its header, so 8 is the smallest size that moves payload;
    // it also keeps the subtractions of 7 and 3 from wrapping.
    if (outN < 8) return out;
    Bytes payload = {0x12, 0x00};
    payload.insert(payload.end(), hw.begin(), hw.end());
    // The length counts the leading 12 00 and goes out lowest byte first: 193 LEDs give 579 + 2 =
    // 581 bytes, sent as 45 02 00 00.
    const uint32_t len = uint32_t(payload.size());
    size_t at = std::min(payload.size(), outN - 7);
    Bytes first = {
        0x08, 0x06, 0x00, uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16), uint8_t(len >> 24)};
    first.insert(first.end(), payload.begin(), payload.begin() + std::ptrdiff_t(at));
    out.push_back(std::move(first));
    while (at < payload.size()) {
        // With 64-byte reports those 581 bytes go as 57 in the first packet, then eight times 61
        // and a last 36. The last packet is left short.
        const size_t n = std::min(payload.size() - at, outN - 3);
        Bytes next = {0x08, 0x07, 0x00};
        next.insert(next.end(), payload.begin() + std::ptrdiff_t(at),
                    payload.begin() + std::ptrdiff_t(at + n));
        out.push_back(std::move(next));
        at += n;
    }
    return out;
}

bool k100Allowed(std::span<const uint8_t> p) {
    // The minimum length covers the fixed indexes below. It also means that a shorter packet from
    // k100Frame passes only after k100Fit has filled it up.
    if (p.size() < 64 || p[0] != 0x08) return false;
    switch (p[1]) {
        case 0x01:
            return p[2] == 0x03 && p[3] == 0 && (p[4] == 1 || p[4] == 2) && allZero(p, 5);
        case 0x02:
            return p[3] == 0 && allZero(p, 4);
        case 0x05:
            return p[2] == 0x01 && p[3] <= 2 && allZero(p, 4);
        case 0x06:
        case 0x07:
            return p[2] == 0;
        case 0x09:
            return p[2] <= 2 && p[3] == 0 && allZero(p, 4);
        case 0x0D:
            return p[2] == 0 && (p[3] == 0x22 || p[3] == 0x01) && allZero(p, 4);
        case 0x12:
            return allZero(p, 2);
        default:
            return false;
    }
}

}  // namespace ovik::Corsair
