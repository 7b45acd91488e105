/*
 * Builds the family's model rows, blend tables and command packets, and turns a frame of key-slot
 * colours into LED colours. Each row carries a table read from a resource file and indexed by
 * layout position. make() turns one entry of such a table into an LED with its own slot and
 * neighbours, and apply() mixes a frame through a list of those LEDs into a buffer the caller has
 * sized. Rows and tables returned by reference are built at first use and constant from then on,
 * while the colour functions keep nothing between calls.
 */
#include "drivers/mad60q/mad60q_proto.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "drivers/common/text_format.h"

namespace ovik {

namespace {

// Rounded to the nearest integer, ties away from 0, as a byte.
uint8_t byteOf(double v) {
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// True for an empty array too, so an empty pair passes here and is dropped by the size check in
// loadBlend().
bool numbers(const QJsonValue& v) {
    if (!v.isArray()) return false;
    for (const auto& x : v.toArray())
        if (!x.isDouble()) return false;
    return true;
}

}  // namespace

// --- Model rows ----------------------------------------------------------------

const Fgg2Model& Fgg2Model::quattro() {
    // Of the rows here, the only one with tuned set and fullFrames off.
    static const Fgg2Model m{"mad60q", 0x3213, 283, Mad60Q::blend(), true, 0.025, 0.3, false};
    return m;
}

const Fgg2Model& Fgg2Model::titan68() {
    static const Fgg2Model m{"titan68", 0x31D1, 72,  Mad60Q::loadBlend("titan68_map"),
                             false,     0.033,  0.2, true};
    return m;
}

// Kept apart from the rows because mad60v2() builds a new row per call: the file is read once and
// each row copies the table.
const BlendTable& Fgg2Model::mad60v2Blend() {
    static const BlendTable t = Mad60Q::loadBlend("mad60v2_map");
    return t;
}

const BlendTable& Fgg2Model::mad68v2DualBlend() {
    static const BlendTable t = Mad60Q::loadBlend("mad68v2dual_map");
    return t;
}

// The product id goes into the tag (0x32BD gives "mad60v2-32bd"), and the link keys its owed
// hand-back by the tag, so each id has a debt of its own.
Fgg2Model Fgg2Model::mad60v2(int pid) {
    return {
        format("mad60v2-%04x", unsigned(pid)), pid, 65, mad60v2Blend(), false, 0.033, 0.2, true};
}

// An id outside the dual list gets 72 positions and the table of titan68(); 0x3265 is in it and
// gets 144 and the dual table. The id is not checked against mad68v2Pids().
Fgg2Model Fgg2Model::mad68v2(int pid) {
    const auto& duals = mad68v2DualPids();
    const bool dual = std::find(duals.begin(), duals.end(), pid) != duals.end();
    return {format("mad68v2-%04x", unsigned(pid)),
            pid,
            dual ? 144 : 72,
            dual ? mad68v2DualBlend() : titan68().blend,
            false,
            0.033,
            0.2,
            true};
}

const Fgg2Model& Fgg2Model::mad75dual() {
    static const Fgg2Model m{"mad75dual", 0x3292, 176, Mad60Q::loadBlend("mad75dual_map"),
                             false,       0.033,  0.2, true};
    return m;
}

const std::vector<int>& Fgg2Model::mad60v2Pids() {
    static const std::vector<int> p = {0x32BD, 0x3256, 0x32AC, 0x32B1,
                                       0x32BE, 0x32BF, 0x32C7, 0x32D8};
    return p;
}

const std::vector<int>& Fgg2Model::mad68v2Pids() {
    static const std::vector<int> p = {0x3261, 0x32AB, 0x32D0, 0x32E0};
    return p;
}

const std::vector<int>& Fgg2Model::mad68v2DualPids() {
    static const std::vector<int> p = {0x3265, 0x32ED};
    return p;
}

// --- Family ----------------------------------------------------------------------

namespace Mad60Q {

const HidHelpers::KeyMapWithLeds& map() {
    static const auto m = HidHelpers::map("mad60q_map");
    return m;
}
const HidHelpers::KeyMapWithLeds& titanMap() {
    static const auto m = HidHelpers::map("titan68_map");
    return m;
}
const HidHelpers::KeyMapWithLeds& mad60v2Map() {
    static const auto m = HidHelpers::map("mad60v2_map");
    return m;
}
const HidHelpers::KeyMapWithLeds& mad75dualMap() {
    static const auto m = HidHelpers::map("mad75dual_map");
    return m;
}
const BlendTable& blend() {
    static const BlendTable t = loadBlend("mad60q_map");
    return t;
}

BlendTable loadBlend(const std::string& name, const KeyMap::Finder& finder) {
    BlendTable out;
    const auto doc = KeyMap::readDocument(name, finder);
    if (!doc || !doc->isObject()) return out;
    const QJsonObject o = doc->object();
    const QJsonValue b = o.value(QStringLiteral("blend"));
    // All or nothing: one entry that is no array, or one pair holding something other than
    // numbers, sends the whole file to the "entries" fallback.
    bool shaped = b.isArray();
    if (shaped) {
        for (const auto& entry : b.toArray()) {
            if (!entry.isArray()) {
                shaped = false;
                break;
            }
            for (const auto& pair : entry.toArray())
                if (!numbers(pair)) shaped = false;
        }
    }
    if (shaped) {
        for (const auto& entry : b.toArray()) {
            std::vector<BlendPair> pairs;
            for (const auto& pv : entry.toArray()) {
                const QJsonArray p = pv.toArray();
                if (p.size() != 2) continue;
                pairs.push_back({int64_t(p.at(0).toDouble()), p.at(1).toDouble()});
            }
            // Pushed even when no pair was kept, because the index is the layout position; a gap
            // would shift all later positions. make() gives no LED for an empty entry.
            out.push_back(std::move(pairs));
        }
        return out;
    }
    const QJsonValue e = o.value(QStringLiteral("entries"));
    if (!numbers(e)) return out;
    // Each number becomes a lone own slot of weight 1 (17 gives {17, 1.0}), so such an LED has no
    // neighbours to blend.
    for (const auto& v : e.toArray()) out.push_back({{int64_t(v.toDouble()), 1.0}});
    return out;
}

std::optional<std::vector<uint8_t>> pkt(uint8_t cmd, int par, int len,
                                        std::span<const uint8_t> data) {
    if (std::find(allowed.begin(), allowed.end(), cmd) == allowed.end()) return std::nullopt;
    // 56 is what remains of 64 bytes after the 8-byte header. len is passed apart from data, since
    // a read states a length but carries no bytes.
    if (data.size() > 56 || len > 56 || len < 0) return std::nullopt;
    std::vector<uint8_t> p(64, 0);
    p[0] = rid;
    p[1] = cmd;
    p[2] = uint8_t(par & 0xFF);
    p[3] = uint8_t((par >> 8) & 0xFF);
    p[4] = uint8_t(len);
    std::copy(data.begin(), data.end(), p.begin() + 8);
    // Bytes 5 and 6 are still 0 while summing, and the receiver counts them as 0 too, so they must
    // be filled in last. Command 0x12 with par 0, len 32 and no data sums to 0x32.
    unsigned sum = 0;
    for (size_t i = 1; i < 64; ++i) sum += p[i];
    p[5] = uint8_t(sum & 0xFF);
    p[6] = uint8_t((sum >> 8) & 0xFF);
    return p;
}

}  // namespace Mad60Q

// --- Colour algorithms --------------------------------------------------------------

namespace Mad60QBlend {

double lum(double r, double g, double b) {
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// The floor on ownW keeps the divisor in apply() above zero when the table gives the own key no
// weight.
std::optional<Mad60QLed> make(int64_t led, const std::vector<BlendPair>& entry) {
    if (entry.empty()) return std::nullopt;
    Mad60QLed l;
    l.led = led;
    l.own = entry[0].slot;
    l.ownW = std::max(entry[0].w, 0.0001);
    l.nbrs.assign(entry.begin() + 1, entry.end());
    return l;
}

// The frame is indexed by key slot, out by LED number. An LED that does not fit in out is skipped,
// and bytes no LED covers keep their former value.
void apply(std::span<const uint8_t> frame, const std::vector<Mad60QLed>& leds, bool on, bool low,
           std::vector<uint8_t>& out) {
    const auto colourOf = [&](int64_t slot) -> std::optional<std::array<double, 3>> {
        if (slot < 0 || frame.size() < size_t(slot) * 3 + 3) return std::nullopt;
        return std::array<double, 3>{double(frame[size_t(slot) * 3]),
                                     double(frame[size_t(slot) * 3 + 1]),
                                     double(frame[size_t(slot) * 3 + 2])};
    };
    for (const Mad60QLed& l : leds) {
        if (l.led < 0 || out.size() < size_t(l.led) * 3 + 3) continue;
        std::array<double, 3> own = colourOf(l.own).value_or(std::array<double, 3>{0, 0, 0});
        if (own[0] <= 4 && own[1] <= 4 && own[2] <= 4) own = {0, 0, 0};
        std::array<double, 3> c = own;
        const double lo = lum(own[0], own[1], own[2]);
        // A dark key takes no light from its neighbours, so an unlit key stays black beside a lit
        // one.
        if (on && lo >= dark) {
            std::vector<std::pair<std::array<double, 3>, double>> counted;
            double S = 0;
            for (const BlendPair& n : l.nbrs) {
                const auto nc = colourOf(n.slot);
                if (!nc) continue;
                const double ln = lum((*nc)[0], (*nc)[1], (*nc)[2]);
                if (ln < dark) continue;
                // The table weight shrinks with the difference in brightness: an own key at 200
                // and a neighbour at 50 leave a quarter of it.
                const double w = std::min(ln, lo) * n.w / std::max(ln, lo);
                if (!(w > 0)) continue;
                counted.emplace_back(*nc, w);
                S += w;
            }
            if (S > 0) {
                // Caps the neighbours together so that the own colour keeps at least ownMin of the
                // mix. With ownW 0.6 the cap is 0.2; an S of 0.5 gives t 0.4, and the own share is
                // 0.6 / 0.8 = 75%.
                const double cap = l.ownW * (1 - ownMin) / ownMin;
                const double t = S > cap ? cap / S : 1;
                for (size_t ch = 0; ch < 3; ++ch) {
                    double sum = own[ch] * l.ownW;
                    for (const auto& [nc, w] : counted) sum += nc[ch] * w * t;
                    c[ch] = sum / (l.ownW + S * t);
                }
            }
        }
        std::array<uint8_t, 3> b{byteOf(c[0]), byteOf(c[1]), byteOf(c[2])};
        if (low) {
            for (auto& v : b) v = Mad60QLow::table()[v];
            // The curve can push a dim colour under the limit after the first check: a grey of 20
            // becomes 4 and ends as black.
            if (b[0] <= 4 && b[1] <= 4 && b[2] <= 4) b = {0, 0, 0};
        }
        std::copy(b.begin(), b.end(), out.begin() + std::ptrdiff_t(l.led * 3));
    }
}

}  // namespace Mad60QBlend

namespace Mad60QLow {

// Below the knee the curve darkens (40 becomes 17); at 80 it meets the straight part, so there is
// no jump.
const std::array<uint8_t, 256>& table() {
    static const auto t = [] {
        std::array<uint8_t, 256> a{};
        for (int i = 0; i < 256; ++i)
            a[size_t(i)] = i < knee ? byteOf(knee * std::pow(i / double(knee), gamma)) : uint8_t(i);
        return a;
    }();
    return t;
}

}  // namespace Mad60QLow

namespace NearBlack {

// Works in place on whole pixels: 4,4,4 turns black, while 4,4,5 stays as it is. One or two bytes
// left over at the end are not touched.
void clean(std::span<uint8_t> frame) {
    if (frame.size() < 3) return;
    for (size_t k = 0; k + 2 < frame.size(); k += 3) {
        if (frame[k] <= limit && frame[k + 1] <= limit && frame[k + 2] <= limit)
            frame[k] = frame[k + 1] = frame[k + 2] = 0;
    }
}

}  // namespace NearBlack

}  // namespace ovik
