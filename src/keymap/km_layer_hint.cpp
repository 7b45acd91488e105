/*
 * Turns the configuration and a plan into the table and keyboard set that update() hands to the
 * hint. build() walks the profiles twice, first to collect keyboards with a profile of their own,
 * then to make the entries, and both passes take a keyboard's ids from keyboardOf(). Nothing is
 * kept between calls, so each build starts from nothing.
 */
#include "keymap/km_layer_hint.h"

#include <algorithm>
#include <vector>

#include "boards/board.h"
#include "boards/km_keys.h"
#include "keymap/km_layout.h"

namespace ovik::KMLayerHintTable {

namespace {

// Empty pieces vanish, so "12AB::34" still splits into two at ':'.
std::vector<std::string> splitNonEmpty(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (const char c : s) {
        if (c == sep) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// A whole base-16 number, an optional sign included.
std::optional<int64_t> hexNumber(const std::string& s) {
    size_t i = 0;
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        i = 1;
    }
    // Fifteen digits are 60 bits, so v * 16 + d cannot overflow int64_t; an empty text or a lone
    // sign gives nothing.
    if (i >= s.size() || s.size() - i > 15) return std::nullopt;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        v = v * 16 + d;
    }
    return neg ? -v : v;
}

}  // namespace

std::optional<std::pair<int64_t, int64_t>> keyboardOf(const KMProfile& p) {
    if (p.vendorId && p.productId) return std::make_pair(*p.vendorId, *p.productId);
    // An id of "12AB:0034@5" gives 0x12AB and 0x34; one whose front part does not split into
    // exactly two pieces, such as "*", gives none.
    const auto parts = splitNonEmpty(p.id, '@');
    if (parts.empty()) return std::nullopt;
    const auto ids = splitNonEmpty(parts.front(), ':');
    if (ids.size() != 2) return std::nullopt;
    const auto v = hexNumber(ids[0]);
    const auto d = hexNumber(ids[1]);
    if (!v || !d) return std::nullopt;
    return std::make_pair(*v, *d);
}

Built build(const KMConfig& config, const KeymapEngine::Plan& plan, const KeymapEngine& engine) {
    Built out;
    for (const KMProfile& p : config.profiles) {
        if (p.id == "*") continue;
        // Ids 0x12AB and 0x0034 pack into 0x12AB0034. A profile counts here even when its layer is
        // not in the plan.
        if (const auto kb = keyboardOf(p)) out.own.insert((kb->first << 16) | kb->second);
    }
    for (const KMProfile& p : config.profiles) {
        if (!plan.fn.count(p.id)) continue;
        const KeySlots* keys = nullptr;
        if (p.vendorId && p.productId) {
            if (const auto b = engine.board(*p.vendorId, *p.productId)) keys = &b->keys.list();
        }
        const int64_t layerKey = engine.layerKey(p, keys);
        KeymapLayerHint::Entry e;
        for (const auto& [text, action] : p.fn) {
            const auto u = kmParseKey(text);
            if (!u || KMKeys::isModifier(*u) || *u == layerKey) continue;
            if (!config.resolve(action)) continue;
            // The category of the action as stored: a library macro shows as
            // a macro, whatever it resolves to.
            e.codes.emplace_back(*u, KeymapLayerHint::category(action.type));
        }
        if (e.codes.empty()) continue;
        // Two texts in p.fn may parse to the same usage; the stable sort keeps those in the order
        // of p.fn.
        std::stable_sort(e.codes.begin(), e.codes.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        if (p.id != "*") {
            const auto kb = keyboardOf(p);
            // A profile whose keyboard cannot be told gets no entry; the one for "*" keeps the
            // default vid and pid.
            if (!kb) continue;
            e.vid = kb->first;
            e.pid = kb->second;
        }
        e.layerKey = layerKey;
        e.mode = KMLayout::mode(&p);
        out.table[p.id] = std::move(e);
    }
    return out;
}

void update(const KeymapEngine& engine, const KeymapEngine::Plan& plan, KeymapLayerHint& hint) {
    const Built b = build(engine.config(), plan, engine);
    hint.setTable(b.table, b.own);
}

}  // namespace ovik::KMLayerHintTable
