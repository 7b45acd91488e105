/*
 * Computes, without touching a device, what a Keychron link sends and how it judges the answers.
 * At take-over the link compares the firmware's LED table with the layout and, for some models,
 * matches keys by code; both results go into a KeychronLedMap. For a frame, place() puts the
 * colours in firmware order, and those bytes then feed blackSplit() and colourPackets().
 * receiverOrder() picks and ranks the packets that go through a receiver. No state is kept between
 * calls: what was shown or answered before is passed in.
 */
#include "drivers/keychron/keychron_frame_proto.h"

#include <algorithm>
#include <cstdlib>

namespace ovik {

std::vector<uint8_t> KeychronLedMap::place(std::span<const uint8_t> frame, int leds) const {
    const size_t L = size_t(leds);
    std::vector<uint8_t> out(L * 3, 0);
    if (!byCode.empty()) {
        // Code matches replace remap entirely: once byCode has an entry, a slot missing from it
        // lights nothing.
        for (const auto& [src, fw] : byCode) {
            if (size_t(src) * 3 + 2 >= frame.size() || fw < 0 || size_t(fw) >= L) continue;
            std::copy_n(frame.begin() + src * 3, 3, out.begin() + fw * 3);
        }
    } else {
        const size_t n = std::min(L, frame.size() / 3);
        for (size_t k = 0; k < n; ++k) {
            auto it = remap.find(int(k));
            // A slot without an entry keeps its own number: remap {0:1, 1:0} swaps slots 0 and 1
            // and leaves slot 2 alone.
            const size_t to = it == remap.end() ? k : size_t(it->second);
            if (to >= L) continue;
            std::copy_n(frame.begin() + std::ptrdiff_t(k * 3), 3,
                        out.begin() + std::ptrdiff_t(to * 3));
        }
    }
    return out;
}

namespace Keychron {

TableCheck checkTable(const std::vector<std::vector<int>>& table,
                      const std::vector<KeychronKey>& keys, int leds) {
    TableCheck out;
    // The table must cover the row and column of every key passed in.
    for (const auto& k : keys) {
        const int fw = table[size_t(k.row)][size_t(k.col)];
        if (fw == k.led) continue;
        out.bad.push_back(k.name + " RC(" + std::to_string(k.row) + "," + std::to_string(k.col) +
                          ") 源码 " + std::to_string(k.led) + " 固件 " +
                          (fw == 255 ? std::string("无") : std::to_string(fw)));
        if (fw < leds) out.remap[k.led] = fw;
    }
    return out;
}

CodeMatch matchCodes(const std::map<int, int>& codes, const std::vector<std::vector<int>>& table,
                     const std::vector<KeychronKey>& keys, int leds) {
    CodeMatch out;
    std::vector<bool> taken(size_t(leds), false);
    // Codes are settled for all keys before one falls back to its matrix place, so a fallback
    // cannot take a LED that a later key's code claims. The LEDs in `codes` must be below `leds`,
    // as they index `taken`.
    for (const auto& k : keys) {
        if (k.code <= 0) continue;
        auto it = codes.find(k.code);
        if (it != codes.end() && !taken[size_t(it->second)]) {
            taken[size_t(it->second)] = true;
            out.byCode[k.led] = it->second;
        } else {
            out.unmatched.push_back(k.name);
        }
    }
    for (const auto& k : keys) {
        if (out.byCode.count(k.led)) continue;
        if (size_t(k.row) >= table.size() || size_t(k.col) >= table[size_t(k.row)].size()) continue;
        const int L = table[size_t(k.row)][size_t(k.col)];
        if (L >= leds || taken[size_t(L)]) continue;
        taken[size_t(L)] = true;
        out.byCode[k.led] = L;
        out.unmatched.erase(std::remove(out.unmatched.begin(), out.unmatched.end(), k.name),
                            out.unmatched.end());
    }
    for (int L = 0; L < leds; ++L)
        if (!taken[size_t(L)]) out.left.push_back(L);
    return out;
}

BlackSplit blackSplit(std::span<const uint8_t> out, size_t L) {
    BlackSplit split;
    std::vector<int> lum(L);
    for (size_t i = 0; i < L; ++i) {
        lum[i] = std::max({out[i * 3], out[i * 3 + 1], out[i * 3 + 2]});
        split.peak = std::max(split.peak, lum[i]);
    }
    split.regions.resize(L);
    // With a peak of 200, a LED at 100 passes the half-peak test and one at 99 does not.
    for (size_t i = 0; i < L; ++i)
        split.regions[i] = lum[i] >= offBelow && 2 * lum[i] >= split.peak ? 0 : 1;
    return split;
}

Bytes darkFirst(const Bytes& next, const Bytes& shown) {
    Bytes out(next.size());
    // next {0,1,0} over shown {0,0,1} gives {0,1,1}. Both tables need the same length.
    for (size_t i = 0; i < next.size(); ++i) out[i] = (next[i] == 1 || shown[i] == 1) ? 1 : 0;
    return out;
}

std::vector<std::pair<int, Bytes>> colourPackets(int leds,
                                                 const std::function<Colour(int)>& colour) {
    std::vector<std::pair<int, Bytes>> packets;
    for (int s = 0; s < leds; s += 9) {
        // 20 LEDs make packets starting at 0, 9 and 18, the last with 2 colours.
        const int n = std::min(9, leds - s);
        Bytes colours;
        colours.reserve(size_t(n) * 3);
        for (int i = s; i < s + n; ++i) {
            const Colour c = colour(i);
            colours.insert(colours.end(), c.begin(), c.end());
        }
        packets.emplace_back(s, colourPacket(s, n, colours));
    }
    return packets;
}

std::vector<size_t> receiverOrder(const std::vector<std::pair<int, Bytes>>& packets,
                                  const std::map<int, Bytes>& answered, bool full, size_t budget) {
    struct Item {
        int prio;
        size_t order;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto& [s, pk] = packets[i];
        auto it = answered.find(s);
        int prio = 0;
        if (it == answered.end() || it->second.size() != pk.size()) {
            // Above any byte difference, which is 255 at most.
            prio = 1000;
        } else {
            for (size_t b = 4; b < pk.size(); ++b) {
                int d = std::abs(int(pk[b]) - int(it->second[b]));
                // Hue wraps: 250 against 5 counts as 11, not 245.
                if ((b - 4) % 3 == 0) d = std::min(d, 256 - d);
                prio = std::max(prio, d);
            }
            if (prio == 0 && !full) continue;
            if (full) prio += 1;
        }
        items.push_back({prio, i});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.prio > b.prio; });
    // A changed packet cut here still differs from `answered`, so it competes again next time.
    if (items.size() > budget) items.resize(budget);
    std::vector<size_t> out;
    out.reserve(items.size());
    for (const Item& item : items) out.push_back(item.order);
    return out;
}

bool validAnswer(const std::optional<Bytes>& r, size_t minLen) {
    // Three bytes at least, so that the status in b[2] can be read.
    if (!r || r->size() < std::max<size_t>(3, minLen)) return false;
    const Bytes& b = *r;
    if (b[0] == 0xFF) return false;
    return b[0] != 0xA8 || b[2] == 0;
}

}  // namespace Keychron

}  // namespace ovik
