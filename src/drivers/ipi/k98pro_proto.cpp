/*
 * Builds and reads the byte layouts of the keyboard messages. A message passes the whitelist, is
 * cut into 56-byte data blocks and gets a header and checksum per packet; a reply is matched
 * against the query it should answer, and the body, model id and lighting decision are then drawn
 * from it. Colour payloads come in two forms: one merges near colours and packs them into whole
 * blocks, the other quantises channels and writes a single table with one entry per distinct
 * colour. Both shorten the payload by giving up colour accuracy only as far as their limits
 * demand.
 */
#include "drivers/ipi/k98pro_proto.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "log/lights_log.h"

namespace ovik::K98Pro {

namespace {

// Tried in this order. Tolerance 0 merges identical colours only, so a payload that fits at once
// keeps its exact colours.
constexpr std::array<int, 9> kTolerances = {0, 16, 24, 32, 48, 64, 96, 128, 192};
// Larger than the greatest distance between two RGB colours (about 442), so every LED joins the
// first cluster.
constexpr int kOneCluster = 1000;
constexpr int kOneClusterMax = 99;
constexpr size_t kChunk = 52;  // ids per record, so a record fills at most one block

std::string hexPair(uint8_t a, uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X %02X", unsigned(a), unsigned(b));
    return text;
}

// The layout without a report id has each field one byte earlier: length at 5, data from 6. That
// makes 6 + 56 = 62 the shortest report that can be read.
std::optional<Reply> withoutId(std::span<const uint8_t> r, uint8_t param) {
    if (r.size() < 62 || r[1] != param || r[3] != 1 || r[4] != 0) return std::nullopt;
    Reply out;
    out.n = r[5];
    std::copy_n(r.begin() + 6, blockSize, out.d.begin());
    return out;
}

}  // namespace

bool ok(uint8_t cmd, uint8_t param) {
    for (const OkCmd& c : okCmds) {
        if (c.cmd != cmd) continue;
        // The search stops at count because the rest of params is zero filler; otherwise 84 00
        // would pass.
        return std::find(c.params.begin(), c.params.begin() + std::ptrdiff_t(c.count), param) !=
               c.params.begin() + std::ptrdiff_t(c.count);
    }
    return false;
}

std::vector<Packet> packets(uint8_t cmd, uint8_t param, std::span<const uint8_t> data,
                            uint8_t rid) {
    if (!ok(cmd, param)) {
        LightsLog::write("[k98] 白名单外的包不发:" + hexPair(cmd, param));
        return {};
    }
    // Empty data still makes one packet, with length 0, which is how a bare query is sent. 57
    // bytes make two packets, the second with length 1.
    const size_t count = std::max<size_t>(1, (data.size() + blockSize - 1) / blockSize);
    if (count > maxMessagePackets) {
        LightsLog::write("[k98] 消息超过 255 包,不发:" + hexPair(cmd, param));
        return {};
    }
    std::vector<Packet> out(count);
    for (size_t i = 0; i < count; ++i) {
        Packet& p = out[i];
        p.fill(0);
        const size_t from = i * blockSize;
        const size_t len = from < data.size() ? std::min(blockSize, data.size() - from) : 0;
        p[0] = rid;
        p[1] = cmd;
        p[2] = param;
        p[3] = 0;
        p[4] = uint8_t(count);
        p[5] = uint8_t(i);
        p[6] = uint8_t(len);
        std::copy_n(data.begin() + std::ptrdiff_t(from), len, p.begin() + 7);
        // The last byte brings the sum of all 64 bytes to 0xFF modulo 256. A bare 82 01 with
        // report id 9 sums to 09 + 82 + 01 + 01 = 8D, so it ends in 72.
        unsigned sum = 0;
        for (size_t b = 0; b < packetSize - 1; ++b) sum += p[b];
        p[packetSize - 1] = uint8_t(0xFF - (sum & 0xFF));
    }
    return out;
}

std::optional<Reply> reply(std::span<const uint8_t> r, uint8_t cmd, uint8_t param, uint8_t rid) {
    if (r.size() < 62) return std::nullopt;
    if (r.size() >= 63 && r[0] == rid) {
        if (r[1] == cmd && r[2] == param && r[4] == 1 && r[5] == 0) {
            Reply out;
            out.n = r[6];
            std::copy_n(r.begin() + 7, blockSize, out.d.begin());
            return out;
        }
        // When the command has the same value as the report id, the first byte may be either one,
        // so the shorter layout is tried as well.
        return cmd == rid ? withoutId(r, param) : std::nullopt;
    }
    return r[0] == cmd ? withoutId(r, param) : std::nullopt;
}

std::optional<std::vector<uint8_t>> body(const std::optional<Reply>& r) {
    if (!r) return std::nullopt;
    // A length of 0 yields all 56 data bytes, so decide() can still read its flag bytes from such
    // a reply. Lengths above 56 are cut to 56.
    if (r->n <= 0) return std::vector<uint8_t>(r->d.begin(), r->d.end());
    const size_t n = std::min({size_t(r->n), blockSize, r->d.size()});
    return std::vector<uint8_t>(r->d.begin(), r->d.begin() + std::ptrdiff_t(n));
}

std::optional<uint64_t> uuid(const std::optional<Reply>& r) {
    const auto b = body(r);
    if (!b || b->size() < 6) return std::nullopt;
    uint64_t v = 0;
    // The first byte is the most significant: 11 00 00 00 00 10 becomes 0x110000000010.
    for (size_t i = 0; i < 6; ++i) v = (v << 8) | (*b)[i];
    return v;
}

Rt decide(const std::optional<Reply>& cap, const std::optional<Reply>& light) {
    const auto capBody = body(cap);
    const auto lightBody = body(light);
    const std::optional<int> capByte =
        capBody && capBody->size() >= 10 ? std::optional<int>((*capBody)[9]) : std::nullopt;
    const std::optional<int> rhythmByte =
        lightBody && lightBody->size() >= 18 ? std::optional<int>((*lightBody)[17]) : std::nullopt;
    // The order sets the result: the capability bit wins over the light state, and both win over
    // the empty reply. A body too short to hold its byte counts as unknown, not as zero.
    if (capByte && (*capByte & 1) != 0) return {Rt::Kind::cap, {}};
    if (rhythmByte && *rhythmByte != 0) return {Rt::Kind::rhythm, {}};
    // Only a reply with length 0 and all-zero data gets this kind. The same zeros with length 10
    // are a plain refusal and end in `no`.
    if (cap && cap->n == 0 &&
        std::all_of(cap->d.begin(), cap->d.end(), [](uint8_t b) { return b == 0; })) {
        return {Rt::Kind::capEmpty, {}};
    }
    if (!cap && !light) return Rt::no("82 0F / 82 09 都没回包(官方驱动开着?)");
    const auto num = [](const std::optional<int>& v) {
        return v ? std::to_string(*v) : std::string("-");
    };
    return Rt::no("固件说不支持实时灯光(82 0F data[9] = " + num(capByte) +
                  ",82 09 data[17] = " + num(rhythmByte) + ")");
}

// Greedy and dependent on LED order: each LED joins the first cluster whose current mean is near
// enough, and that moves the mean. With tolerance 16, reds 0, 16 and 24 share one cluster: 16 is
// 16 from 0, the mean becomes 8, and 24 is 16 from that.
std::vector<Group> cluster(std::span<const LedRecord> leds, int tol) {
    struct Cluster {
        long sum[3] = {0, 0, 0};
        long count = 0;
        std::vector<uint8_t> ids;
    };
    std::vector<Cluster> clusters;
    const double tol2 = double(tol) * double(tol);
    for (const LedRecord& led : leds) {
        Cluster* home = nullptr;
        for (Cluster& c : clusters) {
            double d2 = 0;
            for (int k = 0; k < 3; ++k) {
                const double d = double(c.sum[k]) / double(c.count) - double(led.c[size_t(k)]);
                d2 += d * d;
            }
            // The comparison must include equality, or tolerance 0 would not even join identical
            // colours.
            if (tol2 >= d2) {
                home = &c;
                break;
            }
        }
        if (!home) home = &clusters.emplace_back();
        for (int k = 0; k < 3; ++k) home->sum[k] += led.c[size_t(k)];
        ++home->count;
        home->ids.push_back(led.id);
    }
    std::vector<Group> groups;
    for (const Cluster& c : clusters) {
        std::array<uint8_t, 3> colour{};
        for (int k = 0; k < 3; ++k) {
            const double mean = double(c.sum[k]) / double(c.count);
            colour[size_t(k)] = uint8_t(std::min(255.0, std::floor(mean + 0.5)));
        }
        // Separate clusters can round to the same colour; joining them saves a 4-byte record
        // header.
        auto same = std::find_if(groups.begin(), groups.end(),
                                 [&](const Group& g) { return g.c == colour; });
        if (same != groups.end()) {
            same->ids.insert(same->ids.end(), c.ids.begin(), c.ids.end());
        } else {
            groups.push_back({colour, c.ids});
        }
    }
    return groups;
}

std::optional<std::vector<uint8_t>> packAligned(const std::vector<Group>& groups, int max) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> block;
    block.reserve(blockSize);
    size_t lastRecord = 0;
    const auto flush = [&] {
        if (block.empty()) return;
        if (block.size() < blockSize) {
            // Fill the block with the last LED again, under the same colour,
            // so that no record crosses into the next block.
            const size_t pad = blockSize - block.size();
            // The count grows with the padding. One record of 3 LEDs takes 7 bytes, gets 49
            // repeats and ends with count 52.
            block[lastRecord + 3] = uint8_t(block[lastRecord + 3] + pad);
            block.insert(block.end(), pad, block.back());
        }
        out.insert(out.end(), block.begin(), block.end());
        block.clear();
    };
    for (const Group& g : groups) {
        for (size_t from = 0; from < g.ids.size(); from += kChunk) {
            const size_t n = std::min(kChunk, g.ids.size() - from);
            // A record goes in whole or starts a new block. A group of 60 LEDs becomes records of
            // 52 and 8, each repeating the colour.
            if (block.size() + 4 + n > blockSize) flush();
            lastRecord = block.size();
            block.insert(block.end(), g.c.begin(), g.c.end());
            block.push_back(uint8_t(n));
            block.insert(block.end(), g.ids.begin() + std::ptrdiff_t(from),
                         g.ids.begin() + std::ptrdiff_t(from + n));
        }
    }
    flush();
    if (int(out.size() / blockSize) > max) return std::nullopt;
    return out;
}

std::vector<uint8_t> ipiData(std::span<const LedRecord> leds) {
    // Each pass clusters the original LEDs again, so rounding from one tolerance does not carry
    // into the next.
    for (int tol : kTolerances) {
        if (auto p = packAligned(cluster(leds, tol), ipiMaxPackets)) return std::move(*p);
    }
    // One average colour for all LEDs, allowed to exceed the usual four blocks: 52 LEDs fit in
    // each, so 208 fill four.
    if (auto p = packAligned(cluster(leds, kOneCluster), kOneClusterMax)) return std::move(*p);
    return {};
}

void colourTable(const Frame& frame, std::span<const int> ids, int deepest,
                 std::vector<uint8_t>& out, int* step) {
    // Distinct colours in the order of their first LED; the player thread
    // runs this every frame, so the groups live on the stack, a colour finds
    // its group through a small hash table, and the payload is written only
    // for the step that is kept (its length is 4 bytes a group and 1 an LED).
    // Steps 0 to 7: at step 8 nothing of a channel is left.
    static const auto levels = [] {
        // Built once, on the first call. At step 3 a value of 200 becomes 25 * 255 / 31 = 205; at
        // step 7 only 0 and 255 remain.
        std::array<std::array<uint8_t, 256>, 8> t{};
        for (int q = 0; q < 8; ++q) {
            for (int v = 0; v < 256; ++v) t[size_t(q)][size_t(v)] = quantise(uint8_t(v), q);
        }
        return t;
    }();
    std::array<uint32_t, 256> colours{};  // 0xRRGGBB
    std::array<uint8_t, 256> groupOf{};
    std::array<uint16_t, 256> members{};
    // Open addressing over twice the most groups there can be; a slot holds
    // its group + 1, 0 when free.
    std::array<uint16_t, 512> slots{};
    // The arrays below hold 256 entries, so ids after the first 256 are ignored.
    const size_t n = std::min<size_t>(ids.size(), 256);
    for (int s = 3;; ++s) {
        const std::array<uint8_t, 256>& level = levels[size_t(std::clamp(s, 0, 7))];
        // Only the slots need clearing for each step; colours and members are set when a group is
        // created.
        slots.fill(0);
        size_t groups = 0;
        for (size_t i = 0; i < n; ++i) {
            uint32_t c = 0;
            const size_t at = size_t(ids[i]) * 3;
            if (at + 2 < frame.size()) {
                c = uint32_t(level[frame[at]]) << 16 | uint32_t(level[frame[at + 1]]) << 8 |
                    level[frame[at + 2]];
            }
            // A collision moves on to the next slot, wrapping at 512. The search ends because at
            // most 256 slots are taken.
            size_t h = (c * 0x9E3779B1u) >> 23;  // 9 bits
            while (slots[h] != 0 && colours[slots[h] - 1u] != c) h = (h + 1) & 511;
            if (slots[h] == 0) {
                colours[groups] = c;
                members[groups] = 0;
                slots[h] = uint16_t(++groups);
            }
            const size_t g = slots[h] - 1u;
            groupOf[i] = uint8_t(g);
            ++members[g];
        }
        // With 98 LEDs, 39 groups give 254 bytes and are kept, while 40 give 258 and go one step
        // deeper. At the deepest step the payload is kept whatever its length.
        if (4 * groups + n > 255 && s < deepest) continue;
        // Each group: its colour, its count, its LEDs in order.
        out.resize(4 * groups + n);
        // Write position of each group's next LED. The headers are laid out first, leaving room
        // for the members, so one pass over the LEDs then fills every group in order.
        std::array<uint16_t, 256> next{};
        size_t at = 0;
        for (size_t g = 0; g < groups; ++g) {
            out[at] = uint8_t(colours[g] >> 16);
            out[at + 1] = uint8_t(colours[g] >> 8);
            out[at + 2] = uint8_t(colours[g]);
            out[at + 3] = uint8_t(members[g]);
            next[g] = uint16_t(at + 4);
            at += 4 + members[g];
        }
        for (size_t i = 0; i < n; ++i) out[next[groupOf[i]]++] = uint8_t(ids[i]);
        if (step) *step = s;
        return;
    }
}

}  // namespace ovik::K98Pro
