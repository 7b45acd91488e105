#include "drivers/asus/asus_aura_proto.h"

#include <algorithm>

namespace ovik {

namespace AuraKb {

const std::vector<Model>& models() {
    static const std::vector<Model> m = {
        {"asus-azoth", "ROG AZOTH", {0x1A83}, "asus_azoth_map", 126, {12, 99}, 8},
        {"asus-falchion-hfx",
         "ROG FALCHION ACE HFX",
         {0x1B7E},
         "asus_falchion_hfx_map",
         126,
         {12, 99},
         8},
        {"asus-scope2", "ROG 游侠2 · 测试", {0x1AB5, 0x1AB3}, "asus_scope2_map", 181, {12, 107}, 6},
    };
    return m;
}

const std::vector<int>& azLeds() {
    static const std::vector<int> leds = [] {
        const std::vector<std::vector<int>> columns = {
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15},
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15},
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15},
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15},
            {0, 1, 2, 6, 10, 11, 12, 13, 14, 15},
        };
        std::vector<int> out;
        for (int row = 0; row < int(columns.size()); ++row) {
            for (int c : columns[size_t(row)]) out.push_back(8 * c + row);
        }
        return out;
    }();
    return leds;
}

const std::set<int>& azSet() {
    static const std::set<int> s(azLeds().begin(), azLeds().end());
    return s;
}

const char* hintFor(const std::string& boardId) {
    return boardId == omniId ? omniHint : hint;
}

std::vector<Packet> packets(std::span<const int> list, std::span<const uint8_t> frame, int per,
                            size_t len) {
    std::vector<Packet> out;
    for (size_t start = 0; start < list.size(); start += size_t(per)) {
        const size_t n = std::min(list.size(), start + size_t(per)) - start;
        Packet p(len, 0);
        p[0] = 0xC0;
        p[1] = 0x81;
        p[2] = uint8_t(n);
        for (size_t j = 0; j < n; ++j) {
            const int s = list[start + j];
            const size_t at = 4 + 4 * j;
            if (at + 3 >= len) break;
            p[at] = uint8_t(s);
            if (s >= 0 && frame.size() >= size_t(3 * s + 3)) {
                std::copy_n(frame.begin() + 3 * s, 3, p.begin() + std::ptrdiff_t(at + 1));
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

namespace {

bool zerosFrom(std::span<const uint8_t> p, size_t at) {
    return std::all_of(p.begin() + std::ptrdiff_t(std::min(at, p.size())), p.end(),
                       [](uint8_t b) { return b == 0; });
}

}  // namespace

bool allowed(std::span<const uint8_t> p) {
    if (p.size() != 64 || p[0] != 0xC0 || p[1] != 0x81 || p[3] != 0) return false;
    const size_t n = p[2];
    return n >= 1 && n <= 15 && zerosFrom(p, 4 + 4 * n);
}

bool omniAllowed(std::span<const uint8_t> p) {
    if (p.size() != size_t(omniLen) || p[0] != 0xC0 || p[1] != 0x81 || p[3] != 0) return false;
    const size_t n = p[2];
    if (n < 1 || n > 14) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!azSet().count(p[4 + 4 * i])) return false;
    }
    return zerosFrom(p, 4 + 4 * n);
}

std::vector<uint8_t> omniAsk() {
    std::vector<uint8_t> ask(64, 0);
    ask[0] = 0x01;
    ask[1] = 0xA0;
    return ask;
}

std::optional<int> omniPaired(uint8_t reportId, std::span<const uint8_t> report) {
    if (reportId != 1) return std::nullopt;
    std::vector<uint8_t> r(report.begin(), report.end());
    if (r.size() >= 2 && r[0] == 0x01 && r[1] == 0xA0) r.erase(r.begin());
    if (r.size() >= 6 && r[0] == 0xA0) return r[4] + 256 * r[5];
    return std::nullopt;
}

}  // namespace AuraKb

}  // namespace ovik
