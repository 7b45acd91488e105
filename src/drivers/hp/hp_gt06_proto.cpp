/*
 * Turns a frame of RGB triples, one per slot, into checked 64-byte reports and reads the
 * keyboard's answers. makeFrame() picks the command; frameData() or beadFrameData() lists ids with
 * colours, quantise() merges colours until the payload fits, and packets() cuts it up once
 * whitelisted() has passed it. Memory carries centres and id assignments from frame to frame, and
 * its work part holds the results until the next call, so two calls must not share one Memory at
 * the same time. For reading, query() and beadQuery() build requests, reply() checks the envelope,
 * and identity() and beadRecords() check the content.
 */
#include "drivers/hp/hp_gt06_proto.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <limits>
#include <set>

namespace ovik::HpGt06Codec {

namespace {

struct ReadShape {
    uint8_t command, parameter;
};
ReadShape readShapeOf(Read r) {
    switch (r) {
        case Read::space:
            return {0xA1, 0x00};
        default:
            // For command 0x82 the enum's own value is the parameter byte, so the values of Read
            // are part of the protocol.
            return {0x82, uint8_t(r)};
    }
}

std::vector<int> ids16(const Bytes& data) {
    std::vector<int> out;
    // High byte first: 0x0E, 0x00 gives 3584. A single byte left at the end is ignored.
    for (size_t i = 0; i + 1 < data.size(); i += 2) out.push_back((data[i] << 8) | data[i + 1]);
    return out;
}

// Records [head bytes..., N, N items]: false when one does not fit or N is 0.
template <typename Each>
bool records(const Bytes& data, size_t head, Each each) {
    // With head 3, the bytes 255, 0, 0, 2, 5, 6 are one record: n is read at index 3, items 5 and
    // 6 go to `each`, and i ends at 6. Empty data passes, so the caller has to refuse it first.
    size_t i = 0;
    while (i < data.size()) {
        if (i + head + 1 > data.size()) return false;
        const size_t n = data[i + head];
        if (n == 0 || i + head + 1 + n > data.size()) return false;
        for (size_t k = 0; k < n; ++k) {
            if (!each(data[i + head + 1 + k])) return false;
        }
        i += head + 1 + n;
    }
    return true;
}

// The gate before packets() builds anything: a command, parameter or payload not described here
// never becomes a report.
bool whitelisted(uint8_t command, uint8_t parameter, const Bytes& data) {
    if (command == 0x82) {
        if (parameter == 0x0E || parameter == 0x0F) return data.empty();
        if (parameter == 0x02) return data == Bytes{0, 0};
        if (parameter == 0x01) return data == Bytes(6, 0);
        return false;
    }
    if (command == 0xA1) {
        // Ids are two bytes each, so a query carries one to ten of them.
        if (parameter != 0 || data.size() < 2 || data.size() > 20 || data.size() % 2) return false;
        const auto ids = ids16(data);
        // These two lie above keyCount and would fail the range test below; they pass only
        // together and in this order.
        if (ids == std::vector<int>{3584, 2304}) return true;
        std::set<int> seen;
        for (int id : ids) {
            if (id < 1 || id > keyCount || !seen.insert(id).second) return false;
        }
        return true;
    }
    if (command != 0x08) return false;
    if (parameter == 0x02) return data.size() == 3;
    if (data.empty() || data.size() > size_t(maxPayload)) return false;
    // Ids and LED numbers are bytes: a bit each tells whether it came before.
    std::bitset<256> seen;
    const auto first = [&seen](uint8_t v) {
        // Returns false for a number already seen, which makes records() stop and the whole
        // payload fail.
        if (seen.test(v)) return false;
        seen.set(v);
        return true;
    };
    if (parameter == 0x01) {
        const bool ok =
            records(data, 3, [&](uint8_t id) { return id >= 1 && id <= keyCount && first(id); });
        // No id repeats and all are in range, so the right count means that every key is listed
        // exactly once.
        return ok && seen.count() == size_t(keyCount);
    }
    if (parameter == 0x04) {
        const bool ok = records(data, 2, first);
        // Here the items are LED numbers. A key may have several, so the count may exceed keyCount
        // but not fall below it.
        return ok && seen.count() >= size_t(keyCount);
    }
    return false;
}

// Squared distance of a colour to a centre. Centres are means of colours, so
// every term stays within 255 and the sum fits an int.
int dist(const Rgb& c, int r, int g, int b) {
    const int dr = int(c[0]) - r, dg = int(c[1]) - g, db = int(c[2]) - b;
    return dr * dr + dg * dg + db * db;
}

using Span = Memory::Span;
using Work = Memory::Work;

// The smallest of d[from..to).
int least(const int* d, size_t from, size_t to) {
    int m = std::numeric_limits<int>::max();
    for (size_t j = from; j < to; ++j) m = std::min(m, d[j]);
    return m;
}

// k-means over the colour groups `g[0..n)` with the centres in w.cr / w.cg /
// w.cb (one array per channel, so that the distances to all centres are one
// plain loop). Every step picks exactly what a plain search over all groups
// and centres would (the first nearest centre, the first farthest group); the
// distances to the nearest centre are only kept up to date instead of
// searched again.
struct Quant {
    Work& w;
    // Points into w.groups, which must not change while this object is in use.
    const Span* g;
    size_t n;

    // The centres' arrays run on to a whole number of lanes, the rest far
    // off: every loop over them is whole vectors, and no far centre is ever
    // the nearest of a colour.
    static constexpr size_t kLanes = 8;
    // A channel is at most 255, so a filler lane is at least 3 * 769^2 = 1774083 away, while two
    // real colours are at most 3 * 255^2 = 195075 apart.
    static constexpr int16_t kFar = 1024;
    // A distance and its centre in one int: the smallest is the nearest
    // centre, the first among equals. 3 * kFar^2 << kShift stays below 2^31.
    static constexpr int kShift = 9;
    // The centre number has to fit in the low nine bits, so numbers run up to 511.
    static constexpr size_t kMaxCentres = size_t(1) << kShift;

    size_t size() const { return w.k; }
    void clear() {
        w.k = 0;
        w.cr.clear();
        w.cg.clear();
        w.cb.clear();
    }
    void set(size_t j, int r, int gr, int b) {
        w.cr[j] = int16_t(r);
        w.cg[j] = int16_t(gr);
        w.cb[j] = int16_t(b);
    }
    void set(size_t j, const Rgb& c) { set(j, c[0], c[1], c[2]); }
    // A centre's number is its index and stays the same until clear(). The ninth centre grows the
    // arrays from 8 to 16 lanes and leaves seven of them as filler.
    void add(int r, int gr, int b) {
        if (w.k == w.cr.size()) {
            w.cr.resize(w.k + kLanes, kFar);
            w.cg.resize(w.k + kLanes, kFar);
            w.cb.resize(w.k + kLanes, kFar);
        }
        set(w.k++, r, gr, b);
    }
    void add(const Rgb& c) { add(c[0], c[1], c[2]); }
    // The distance of `c` to every centre with the centre's number, into
    // w.d. Channels and their differences fit 16 bits, so the loop runs on
    // short lanes.
    int* dists(const Rgb& c) {
        // This is the padded length, not size(); filler lanes get a distance like the others.
        const size_t k = w.cr.size();
        w.d.resize(k);
        const int16_t r = c[0], gr = c[1], b = c[2];
        const int16_t* cr = w.cr.data();
        const int16_t* cg = w.cg.data();
        const int16_t* cb = w.cb.data();
        int* d = w.d.data();
        for (size_t j = 0; j < k; ++j) {
            const int16_t dr = int16_t(r - cr[j]), dg = int16_t(gr - cg[j]),
                          db = int16_t(b - cb[j]);
            // Distance 100 at centre 3 becomes 100 * 512 + 3 = 51203. Centre 5 at the same
            // distance gives 51205, so the plain minimum settles the tie for the lower number.
            d[j] = (int(dr) * dr + int(dg) * dg + int(db) * db) << kShift | int(j);
        }
        return d;
    }
    // The first nearest centre and its distance.
    std::pair<int, int> nearest(const Rgb& c) {
        // Unpacks the minimum: 51203 gives centre 3 and distance 100. At least one centre must
        // exist, as empty arrays would yield the int maximum, whose low bits name no centre.
        const int m = least(dists(c), 0, w.cr.size());
        return {m & int(kMaxCentres - 1), m >> kShift};
    }
    // The nearest centre of every group, into w.near / w.minD.
    void nearAll() {
        w.near.resize(n);
        w.minD.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // With no centre the distances are all zero, so farthest() decides by count and the
            // first centre lands on the biggest group.
            if (size() == 0) {
                w.near[i] = 0;
                w.minD[i] = 0;
                continue;
            }
            const auto [j, d] = nearest(g[i].rgb);
            w.near[i] = j;
            w.minD[i] = d;
        }
    }
    // Centre j has just moved (or was just added): mend w.near / w.minD.
    void moved(int j) {
        // Relies on w.near and w.minD having been right before centre j changed, and on no other
        // centre having changed since.
        const int r = w.cr[size_t(j)], gr = w.cg[size_t(j)], b = w.cb[size_t(j)];
        for (size_t i = 0; i < n; ++i) {
            if (w.near[i] == j) {
                // Its nearest centre moved away: search again.
                const auto [k, d] = nearest(g[i].rgb);
                w.near[i] = k;
                w.minD[i] = d;
                continue;
            }
            const int d = dist(g[i].rgb, r, gr, b);
            // On equal distance the lower number wins, as in nearest(); otherwise the mended
            // arrays would differ from a fresh search.
            if (d < w.minD[i] || (d == w.minD[i] && j < w.near[i])) {
                w.minD[i] = d;
                w.near[i] = j;
            }
        }
    }
    // The group farthest from every centre (the biggest among equals, then
    // the first), from w.minD.
    int farthest() const {
        // Stays -1 when there are no groups; callers test for it.
        int pick = -1;
        int pd = -1;
        for (size_t i = 0; i < n; ++i) {
            const int d = w.minD[i];
            if (pick < 0 || d > pd || (d == pd && g[i].count > g[size_t(pick)].count)) {
                pick = int(i);
                pd = d;
            }
        }
        return pick;
    }
    void kmeansRound() {
        const size_t k = size();
        w.weight.assign(k, 0);
        w.sum.assign(k, {0, 0, 0});
        for (size_t i = 0; i < n; ++i) {
            // All groups are assigned against the old centres, which move only after this loop.
            // Each group weighs as much as it has ids.
            const int j = nearest(g[i].rgb).first;
            const int64_t wt = g[i].count;
            w.weight[size_t(j)] += wt;
            for (int c = 0; c < 3; ++c) w.sum[size_t(j)][size_t(c)] += wt * g[i].rgb[size_t(c)];
        }
        bool empty = false;
        for (size_t j = 0; j < k; ++j) {
            const int64_t wt = w.weight[j];
            if (wt == 0) {
                // A centre without groups has no mean, so it keeps its place until the loop below
                // moves it.
                empty = true;
                continue;
            }
            // Integer division that rounds to nearest, halves up: sum 5 over weight 2 gives (10 +
            // 2) / 4 = 3.
            w.cr[j] = int16_t((2 * w.sum[j][0] + wt) / (2 * wt));
            w.cg[j] = int16_t((2 * w.sum[j][1] + wt) / (2 * wt));
            w.cb[j] = int16_t((2 * w.sum[j][2] + wt) / (2 * wt));
        }
        if (!empty) return;
        // Centres that won no group go to the group farthest from all
        // centres, one after the other.
        nearAll();
        for (size_t j = 0; j < k; ++j) {
            if (w.weight[j] != 0) continue;
            const int f = farthest();
            if (f < 0) continue;
            set(j, g[size_t(f)].rgb);
            // The chosen group now has distance 0, so the next empty centre goes to another group
            // if one is still off its centre.
            moved(int(j));
        }
    }
};

// Groups the items by colour (near-black as black) in w.groups / w.ids,
// ordered by colour, ids ascending in each.
void group(const Item* items, size_t count, Work& w) {
    w.keyed.clear();
    for (size_t i = 0; i < count; ++i) {
        Rgb c = items[i].rgb;
        // Folding dark colours into one key lets them share a single group instead of using up
        // several.
        if (std::max({c[0], c[1], c[2]}) <= nearBlack) c = {0, 0, 0};
        const uint32_t key = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        // Colour above, id in the low byte: colour 1, 2, 3 with id 5 is 0x01020305. One sort of
        // plain integers then orders by colour and, within it, by id.
        w.keyed.push_back(key << 8 | items[i].id);
    }
    std::sort(w.keyed.begin(), w.keyed.end());
    w.ids.clear();
    w.groups.clear();
    for (size_t i = 0; i < w.keyed.size(); ++i) {
        const int key = int(w.keyed[i] >> 8);
        if (w.groups.empty() || w.groups.back().key != key) {
            w.groups.push_back({key,
                                {uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)},
                                uint16_t(w.ids.size()),
                                0});
        }
        w.ids.push_back(uint8_t(w.keyed[i]));
        ++w.groups.back().count;
    }
}

// The quantiser: at most `limit` groups into w.out / w.outIds, black apart.
void quantise(const Item* items, size_t count, int limit, Memory& memory) {
    // Few enough colours pass through unchanged. Otherwise centres start from the last frame's,
    // missing ones are added, badly placed ones are moved, k-means settles them, and ids are
    // assigned with a leaning to their former centre.
    Work& w = memory.work;
    group(items, count, w);
    w.out.clear();
    w.outIds.clear();
    if (int(w.groups.size()) <= limit) {
        // The exact colours become the remembered centres, so a following frame with too many
        // colours starts from them. Black is left out, and its ids keep Memory::none.
        memory.centers.clear();
        memory.assign.fill(Memory::none);
        for (const Span& g : w.groups) {
            if (g.key != 0) {
                const auto idx = int16_t(memory.centers.size());
                memory.centers.push_back({g.rgb[0], g.rgb[1], g.rgb[2]});
                for (size_t k = 0; k < g.count; ++k) memory.assign[w.ids[g.first + k]] = idx;
            }
            Span o = g;
            o.first = uint16_t(w.outIds.size());
            w.outIds.insert(w.outIds.end(), w.ids.begin() + g.first,
                            w.ids.begin() + g.first + g.count);
            w.out.push_back(o);
        }
        return;
    }
    // Black has colour 0, so it sorts first.
    const bool black = w.groups.front().key == 0;
    // Black is not clustered and takes one place of the limit: at limit 37 with black present, 36
    // centres remain for the other colours.
    const Span* colour = w.groups.data() + (black ? 1 : 0);
    const size_t n = w.groups.size() - (black ? 1 : 0);
    // A command holds far fewer groups than the quantiser can number.
    const int K = std::clamp(black ? limit - 1 : limit, 1,
                             int(Quant::kMaxCentres - Quant::kLanes));
    Quant q{w, colour, n};
    q.clear();
    // The old centres are added in their old order, because memory.assign refers to them by
    // number.
    for (size_t j = 0; j < memory.centers.size() && int(j) < K; ++j) {
        q.add(memory.centers[j][0], memory.centers[j][1], memory.centers[j][2]);
    }
    if (int(q.size()) < K) {
        q.nearAll();
        // Each new centre goes to the group that the present ones serve worst.
        while (int(q.size()) < K) {
            const int f = q.farthest();
            if (f < 0) break;
            q.add(colour[size_t(f)].rgb);
            if (q.size() == 1) {
                q.nearAll();
            } else {
                q.moved(int(q.size()) - 1);
            }
        }
    }
    const size_t k = q.size();
    // A round gives up the centre that is cheapest to lose and puts it on the most costly group.
    // If that group has 4 ids at distance 25, C is 100; a centre whose groups cost 10 now and 50
    // with their second choice has a price of 40, so it moves.
    for (int r = 0; r < relocations; ++r) {
        w.own.assign(k, 0);
        w.alt.assign(k, 0);
        int worst = -1;
        int64_t C = -1;
        for (size_t gi = 0; gi < n; ++gi) {
            const Span& g = colour[gi];
            const int64_t wt = g.count;
            // The nearest centre and the nearest of the others.
            const auto [near, d1] = q.nearest(g.rgb);
            const auto b = size_t(near);
            int d2 = d1;
            if (k > 1) {
                // w.d still holds the distances from the nearest() call above. Blanking the winner
                // leaves the second nearest as the minimum, so no other search may come between.
                int* d = w.d.data();
                d[b] = std::numeric_limits<int>::max();
                d2 = least(d, 0, w.d.size()) >> Quant::kShift;
            }
            w.own[b] += d1 * wt;
            w.alt[b] += d2 * wt;
            if (d1 * wt > C) {
                C = d1 * wt;
                worst = int(gi);
            }
        }
        int j = -1;
        int64_t D = 0;
        for (size_t c = 0; c < k; ++c) {
            const int64_t cost = w.alt[c] - w.own[c];
            if (j < 0 || cost < D) {
                j = int(c);
                D = cost;
            }
        }
        // Giving up a centre would cost at least as much as the worst group does now, so further
        // moves are pointless.
        if (j < 0 || worst < 0 || D >= C) break;
        q.set(size_t(j), colour[size_t(worst)].rgb);
        q.kmeansRound();
    }
    // The number of rounds is fixed, without a test for convergence, which bounds the work per
    // frame.
    for (int r = 0; r < kmeansRounds; ++r) q.kmeansRound();

    // Each id to its nearest centre, or to last frame's when that is nearly
    // as near (keys keep their group while colours drift).
    w.sum.assign(k, {0, 0, 0});
    w.weight.assign(k, 0);  // ids per centre
    w.to.clear();
    w.assign.fill(Memory::none);
    for (size_t gi = 0; gi < n; ++gi) {
        const Span& g = colour[gi];
        const auto [b, d] = q.nearest(g.rgb);
        for (size_t m = 0; m < g.count; ++m) {
            const uint8_t id = w.ids[g.first + m];
            int to = b;
            const int prev = memory.assign[id];
            // With d = 100 an id stays with its former centre up to a distance of 150 +
            // stickySlack. The former number is checked first because this frame may have fewer
            // centres than the last.
            if (prev != Memory::none && prev < K && prev < int(k) &&
                int64_t(dist(g.rgb, w.cr[size_t(prev)], w.cg[size_t(prev)], w.cb[size_t(prev)])) <=
                    int64_t(d) + d / 2 + stickySlack) {
                to = prev;
            }
            // Centre in the high byte and id in the low one, so sorting gathers the ids of a
            // centre in ascending order.
            w.to.push_back(uint16_t(to << 8 | id));
            for (int c = 0; c < 3; ++c) w.sum[size_t(to)][size_t(c)] += g.rgb[size_t(c)];
            ++w.weight[size_t(to)];
            w.assign[id] = int16_t(to);
        }
    }
    std::sort(w.to.begin(), w.to.end());
    if (black) {
        const Span& g = w.groups.front();
        w.out.push_back({0, {0, 0, 0}, 0, g.count});
        w.outIds.insert(w.outIds.end(), w.ids.begin() + g.first, w.ids.begin() + g.first + g.count);
    }
    memory.centers.resize(k);
    size_t at = 0;
    for (size_t j = 0; j < k; ++j) {
        const int64_t cnt = w.weight[j];
        // A centre without ids keeps its entry in memory though it yields no group; removing it
        // would shift the numbers stored in memory.assign.
        memory.centers[j] = {w.cr[j], w.cg[j], w.cb[j]};
        if (cnt == 0) continue;
        Rgb c{};
        for (int m = 0; m < 3; ++m) {
            // The colour sent is the rounded mean of the ids really assigned, which can differ
            // from the k-means centre once ids have stayed with a former one.
            const int v = int((2 * w.sum[j][size_t(m)] + cnt) / (2 * cnt));
            memory.centers[j][size_t(m)] = v;
            c[size_t(m)] = uint8_t(v);
        }
        while (at < w.to.size() && (w.to[at] >> 8) < j) ++at;
        Span o{0, c, uint16_t(w.outIds.size()), uint16_t(cnt)};
        for (; at < w.to.size() && (w.to[at] >> 8) == j; ++at) w.outIds.push_back(uint8_t(w.to[at]));
        w.out.push_back(o);
    }
    memory.assign = w.assign;
}

Bytes fit(const Bytes& frame, size_t n) {
    // Slots missing at the end become black: a frame of 315 bytes padded to 321 gets zeros for
    // slots 105 and 106.
    Bytes b(n, 0);
    std::copy_n(frame.begin(), std::min(n, frame.size()), b.begin());
    return b;
}

}  // namespace

std::optional<Read> readOf(uint8_t raw) {
    switch (raw) {
        case 0x00:
        case 0x01:
        case 0x02:
        case 0x0E:
        case 0x0F:
            return Read(raw);
        default:
            return std::nullopt;
    }
}

std::optional<std::vector<Bytes>> packets(uint8_t command, uint8_t parameter, const Bytes& data) {
    if (!whitelisted(command, parameter, data)) return std::nullopt;
    // Rounds up to blocks of 56 bytes: 57 bytes need two packets. Empty data still needs one, as a
    // read without payload is a packet too.
    const size_t count = std::max<size_t>(1, (data.size() + 55) / 56);
    if (count > 255) return std::nullopt;
    std::vector<Bytes> out;
    for (size_t i = 0; i < count; ++i) {
        Bytes p(64, 0);
        // Byte 3 stays 0, bytes 4 and 5 hold packet count and index, byte 6 the payload length.
        // The payload follows from byte 7 and is zero-filled up to byte 62.
        p[0] = rid;
        p[1] = command;
        p[2] = parameter;
        p[4] = uint8_t(count);
        p[5] = uint8_t(i);
        const size_t from = i * 56;
        const size_t n = std::min<size_t>(56, data.size() - std::min(data.size(), from));
        p[6] = uint8_t(n);
        std::copy_n(data.begin() + long(from), n, p.begin() + 7);
        unsigned sum = 0;
        for (size_t k = 0; k < 63; ++k) sum += p[k];
        // Makes all 64 bytes add up to 0xFF in the low byte: if the first 63 sum to 0x123, this
        // one is 0xFF - 0x23 = 0xDC.
        p[63] = uint8_t(0xFF - (sum & 0xFF));
        out.push_back(std::move(p));
    }
    return out;
}

Bytes query(Read r) {
    const ReadShape s = readShapeOf(r);
    Bytes data;
    // The payloads have to match whitelisted() exactly, since the result of packets() is used
    // below without a test; change both together. 0x0046 is key 70.
    if (r == Read::space) data = {0x00, 0x46};
    if (r == Read::uuid) data = Bytes(6, 0);
    if (r == Read::firmware) data = {0, 0};
    return (*packets(s.command, s.parameter, data))[0];
}

std::optional<Reply> reply(const Bytes& report, Read r) {
    Bytes b;
    // Both forms are brought to 63 bytes without the report id, so the offsets below are one less
    // than in packets().
    if (report.size() == 63) {
        b = report;
    } else if (report.size() == 64 && report[0] == rid) {
        b.assign(report.begin() + 1, report.end());
    } else {
        return std::nullopt;
    }
    const ReadShape s = readShapeOf(r);
    if (b[0] != s.command || b[1] != s.parameter) return std::nullopt;
    // Only an answer of exactly one packet is taken: count 1, index 0, and a length that fits the
    // payload area.
    if (b[2] != 0 || b[3] != 1 || b[4] != 0 || b[5] > 56) return std::nullopt;
    // The id was stripped but is part of the checksum, so the sum starts with it.
    unsigned sum = rid;
    for (uint8_t v : b) sum += v;
    if ((sum & 0xFF) != 0xFF) return std::nullopt;
    // The data is always 56 bytes long and `length` tells how many of them count, so fixed offsets
    // such as data[9] stay in range.
    return Reply{b[5], Bytes(b.begin() + 6, b.begin() + 62)};
}

bool identity(const std::optional<Reply>& u, const std::optional<Reply>& f,
              const std::optional<Reply>& c) {
    if (!u || !f || !c) return false;
    if (u->length != 6) return false;
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v = (v << 8) | u->data[size_t(i)];
    if (v != uuid) return false;
    // The firmware number is low byte first, unlike the id above, which is high byte first.
    if (f->length != 2 || (f->data[0] | (f->data[1] << 8)) != testedFirmware) return false;
    return c->length == 10 && (c->data[9] & 1) != 0;
}

bool nameOK(const std::optional<std::string>& name) {
    if (!name) return false;
    std::string s = *name;
    const auto space = [](unsigned char ch) { return std::isspace(ch) != 0; };
    while (!s.empty() && space(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && space(static_cast<unsigned char>(s[i]))) ++i;
    s.erase(0, i);
    for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // The whole trimmed name must match: " hp gt06 " passes, while a name with anything after it
    // does not.
    return s == "HP GT06";
}

// Walks the items of a HID report descriptor. It accepts one whose collection with usage
// 0xFF60:0x61 carries, under report id `rid`, exactly 504 bits (63 bytes) of input and as many of
// output.
bool descriptorOK(const Bytes& d) {
    struct Global {
        uint32_t page = 0, size = 0, count = 0, rid = 0;
    };
    Global g;
    std::vector<Global> stack;
    std::vector<bool> coll;
    uint32_t usage = 0;
    bool haveUsage = false;
    uint64_t inBits = 0, outBits = 0;
    size_t i = 0;
    while (i < d.size()) {
        const uint8_t prefix = d[i];
        // A long item: the next byte is its data length, and 3 + length bytes are skipped unread.
        if (prefix == 0xFE) {
            if (i + 2 >= d.size()) return false;
            const size_t len = d[i + 1];
            if (i + 3 + len > d.size()) return false;
            i += 3 + len;
            continue;
        }
        const size_t sizeCode = prefix & 3;
        // Size code 3 stands for four bytes; 0, 1 and 2 stand for themselves.
        const size_t n = sizeCode == 3 ? 4 : sizeCode;
        if (i + 1 + n > d.size()) return false;
        uint32_t v = 0;
        for (size_t k = 0; k < n; ++k) v |= uint32_t(d[i + 1 + k]) << (8 * k);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        i += 1 + n;
        if (type == 1) {  // global
            if (tag == 0) g.page = v;
            if (tag == 7) g.size = v;
            if (tag == 8) g.rid = v;
            if (tag == 9) g.count = v;
            if (tag == 10) stack.push_back(g);
            if (tag == 11) {
                if (stack.empty()) return false;
                g = stack.back();
                stack.pop_back();
            }
        } else if (type == 2) {  // local
            if (tag == 0) {
                // A usage above 16 bits brings its own page. A short one takes the current page:
                // page 0xFF60 and usage 0x61 give 0xFF600061.
                usage = v > 0xFFFF ? v : ((g.page << 16) | v);
                haveUsage = true;
            }
        } else if (type == 0) {  // main
            if (tag == 10) {
                // Collections nested inside the wanted one count as part of it.
                const bool parent = !coll.empty() && coll.back();
                coll.push_back(parent ||
                               (haveUsage && (usage >> 16) == 0xFF60 && (usage & 0xFFFF) == 0x61));
            } else if (tag == 12) {
                if (coll.empty()) return false;
                coll.pop_back();
            } else if ((tag == 8 || tag == 9) && g.rid == rid && !coll.empty() && coll.back()) {
                // Both factors are bounded before they are multiplied, and a field larger than the
                // whole report fails at once.
                if (g.size < 1 || g.size > 504 || g.count < 1 || g.count > 504 ||
                    uint64_t(g.size) * g.count > 504) {
                    return false;
                }
                (tag == 8 ? inBits : outBits) += uint64_t(g.size) * g.count;
            }
            // Usages hold only up to the next main item, so they are cleared after each one.
            usage = 0;
            haveUsage = false;
        }
    }
    return stack.empty() && coll.empty() && inBits == 504 && outBits == 504;
}

uint16_t rgb565(const uint8_t* c) {
    return uint16_t(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3));
}

std::array<uint8_t, 3> expand565(uint16_t v) {
    const unsigned r5 = (v >> 11) & 0x1F, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
    // The top bits are repeated at the bottom so that full scale stays full: 31 becomes 248 + 7 =
    // 255. Packing the result again gives the same 16-bit value.
    return {uint8_t((r5 << 3) | (r5 >> 2)), uint8_t((g6 << 2) | (g6 >> 4)),
            uint8_t((b5 << 3) | (b5 >> 2))};
}

bool beadTableOK(const BeadTable& t) {
    // Slots are numbered from 1, so entry 0 exists but must stay empty.
    if (t.size() != size_t(slotCount) || !t[0].empty()) return false;
    for (int s = 1; s <= keyCount; ++s) {
        if (t[size_t(s)].empty()) return false;
    }
    if (t[70].size() != 3 || t[105].size() > 4 || t[106].size() > 4) return false;
    std::bitset<256> seen;
    size_t total = 0;
    for (const auto& e : t) {
        total += e.size();
        for (uint8_t led : e) {
            // An LED in two slots would appear twice in a frame, which whitelisted() refuses.
            if (seen.test(led)) return false;
            seen.set(led);
        }
    }
    // At 150 LEDs beadFrameData() still has room for (255 - 150) / 3 = 35 groups.
    return total <= 150;
}

std::optional<Bytes> beadQuery(const std::vector<int>& ids) {
    Bytes data;
    for (int id : ids) {
        if (id < 0 || id > 0xFFFF) return std::nullopt;
        data.push_back(uint8_t(id >> 8));
        data.push_back(uint8_t(id));
    }
    auto p = packets(0xA1, 0x00, data);
    // Also empty for ids that the whitelist refuses, such as repeated ones or more than ten at
    // once.
    if (!p || p->size() != 1) return std::nullopt;
    return (*p)[0];
}

std::optional<std::map<int, std::vector<uint8_t>>> beadRecords(const std::optional<Reply>& r,
                                                               const std::vector<int>& ids) {
    if (!r || r->length <= 3 || size_t(r->length) > r->data.size()) return std::nullopt;
    const size_t len = size_t(r->length);
    std::map<int, std::vector<uint8_t>> out;
    size_t i = 0;
    while (i < len) {
        // A record is a two-byte id, a count and that many LED numbers: 0, 70, 3, 10, 11, 12 gives
        // key 70 the LEDs 10, 11 and 12. A record that is cut short discards the whole answer.
        if (i + 3 > len) return std::nullopt;
        const int id = (r->data[i] << 8) | r->data[i + 1];
        const size_t n = r->data[i + 2];
        if (i + 3 + n > len) return std::nullopt;
        if (out.count(id)) return std::nullopt;
        out[id] =
            std::vector<uint8_t>(r->data.begin() + long(i + 3), r->data.begin() + long(i + 3 + n));
        i += 3 + n;
    }
    std::set<int> asked(ids.begin(), ids.end()), got;
    for (const auto& [id, leds] : out) got.insert(id);
    // The ids must be exactly those asked for, so a well-formed answer to a different query is not
    // accepted.
    if (asked != got) return std::nullopt;
    return out;
}

// ------------------------------------------------------------ quantiser

std::vector<Group> colorGroups(const std::vector<Item>& items, int limit, Memory& memory) {
    quantise(items.data(), items.size(), limit, memory);
    const Work& w = memory.work;
    // Copied out of memory.work, so the groups stay valid after the next call overwrites it.
    std::vector<Group> out;
    for (const Span& g : w.out) {
        out.push_back({g.rgb, Bytes(w.outIds.begin() + g.first,
                                    w.outIds.begin() + g.first + g.count)});
    }
    return out;
}

std::optional<Bytes> frameData(const Bytes& frame, Memory& memory) {
    if (frame.size() < 315) return std::nullopt;
    auto& items = memory.work.items;
    items.clear();
    for (int k = 1; k <= keyCount; ++k) {
        items.push_back(
            {uint8_t(k),
             {frame[size_t(3 * k)], frame[size_t(3 * k + 1)], frame[size_t(3 * k + 2)]}});
    }
    // A group costs four bytes besides its ids. At 37 groups that is 148, which leaves 107 of the
    // 255 bytes for ids.
    quantise(items.data(), items.size(), 37, memory);
    const Work& w = memory.work;
    Bytes data;
    data.reserve(size_t(maxPayload) + 1);
    for (const Span& g : w.out) {
        data.insert(data.end(), g.rgb.begin(), g.rgb.end());
        data.push_back(uint8_t(g.count));
        data.insert(data.end(), w.outIds.begin() + g.first, w.outIds.begin() + g.first + g.count);
    }
    if (data.size() >= 256) return std::nullopt;
    return data;
}

std::optional<Bytes> beadFrameData(const Bytes& frame, const BeadTable& beads, Memory& memory) {
    if (frame.size() < 321 || !beadTableOK(beads)) return std::nullopt;
    auto& items = memory.work.items;
    items.clear();
    for (int s = 1; s <= 106; ++s) {
        // Colours are reduced to what the command can carry before they are grouped, so shades
        // that look the same on the wire do not take up separate groups.
        const auto shown = expand565(rgb565(&frame[size_t(3 * s)]));
        for (uint8_t led : beads[size_t(s)]) items.push_back({led, shown});
    }
    const int n = int(items.size());
    // A group costs three bytes here: with 110 LEDs, (255 - 110) / 3 = 48 groups, and 144 + 110 =
    // 254 bytes fit.
    const int limit = std::min((255 - n) / 3, n);
    quantise(items.data(), items.size(), limit, memory);
    const Work& w = memory.work;
    Bytes data;
    data.reserve(size_t(maxPayload) + 1);
    for (const Span& g : w.out) {
        const uint16_t v = rgb565(g.rgb.data());
        data.push_back(uint8_t(v >> 8));
        data.push_back(uint8_t(v));
        data.push_back(uint8_t(g.count));
        data.insert(data.end(), w.outIds.begin() + g.first, w.outIds.begin() + g.first + g.count);
    }
    if (data.size() >= 256) return std::nullopt;
    return data;
}

// A frame of one colour sent as command 0x02 bypasses the quantiser, so `memory` keeps the centres
// of the last grouped frame. A given table must have all its slots, since 105 and 106 are indexed
// directly.
std::optional<Frame> makeFrame(const Bytes& frame, bool fullBoardSupported,
                               const std::optional<BeadTable>& beads, Memory& memory) {
    if (frame.size() <= 314) return std::nullopt;
    const Bytes f = fit(frame, 321);
    bool uniform = true;
    // Compares the slots up to keyCount only; 105 and 106 may differ from them.
    for (int s = 2; s <= keyCount && uniform; ++s) {
        uniform = std::equal(f.begin() + 3 * s, f.begin() + 3 * s + 3, f.begin() + 3);
    }
    Frame out{0x08, 0, {}, {}};
    std::optional<Bytes> data;
    const Bytes solid(f.begin() + 3, f.begin() + 6);
    if (beads) {
        // With LEDs in slot 105 or 106 even a uniform frame goes out as 0x04, because `uniform`
        // says nothing about the colours of those two.
        if ((*beads)[105].empty() && (*beads)[106].empty() && fullBoardSupported && uniform) {
            out.parameter = 0x02;
            data = solid;
        } else {
            out.parameter = 0x04;
            data = beadFrameData(f, *beads, memory);
        }
    } else if (fullBoardSupported && uniform) {
        out.parameter = 0x02;
        data = solid;
    } else {
        out.parameter = 0x01;
        data = frameData(f, memory);
    }
    if (!data) return std::nullopt;
    auto p = packets(out.command, out.parameter, *data);
    if (!p) return std::nullopt;
    out.data = std::move(*data);
    out.packets = std::move(*p);
    return out;
}

}  // namespace ovik::HpGt06Codec
