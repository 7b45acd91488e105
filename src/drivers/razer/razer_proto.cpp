#include "drivers/razer/razer_proto.h"

#include <algorithm>

namespace ovik::RazerKb {

const std::map<uint8_t, std::vector<uint8_t>>& fxSizes() {
    static const std::map<uint8_t, std::vector<uint8_t>> m = {
        {0, {6}}, {1, {9}},        {2, {6, 9, 12}}, {3, {6}},  {4, {6}},
        {5, {9}}, {7, {6, 9, 12}}, {8, {6, 12}},    {10, {6}},
    };
    return m;
}

Report packet(uint8_t tid, uint8_t cls, uint8_t cmd, uint8_t size, std::span<const uint8_t> args) {
    Report r(reportLen, 0);
    r[1] = tid;
    r[5] = size;
    r[6] = cls;
    r[7] = cmd;
    std::copy_n(args.begin(), std::min<size_t>(args.size(), 80), r.begin() + 8);
    uint8_t x = 0;
    for (size_t i = 2; i <= 87; ++i) x ^= r[i];
    r[88] = x;
    return r;
}

bool allowed(std::span<const uint8_t> r) {
    if (r.size() != reportLen || r[0] != 0 || (r[1] != 0x1F && r[1] != 0x3F) || r[2] || r[3] ||
        r[4] || r[89])
        return false;
    uint8_t x = 0;
    for (size_t i = 2; i <= 87; ++i) x ^= r[i];
    if (x != r[88]) return false;
    const uint8_t size = r[5], cls = r[6], id = r[7];
    const std::span<const uint8_t> a = r.subspan(8, 80);
    const auto zerosFrom = [&](size_t at) {
        return std::all_of(a.begin() + std::ptrdiff_t(std::min<size_t>(at, 80)), a.end(),
                           [](uint8_t b) { return b == 0; });
    };
    if (cls != 0x0F) return cls == 0x00 && id == 0x82 && size == 0x16 && zerosFrom(0);
    if (id == 0x82) return size == 0x0C && a[0] == 0x01 && a[1] == 0x05 && zerosFrom(2);
    if (a[0] != 0x00) return false;
    if (id == 0x02) {
        if (a[1] != 0x00 && a[1] != 0x05) return false;
        const auto it = fxSizes().find(a[2]);
        if (it == fxSizes().end()) return false;
        if (std::find(it->second.begin(), it->second.end(), size) == it->second.end()) return false;
        return zerosFrom(size);
    }
    if (id == 0x03 && size == 0x47) {
        if (a[1] != 0x00 || a[2] > 5 || a[3] > a[4] || a[4] > 21) return false;
        return zerosFrom(size_t(8 + 3 * (a[4] - a[3])));
    }
    return false;
}

std::vector<Report> frame(uint8_t tid, std::span<const uint8_t> f, const Extra& extra) {
    std::vector<uint8_t> buf(size_t(3 * rows * cols), 0);
    std::copy_n(f.begin(), std::min(f.size(), buf.size()), buf.begin());
    for (const auto& [led, slot] : extra) {
        if (led < 0 || led > 127 || slot < 0 || slot > 127) continue;
        const auto at = buf.begin() + 3 * led;
        if (at[0] == 0 && at[1] == 0 && at[2] == 0) std::copy_n(buf.begin() + 3 * slot, 3, at);
    }
    std::vector<Report> out;
    for (int r = 0; r < rows; ++r) {
        std::vector<uint8_t> args = {0x00, 0x00, uint8_t(r), 0x00, 0x15};
        args.insert(args.end(), buf.begin() + 66 * r, buf.begin() + 66 * r + 66);
        out.push_back(packet(tid, 0x0F, 0x03, 0x47, args));
    }
    const uint8_t show[] = {0x00, 0x00, 0x08};
    out.push_back(packet(tid, 0x0F, 0x02, 0x0C, show));
    return out;
}

std::optional<Report> restorePacket(uint8_t tid, std::span<const uint8_t> reply) {
    if (reply.size() < reportLen || reply[0] != 0x02 || reply[6] != 0x0F || reply[7] != 0x82)
        return std::nullopt;
    if ((reply[8] != 0x00 && reply[8] != 0x01) || reply[9] != 0x05) return std::nullopt;
    const uint8_t effect = reply[10];
    const auto it = fxSizes().find(effect);
    if (effect == 8 || it == fxSizes().end()) return std::nullopt;
    uint8_t size;
    if (std::find(it->second.begin(), it->second.end(), reply[5]) != it->second.end()) {
        size = reply[5];
    } else if (it->second.size() == 1) {
        size = it->second.front();
    } else {
        return std::nullopt;
    }
    std::vector<uint8_t> args = {0x00};
    for (size_t i = 9; i <= size_t(7 + size); ++i) args.push_back(reply[i]);
    Report r = packet(tid, 0x0F, 0x02, size, args);
    if (!allowed(r)) return std::nullopt;
    return r;
}

}  // namespace ovik::RazerKb
