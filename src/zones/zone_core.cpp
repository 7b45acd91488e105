/*
 * Splits a keyboard's keys among the zones of a CustomDef and mixes the zones' rendered frames
 * into one picture. Zones store key ids, so a key from the keyboard passes through id() before it
 * is matched with them. A Plan is built from a definition and a key list, and lists the distinct
 * renders the zones need. compose() then takes frames in the same order as that list and writes
 * three bytes per key slot.
 */
#include "zones/zone_core.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace ovik::ZoneCore {

// The first of each pair is the kind quick() takes. "all" has no set in quickCodes(), because
// quick() handles it by name.
const std::array<QuickKind, 7> quickKinds{{{"fn", "功能键行"},
                                           {"num", "数字行"},
                                           {"main", "主键区"},
                                           {"arrows", "方向键"},
                                           {"wasd", "WASD"},
                                           {"pad", "小键盘"},
                                           {"all", "全部"}}};

namespace {

// Codes are decimal here and hexadecimal in quickCodes(): 44 is 0x2C, which falls in "main".
const std::map<std::string, int64_t>& nameCodes() {
    static const std::map<std::string, int64_t> m{{"Space", 44}, {"空格", 44},      {"Esc", 41},
                                                  {"Enter", 40}, {"Backspace", 42}, {"Tab", 43},
                                                  {"Caps", 57},  {"CapsLock", 57}};
    return m;
}

// Both ends are included: 0x3A to 0x48 gives 15 codes.
std::set<int64_t> range(int64_t a, int64_t b) {
    std::set<int64_t> s;
    for (int64_t i = a; i <= b; ++i) s.insert(i);
    return s;
}

const std::map<std::string, std::set<int64_t>>& quickCodes() {
    static const std::map<std::string, std::set<int64_t>> m = [] {
        std::map<std::string, std::set<int64_t>> q;
        auto fn = range(0x3A, 0x48);
        fn.insert(0x29);
        for (auto c : range(0x68, 0x73)) fn.insert(c);
        q["fn"] = fn;
        auto num = range(0x1E, 0x27);
        num.insert({0x2A, 0x2D, 0x2E, 0x35});
        q["num"] = num;
        // The sets may overlap: "main" also holds every code of "num" and "wasd". Only 0x29 is
        // taken out, as it belongs to "fn".
        auto main = range(0x04, 0x39);
        main.erase(0x29);
        main.insert({0x64, 0x65});
        for (auto c : range(0xE0, 0xE7)) main.insert(c);
        q["main"] = main;
        q["arrows"] = {0x4F, 0x50, 0x51, 0x52};
        q["wasd"] = {0x1A, 0x04, 0x16, 0x07};
        auto pad = range(0x53, 0x63);
        pad.insert({0x67, 0x85, 0x86});
        q["pad"] = pad;
        return q;
    }();
    return m;
}

// The text after the first character read whole as a signed hexadecimal
// number; none when it does not read.
std::optional<int64_t> hexAfterFirst(const std::string& s) {
    const QString q = QString::fromStdString(s);
    if (q.size() < 2) return std::nullopt;
    bool ok = false;
    // The first character is dropped whatever it is: "#FF8000" reads as 0xFF8000, which callers
    // mask into 255, 128, 0.
    const qlonglong v = q.mid(1).toLongLong(&ok, 16);
    if (!ok) return std::nullopt;
    return v;
}

}  // namespace

// A code from 1 to 254 wins over the name. Otherwise a known name supplies the code, so "Space"
// with code 0 gets the same id as a key with code 44. Other keys are told apart by name alone.
CustomDef::KeyId id(const ZKey& k) {
    if (k.code >= 1 && k.code <= 254) return CustomDef::KeyId::hid(k.code);
    const auto it = nameCodes().find(k.name);
    if (it != nameCodes().end()) return CustomDef::KeyId::hid(it->second);
    return CustomDef::KeyId::named(k.name);
}

std::vector<CustomDef::KeyId> quick(const std::string& kind, const std::vector<ZKey>& keys) {
    std::vector<CustomDef::KeyId> out;
    std::set<CustomDef::KeyId> seen;
    const auto it = quickCodes().find(kind);
    // An unknown kind ends here, so the loop may use the iterator for every kind but "all".
    if (kind != "all" && it == quickCodes().end()) return out;
    for (const auto& k : keys) {
        const auto i = id(k);
        if (kind != "all" && (!i.isHid() || !it->second.count(i.code()))) continue;
        // Two keys can share an id, such as "Caps" and "CapsLock" without usable codes; the first
        // keeps its place.
        if (seen.insert(i).second) out.push_back(i);
    }
    return out;
}

// Adding first takes the ids out of every other zone, so none of them ends up in two zones. Ids
// the target already holds keep their position. Removing touches the target zone alone.
void assign(CustomDef& d, int zone, const std::vector<CustomDef::KeyId>& ids, bool add) {
    if (zone < 0 || zone >= int(d.zones.size())) return;
    const std::set<CustomDef::KeyId> K(ids.begin(), ids.end());
    auto drop = [&](CustomDef::Zone& z) {
        std::erase_if(z.keys, [&](const CustomDef::KeyId& k) { return K.count(k) > 0; });
    };
    if (!add) {
        drop(d.zones[size_t(zone)]);
        return;
    }
    for (size_t i = 0; i < d.zones.size(); ++i) {
        if (int(i) != zone) drop(d.zones[i]);
    }
    auto& keys = d.zones[size_t(zone)].keys;
    for (const auto& k : ids) {
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    }
}

std::optional<int> zoneOf(const CustomDef& d, const CustomDef::KeyId& k) {
    for (size_t i = 0; i < d.zones.size(); ++i) {
        const auto& ks = d.zones[i].keys;
        if (std::find(ks.begin(), ks.end(), k) != ks.end()) return int(i);
    }
    return std::nullopt;
}

std::array<uint8_t, 3> restRGB(const CustomDef& d) {
    if (d.rest == "dim") return {22, 22, 26};
    if (d.rest == "light") return {110, 110, 116};
    if (d.rest == "color") {
        // A colour that does not read becomes 0, black.
        const int64_t v = hexAfterFirst(d.restColor).value_or(0);
        return {uint8_t((v >> 16) & 255), uint8_t((v >> 8) & 255), uint8_t(v & 255)};
    }
    return {0, 0, 0};
}

Plan::Plan(const CustomDef& d, const std::vector<ZKey>& keys) {
    std::map<CustomDef::KeyId, int> map;
    for (size_t z = 0; z < d.zones.size(); ++z) {
        // emplace keeps the first entry, so a key listed in two zones goes to the lower one, as in
        // zoneOf().
        for (const auto& k : d.zones[z].keys) map.emplace(k, int(z));
    }
    for (const auto& k : keys) {
        const auto it = map.find(id(k));
        slotZone.push_back({k.slot, it == map.end() ? -1 : it->second});
    }
    for (const auto& z : d.zones) {
        int found = -1;
        for (size_t r = 0; r < renders.size(); ++r) {
            // Zones with equal effect and speed share a render: (A, 1), (B, 1), (A, 1) give two
            // renders and zoneFrame 0, 1, 0. Tint is not compared, since compose() applies it per
            // zone.
            if (renders[r].effect == z.effect && std::fabs(renders[r].speed - z.speed) < 1e-9) {
                found = int(r);
                break;
            }
        }
        if (found < 0) {
            renders.push_back({z.effect, z.speed});
            found = int(renders.size()) - 1;
        }
        // zoneFrame, tints and solid get one entry per zone, in zone order; the zone number
        // indexes all three.
        zoneFrame.push_back(found);
        std::optional<std::array<double, 3>> tint;
        if (z.tint) {
            if (const auto v = hexAfterFirst(*z.tint)) {
                tint = std::array<double, 3>{double((*v >> 16) & 255) / 255,
                                             double((*v >> 8) & 255) / 255, double(*v & 255) / 255};
            }
        }
        tints.push_back(tint);
        solid.push_back(z.effect == solidEffect && z.tint.has_value());
    }
    rest = restRGB(d);
}

std::vector<bool> Plan::used() const {
    std::vector<bool> u(renders.size(), false);
    for (const auto& sz : slotZone) {
        // Zone -1, a key in no zone, must be ruled out before it is used as an index.
        if (sz.zone >= 0 && !solid[size_t(sz.zone)]) u[size_t(zoneFrame[size_t(sz.zone)])] = true;
    }
    return u;
}

void Plan::compose(const std::vector<Frame>& frames, Frame& out) const {
    // Clears what the buffer held before; slots no key names, and keys skipped below, stay black.
    std::fill(out.begin(), out.end(), 0);
    for (const auto& [s, z] : slotZone) {
        if (s < 0) continue;
        const size_t p = size_t(s) * 3;
        // Slot 5 takes bytes 15 to 17, so the buffer needs at least 18.
        if (p + 2 >= out.size()) continue;
        if (z < 0) {
            out[p] = rest[0];
            out[p + 1] = rest[1];
            out[p + 2] = rest[2];
            continue;
        }
        const auto& tint = tints[size_t(z)];
        if (solid[size_t(z)] && tint) {
            for (size_t c = 0; c < 3; ++c) out[p + c] = uint8_t((*tint)[c] * 255);
            continue;
        }
        const size_t fi = size_t(zoneFrame[size_t(z)]);
        if (fi >= frames.size()) continue;
        const Frame& S = frames[fi];
        if (p + 2 >= S.size()) continue;
        if (!tint) {
            for (size_t c = 0; c < 3; ++c) out[p + c] = S[p + c];
        } else {
            // The brightest channel scales the tint: a pixel of 10, 200, 40 under "#FF8000"
            // becomes 200, 100, 0, fractions cut off.
            const double m = std::max({S[p], S[p + 1], S[p + 2]});
            for (size_t c = 0; c < 3; ++c) out[p + c] = uint8_t((*tint)[c] * m);
        }
    }
}

}  // namespace ovik::ZoneCore
