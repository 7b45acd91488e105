/*
 * Turns frames of slot colours into checksummed 64-byte packets and checks what the keyboard
 * answers. makeFrame() picks a solid, per-key or per-LED form, colorGroups() reduces the colours
 * until the payload fits, and packets() refuses whatever the whitelist does not know before
 * splitting it. On the way back, reply() validates one report, and identity() and beadRecords()
 * read its data. Nothing here does I/O; the one state carried between calls is the caller's
 * Memory, which keeps colour groups steady from frame to frame and so should stay with one stream
 * of frames.
 */
#include "drivers/hp/hp_gt06_codec.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

namespace ovik::HpGt06Codec {

namespace {

struct ReadShape {
    uint8_t command, parameter;
};
// The space query has its own command; for the other reads the enum's value is itself the
// parameter byte.
ReadShape readShapeOf(Read r) {
    switch (r) {
        case Read::space:
            return {0xA1, 0x00};
        default:
            return {0x82, uint8_t(r)};
    }
}

std::vector<int> ids16(const Bytes& data) {
    std::vector<int> out;
    for (size_t i = 0; i + 1 < data.size(); i += 2) out.push_back((data[i] << 8) | data[i + 1]);
    return out;
}

// Records [head bytes..., N, N items]: false when one does not fit or N is 0.
template <typename Each>
bool records(const Bytes& data, size_t head, Each each) {
    size_t i = 0;
    while (i < data.size()) {
        // The count byte must lie inside the data before it is read. With head 3, a record of two
        // items takes 3 + 1 + 2 = 6 bytes. Empty data passes, so callers that need content refuse
        // it beforehand.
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

// The gate for everything packets() builds. Reads must carry their exact fixed payload, and
// lighting data must parse to its last byte, so a new kind of request has to be added here before
// it can be sent.
bool whitelisted(uint8_t command, uint8_t parameter, const Bytes& data) {
    if (command == 0x82) {
        if (parameter == 0x0E || parameter == 0x0F) return data.empty();
        if (parameter == 0x02) return data == Bytes{0, 0};
        if (parameter == 0x01) return data == Bytes(6, 0);
        return false;
    }
    if (command == 0xA1) {
        if (parameter != 0 || data.size() < 2 || data.size() > 20 || data.size() % 2) return false;
        const auto ids = ids16(data);
        // This exact pair, bytes 0E 00 09 00, is accepted before the key range is applied; other
        // queries need distinct ids from 1 to keyCount.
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
    std::set<int> seen;
    if (parameter == 0x01) {
        const bool ok = records(data, 3, [&seen](uint8_t id) {
            return id >= 1 && id <= keyCount && seen.insert(id).second;
        });
        // Ids are in range and distinct, so a full count means that each key appears exactly once.
        return ok && seen.size() == size_t(keyCount);
    }
    if (parameter == 0x04) {
        // LED numbers have no range check here, only uniqueness and a minimum count.
        const bool ok = records(data, 2, [&seen](uint8_t led) { return seen.insert(led).second; });
        return ok && seen.size() >= size_t(keyCount);
    }
    return false;
}

// Squared distance, which orders colours as the true distance would and stays in integers.
int64_t dist(const Rgb& c, const std::array<int, 3>& m) {
    int64_t d = 0;
    for (int i = 0; i < 3; ++i) {
        const int64_t e = int64_t(c[size_t(i)]) - m[size_t(i)];
        d += e * e;
    }
    return d;
}

// The ids that share one colour; `key` is that colour packed as 0xRRGGBB, so 0 is black.
struct CGroup {
    int key = 0;
    Rgb rgb{};
    Bytes ids;
};

// Weighted k-means over colour groups, each weighing as much as it has ids. `groups` is a
// reference, so the vector must outlive this object.
struct Quant {
    std::vector<CGroup>& groups;
    std::vector<std::array<int, 3>> centers;

    // Returns the center's index and squared distance; on a tie the lower index wins, which keeps
    // results repeatable.
    std::pair<int, int64_t> nearest(const Rgb& c) const {
        int best = 0;
        int64_t bd = std::numeric_limits<int64_t>::max();
        for (size_t j = 0; j < centers.size(); ++j) {
            const int64_t d = dist(c, centers[j]);
            if (d < bd) {
                bd = d;
                best = int(j);
            }
        }
        return {best, bd};
    }
    // The group worst served by the present centers, the larger one on a tie. Without centers each
    // distance is 0, so the largest group is picked first; without groups the result is -1.
    int farthest() const {
        int pick = -1;
        int64_t pd = -1;
        for (size_t g = 0; g < groups.size(); ++g) {
            const int64_t d = centers.empty() ? 0 : nearest(groups[g].rgb).second;
            if (pick < 0 || d > pd ||
                (d == pd && groups[g].ids.size() > groups[size_t(pick)].ids.size())) {
                pick = int(g);
                pd = d;
            }
        }
        return pick;
    }
    void kmeansRound() {
        std::vector<int64_t> weight(centers.size(), 0);
        std::vector<std::array<int64_t, 3>> sum(centers.size(), {0, 0, 0});
        for (const CGroup& g : groups) {
            const int j = nearest(g.rgb).first;
            const int64_t w = int64_t(g.ids.size());
            weight[size_t(j)] += w;
            for (int c = 0; c < 3; ++c) sum[size_t(j)][size_t(c)] += w * g.rgb[size_t(c)];
        }
        for (size_t j = 0; j < centers.size(); ++j) {
            if (weight[j] == 0) continue;
            for (int c = 0; c < 3; ++c) {
                // Rounds the weighted mean to nearest, halves up: sum 5 over weight 2 gives (10 +
                // 2) / 4 = 3.
                centers[j][size_t(c)] = int((2 * sum[j][size_t(c)] + weight[j]) / (2 * weight[j]));
            }
        }
        // Centers without members move only after the means are updated, so farthest() measures
        // against the new positions. Each one moved counts for the next.
        for (size_t j = 0; j < centers.size(); ++j) {
            if (weight[j] != 0) continue;
            const int f = farthest();
            if (f >= 0) {
                const Rgb& c = groups[size_t(f)].rgb;
                centers[j] = {c[0], c[1], c[2]};
            }
        }
    }
};

std::array<int, 3> wide(const Rgb& c) {
    return {c[0], c[1], c[2]};
}

Bytes fit(const Bytes& frame, size_t n) {
    Bytes b(n, 0);
    std::copy_n(frame.begin(), std::min(n, frame.size()), b.begin());
    return b;
}

}  // namespace

// Admits the listed values only, so a raw byte cannot become a Read that the switch and query() do
// not expect.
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

// Splits the data into packets of up to 56 bytes: seven header bytes, the data, and a checksum at
// 63. Byte 3 stays zero. Returns nothing when the whitelist refuses the request.
std::optional<std::vector<Bytes>> packets(uint8_t command, uint8_t parameter, const Bytes& data) {
    if (!whitelisted(command, parameter, data)) return std::nullopt;
    // Empty data still needs one packet. 255 bytes give (255 + 55) / 56 = 5 packets, the last
    // holding 255 - 224 = 31.
    const size_t count = std::max<size_t>(1, (data.size() + 55) / 56);
    if (count > 255) return std::nullopt;
    std::vector<Bytes> out;
    for (size_t i = 0; i < count; ++i) {
        Bytes p(64, 0);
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
        // Chosen so that all 64 bytes add up to 0xFF in the low byte, the same test reply()
        // applies.
        p[63] = uint8_t(0xFF - (sum & 0xFF));
        out.push_back(std::move(p));
    }
    return out;
}

// The result is dereferenced unchecked, so these payloads must stay in step with whitelisted().
// Each fits one packet, hence the first is the whole query.
Bytes query(Read r) {
    const ReadShape s = readShapeOf(r);
    Bytes data;
    if (r == Read::space) data = {0x00, 0x46};
    if (r == Read::uuid) data = Bytes(6, 0);
    if (r == Read::firmware) data = {0, 0};
    return (*packets(s.command, s.parameter, data))[0];
}

// Accepts a report with or without its leading report id and drops the id, so offsets in `b` are
// one lower than in packets(). The data returned is the full 56 bytes; `length` tells how many
// count.
std::optional<Reply> reply(const Bytes& report, Read r) {
    Bytes b;
    if (report.size() == 63) {
        b = report;
    } else if (report.size() == 64 && report[0] == rid) {
        b.assign(report.begin() + 1, report.end());
    } else {
        return std::nullopt;
    }
    const ReadShape s = readShapeOf(r);
    if (b[0] != s.command || b[1] != s.parameter) return std::nullopt;
    // Only a complete answer in a single packet is taken: count 1, index 0.
    if (b[2] != 0 || b[3] != 1 || b[4] != 0 || b[5] > 56) return std::nullopt;
    // The id was removed or never delivered but belongs to the checksum, so the sum starts with
    // it.
    unsigned sum = rid;
    for (uint8_t v : b) sum += v;
    if ((sum & 0xFF) != 0xFF) return std::nullopt;
    return Reply{b[5], Bytes(b.begin() + 6, b.begin() + 62)};
}

// All three replies must be there and match. The UUID is read high byte first, the firmware number
// low byte first.
bool identity(const std::optional<Reply>& u, const std::optional<Reply>& f,
              const std::optional<Reply>& c) {
    if (!u || !f || !c) return false;
    if (u->length != 6) return false;
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v = (v << 8) | u->data[size_t(i)];
    if (v != uuid) return false;
    if (f->length != 2 || (f->data[0] | (f->data[1] << 8)) != testedFirmware) return false;
    return c->length == 10 && (c->data[9] & 1) != 0;
}

bool nameOK(const std::optional<std::string>& name) {
    if (!name) return false;
    std::string s = *name;
    // The ctype functions need a value in unsigned char range; a negative char would be undefined
    // behaviour.
    const auto space = [](unsigned char ch) { return std::isspace(ch) != 0; };
    while (!s.empty() && space(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && space(static_cast<unsigned char>(s[i]))) ++i;
    // Only the ends are trimmed: " hp gt06 " passes, while two spaces inside the name fail.
    s.erase(0, i);
    for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return s == "HP GT06";
}

// Walks a HID report descriptor and accepts it when the collection with page FF60, usage 61
// carries exactly 504 input and 504 output bits under our report id. That is 63 bytes each way, a
// 64-byte packet less its id. Truncated items and unbalanced stacks are refused.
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
        // A long item: prefix, length byte, tag byte, then the data, so 3 + len bytes are skipped.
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
                // A value above 16 bits already carries its page in the high half; a short one
                // takes the current global page.
                usage = v > 0xFFFF ? v : ((g.page << 16) | v);
                haveUsage = true;
            }
        } else if (type == 0) {  // main
            if (tag == 10) {
                // Nested collections inherit the match, so fields deeper inside the wanted
                // collection are counted too.
                const bool parent = !coll.empty() && coll.back();
                coll.push_back(parent ||
                               (haveUsage && (usage >> 16) == 0xFF60 && (usage & 0xFFFF) == 0x61));
            } else if (tag == 12) {
                if (coll.empty()) return false;
                coll.pop_back();
            } else if ((tag == 8 || tag == 9) && g.rid == rid && !coll.empty() && coll.back()) {
                // Each factor is bounded before the product, and the product is 64-bit, so hostile
                // sizes cannot wrap into a valid total.
                if (g.size < 1 || g.size > 504 || g.count < 1 || g.count > 504 ||
                    uint64_t(g.size) * g.count > 504) {
                    return false;
                }
                (tag == 8 ? inBits : outBits) += uint64_t(g.size) * g.count;
            }
            // Local items apply to one main item only; a kept usage would leak into the next
            // collection.
            usage = 0;
            haveUsage = false;
        }
    }
    return stack.empty() && coll.empty() && inBits == 504 && outBits == 504;
}

uint16_t rgb565(const uint8_t* c) {
    return uint16_t(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3));
}

// Copies the top bits into the freed low bits so that full scale stays 255. Red 200 becomes 25 in
// five bits and comes back as 200 | 6 = 206.
std::array<uint8_t, 3> expand565(uint16_t v) {
    const unsigned r5 = (v >> 11) & 0x1F, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
    return {uint8_t((r5 << 3) | (r5 >> 2)), uint8_t((g6 << 2) | (g6 >> 4)),
            uint8_t((b5 << 3) | (b5 >> 2))};
}

// Slot 0 must have no LED and each key at least one, and no LED may belong to two slots, since a
// frame naming an LED twice would be refused by the whitelist.
bool beadTableOK(const BeadTable& t) {
    if (t.size() != size_t(slotCount) || !t[0].empty()) return false;
    for (int s = 1; s <= keyCount; ++s) {
        if (t[size_t(s)].empty()) return false;
    }
    if (t[70].size() != 3 || t[105].size() > 4 || t[106].size() > 4) return false;
    std::set<int> seen;
    size_t total = 0;
    for (const auto& e : t) {
        total += e.size();
        for (uint8_t led : e) {
            if (!seen.insert(led).second) return false;
        }
    }
    // With 150 LEDs, beadFrameData() still has (255 - 150) / 3 = 35 groups to spend.
    return total <= 150;
}

std::optional<Bytes> beadQuery(const std::vector<int>& ids) {
    Bytes data;
    for (int id : ids) {
        // Without this check the two byte casts would cut a larger id down to another one, such as
        // 65537 to 1.
        if (id < 0 || id > 0xFFFF) return std::nullopt;
        data.push_back(uint8_t(id >> 8));
        data.push_back(uint8_t(id));
    }
    auto p = packets(0xA1, 0x00, data);
    if (!p || p->size() != 1) return std::nullopt;
    return (*p)[0];
}

// Parses records of a two-byte id, a count and that many LEDs: 00 46 03 and three bytes give slot
// 70 three LEDs. A count of 0 yields an empty list; a repeated id or a cut record voids the whole
// reply.
std::optional<std::map<int, std::vector<uint8_t>>> beadRecords(const std::optional<Reply>& r,
                                                               const std::vector<int>& ids) {
    if (!r || r->length <= 3 || size_t(r->length) > r->data.size()) return std::nullopt;
    const size_t len = size_t(r->length);
    std::map<int, std::vector<uint8_t>> out;
    size_t i = 0;
    while (i < len) {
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
    // The answer must cover exactly the ids asked for, in whatever order.
    if (asked != got) return std::nullopt;
    return out;
}

// ------------------------------------------------------------ quantiser

std::vector<Group> colorGroups(const std::vector<Item>& items, int limit, Memory& memory) {
    // The map orders groups by packed colour, so equal input gives equal output whatever the order
    // of the items, and black comes first.
    std::map<int, CGroup> byKey;
    for (const Item& it : items) {
        Rgb c = it.rgb;
        if (std::max({c[0], c[1], c[2]}) <= nearBlack) c = {0, 0, 0};
        const int key = (c[0] << 16) | (c[1] << 8) | c[2];
        auto& g = byKey[key];
        g.key = key;
        g.rgb = c;
        g.ids.push_back(it.id);
    }
    std::vector<CGroup> all;
    for (auto& [k, g] : byKey) {
        std::sort(g.ids.begin(), g.ids.end());
        all.push_back(std::move(g));
    }
    // Few enough colours are sent exactly. Memory is rebuilt from them, black left out, so that a
    // following frame that needs reducing starts from these centers.
    if (int(all.size()) <= limit) {
        memory.centers.clear();
        memory.assign.clear();
        std::vector<Group> out;
        for (const CGroup& g : all) {
            if (g.key != 0) {
                const int idx = int(memory.centers.size());
                memory.centers.push_back(wide(g.rgb));
                for (uint8_t id : g.ids) memory.assign[id] = idx;
            }
            out.push_back({g.rgb, g.ids});
        }
        return out;
    }
    // Black is kept out of the averaging, otherwise dark LEDs would take on a tint and lit ones
    // would dim.
    std::optional<CGroup> black;
    std::vector<CGroup> colour;
    for (CGroup& g : all) {
        if (g.key == 0) {
            black = g;
        } else {
            colour.push_back(g);
        }
    }
    // Black uses up one group: a limit of 37 leaves 36 centers.
    const int K = std::max(1, black ? limit - 1 : limit);
    // Starting from the last frame's centers, in the same order, keeps the remembered indexes
    // meaningful and the colours steady.
    Quant q{colour, {}};
    for (size_t j = 0; j < memory.centers.size() && int(j) < K; ++j)
        q.centers.push_back(memory.centers[j]);
    while (int(q.centers.size()) < K) {
        const int f = q.farthest();
        if (f < 0) break;
        q.centers.push_back(wide(colour[size_t(f)].rgb));
    }
    // Tries to move one center to where it helps more. `own` is what a center's groups cost now,
    // `alt` what they would cost at their second nearest center, so the smallest difference D
    // marks the center least missed.
    for (int r = 0; r < relocations; ++r) {
        std::vector<int64_t> own(q.centers.size(), 0), alt(q.centers.size(), 0);
        int worst = -1;
        int64_t C = -1;
        for (size_t gi = 0; gi < colour.size(); ++gi) {
            const CGroup& g = colour[gi];
            const int64_t w = int64_t(g.ids.size());
            const auto [b, d1] = q.nearest(g.rgb);
            int64_t d2 = std::numeric_limits<int64_t>::max();
            for (size_t j = 0; j < q.centers.size(); ++j) {
                if (int(j) != b) d2 = std::min(d2, dist(g.rgb, q.centers[j]));
            }
            // A single center has no second nearest; using d1 also keeps the multiplication below
            // from overflowing.
            if (d2 == std::numeric_limits<int64_t>::max()) d2 = d1;
            own[size_t(b)] += d1 * w;
            alt[size_t(b)] += d2 * w;
            if (d1 * w > C) {
                C = d1 * w;
                worst = int(gi);
            }
        }
        int j = -1;
        int64_t D = 0;
        for (size_t c = 0; c < q.centers.size(); ++c) {
            const int64_t cost = alt[c] - own[c];
            if (j < 0 || cost < D) {
                j = int(c);
                D = cost;
            }
        }
        // Moving pays only while losing the center costs less than the worst group's error: D 40
        // against C 90 moves it, D 90 stops the loop.
        if (j < 0 || worst < 0 || D >= C) break;
        q.centers[size_t(j)] = wide(colour[size_t(worst)].rgb);
        q.kmeansRound();
    }
    for (int r = 0; r < kmeansRounds; ++r) q.kmeansRound();

    std::vector<Bytes> ids(q.centers.size());
    std::vector<std::array<int64_t, 3>> sum(q.centers.size(), {0, 0, 0});
    std::vector<int64_t> count(q.centers.size(), 0);
    std::map<uint8_t, int> assign;
    for (const CGroup& g : colour) {
        const auto [b, d] = q.nearest(g.rgb);
        for (uint8_t id : g.ids) {
            int to = b;
            const auto prev = memory.assign.find(id);
            // An id stays with its former center unless the nearest is clearly better: at d = 100,
            // up to 150 plus stickySlack is tolerated. This stops LEDs between two centers from
            // flickering. The index is checked because the earlier frame may have had more
            // centers.
            if (prev != memory.assign.end() && prev->second < K &&
                prev->second < int(q.centers.size()) &&
                dist(g.rgb, q.centers[size_t(prev->second)]) <= d + d / 2 + stickySlack) {
                to = prev->second;
            }
            ids[size_t(to)].push_back(id);
            for (int c = 0; c < 3; ++c) sum[size_t(to)][size_t(c)] += g.rgb[size_t(c)];
            ++count[size_t(to)];
            assign[id] = to;
        }
    }
    std::vector<Group> out;
    if (black) out.push_back({{0, 0, 0}, black->ids});
    for (size_t j = 0; j < q.centers.size(); ++j) {
        // An unused center sends no group but keeps its place in `q.centers`, so the indexes in
        // `assign` still fit.
        if (count[j] == 0) continue;
        Rgb c{};
        for (int k = 0; k < 3; ++k) {
            // The mean is taken again over the ids finally assigned, as the sticky choice may
            // differ from the nearest center.
            const int v = int((2 * sum[j][size_t(k)] + count[j]) / (2 * count[j]));
            q.centers[j][size_t(k)] = v;
            c[size_t(k)] = uint8_t(v);
        }
        std::sort(ids[j].begin(), ids[j].end());
        out.push_back({c, ids[j]});
    }
    memory.centers = q.centers;
    memory.assign = std::move(assign);
    return out;
}

std::optional<Bytes> frameData(const Bytes& frame, Memory& memory) {
    if (frame.size() < 315) return std::nullopt;
    std::vector<Item> items;
    for (int k = 1; k <= keyCount; ++k) {
        items.push_back(
            {uint8_t(k),
             {frame[size_t(3 * k)], frame[size_t(3 * k + 1)], frame[size_t(3 * k + 2)]}});
    }
    Bytes data;
    // A group costs four bytes besides its ids, so 37 groups take 148 and leave 107 for ids below
    // the 256 limit.
    for (const Group& g : colorGroups(items, 37, memory)) {
        data.insert(data.end(), g.rgb.begin(), g.rgb.end());
        data.push_back(uint8_t(g.ids.size()));
        data.insert(data.end(), g.ids.begin(), g.ids.end());
    }
    if (data.size() >= 256) return std::nullopt;
    return data;
}

std::optional<Bytes> beadFrameData(const Bytes& frame, const BeadTable& beads, Memory& memory) {
    if (frame.size() < 321 || !beadTableOK(beads)) return std::nullopt;
    std::vector<Item> items;
    for (int s = 1; s <= 106; ++s) {
        // Colours are rounded to what RGB565 can show before grouping, so shades that would look
        // the same do not use up separate groups.
        const auto shown = expand565(rgb565(&frame[size_t(3 * s)]));
        for (uint8_t led : beads[size_t(s)]) items.push_back({led, shown});
    }
    const int n = int(items.size());
    // Each LED takes one byte and each group three more. 120 LEDs allow (255 - 120) / 3 = 45
    // groups, 135 + 120 = 255 bytes.
    const int limit = std::min((255 - n) / 3, n);
    Bytes data;
    for (const Group& g : colorGroups(items, limit, memory)) {
        const uint16_t v = rgb565(g.rgb.data());
        data.push_back(uint8_t(v >> 8));
        data.push_back(uint8_t(v));
        data.push_back(uint8_t(g.ids.size()));
        data.insert(data.end(), g.ids.begin(), g.ids.end());
    }
    if (data.size() >= 256) return std::nullopt;
    return data;
}

// Chooses the smallest form that shows the frame. Solid frames leave Memory untouched, so the
// grouping resumes from the last reduced frame.
std::optional<Frame> makeFrame(const Bytes& frame, bool fullBoardSupported,
                               const std::optional<BeadTable>& beads, Memory& memory) {
    if (frame.size() <= 314) return std::nullopt;
    // A frame that ends after 315 bytes is padded, which makes slots 105 and 106 black.
    const Bytes f = fit(frame, 321);
    bool uniform = true;
    // Compares the keys with key 1; slots 0, 105 and 106 have no say.
    for (int s = 2; s <= keyCount && uniform; ++s) {
        uniform = std::equal(f.begin() + 3 * s, f.begin() + 3 * s + 3, f.begin() + 3);
    }
    Frame out{0x08, 0, {}, {}};
    std::optional<Bytes> data;
    const Bytes solid(f.begin() + 3, f.begin() + 6);
    if (beads) {
        // A solid colour would also paint LEDs on slots 105 and 106, whose colours were not
        // compared, so it is used only when both are empty.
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
    // The finished payload passes the whitelist again here, which proves that each key or LED is
    // listed no more than once.
    auto p = packets(out.command, out.parameter, *data);
    if (!p) return std::nullopt;
    out.data = std::move(*data);
    out.packets = std::move(*p);
    return out;
}

}  // namespace ovik::HpGt06Codec
