/*
 * Builds and checks the 32-byte reports of the MAD 60 HE family and describes its two models. The
 * effect read from a keyboard goes through startOf() to give the custom one, and a Session holding
 * both is what allowed() checks effect writes against and restorePackets() turns back into
 * reports. Nothing is kept here but the models, each built on first use.
 */
#include "drivers/mad60he/mad60he_proto.h"

#include <algorithm>

#include "boards/unit_key_map.h"
#include "drivers/common/text_format.h"

namespace ovik {

Mad60Model::Mad60Model(std::string id_, std::string title_, std::string prefix_,
                       std::vector<int> pids_, int rows_, int cols_, const std::string& mapName,
                       std::optional<std::string> nameKey_, bool perPid_, std::string hub_,
                       std::string hint_)
    : id(std::move(id_)),
      title(std::move(title_)),
      prefix(std::move(prefix_)),
      pids(std::move(pids_)),
      rows(rows_),
      cols(cols_),
      nameKey(std::move(nameKey_)),
      perPid(perPid_),
      hub(std::move(hub_)),
      hint(std::move(hint_)),
      map(HidHelpers::map(mapName)),
      extra(UnitKeyMap::load(mapName).extra) {}

std::string Mad60Model::tag(int pid) const {
    return perPid ? id + format("-%04x", unsigned(pid)) : id;
}

namespace Mad60He {

namespace {

// Where the RS7's web driver runs: a page in the user's browser.
constexpr const char* kAtkHubPage = "浏览器标签页";

// A start past the end is cut to the size, so the range is empty and the answer is true.
bool zeroFrom(const Bytes& p, size_t from) {
    return std::all_of(p.begin() + std::ptrdiff_t(std::min(from, p.size())), p.end(),
                       [](uint8_t b) { return b == 0; });
}

}  // namespace

const Mad60Model& mad60() {
    static const Mad60Model m(
        "mad60he", "MAD 60 HE", "lights.mad60he.",
        {0x1054, 0x11C2, 0x1202, 0x1055, 0x1056, 0x105D, 0x1121, 0x1122}, 5, 14, "mad60he_map",
        std::string("MAD60"), true, "FGG HUB",
        "只支持插线；用前先关掉 FGG HUB 网页驱动。停止后如果灯没回原样，拔插一次 USB 线即可");
    return m;
}

const Mad60Model& rs7v1() {
    static const Mad60Model m(
        "atk-rs7v1", "ATK RS7 · 测试", "lights.atk-rs7v1.", {0x1044}, 6, 16, "rs7v1_map",
        std::nullopt, false, "ATK HUB",
        std::string("只支持插线；用前先关掉 ATK HUB 网页驱动（") + kAtkHubPage +
            "）。测试版，键位不对请用校准；停止后如果灯没回原样，拔插一次 USB 线即可");
    return m;
}

const std::vector<const Mad60Model*>& models() {
    static const std::vector<const Mad60Model*> list = {&mad60(), &rs7v1()};
    return list;
}

const std::string& hint() {
    return mad60().hint;
}

// An effect 05 03 20 00 00 00 00 becomes 01 03 20 00 00 00 7D. A shorter input counts as filled
// with zeros, so the result has 7 bytes in any case.
Bytes startOf(const Bytes& orig) {
    Bytes s(7, 0);
    s[0] = 0x01;
    for (size_t i = 1; i < 6 && i < orig.size(); ++i) s[i] = orig[i];
    const uint8_t last = orig.size() > 6 ? orig[6] : 0;
    s[6] = last == 0 ? 0x7D : last;
    return s;
}

Bytes pkt(Bytes bytes) {
    return HidHelpers::pad(std::move(bytes), reportLen);
}

// The length is checked first because the fixed indexes below rely on it.
bool allowed(const Bytes& p, const std::optional<Session>& s, int rows) {
    if (p.size() != reportLen) return false;
    const uint8_t a = p[0], b = p[1];
    if ((a == 0x01 && b == 0x00) || (a == 0x08 && b == 0x41)) return zeroFrom(p, 2);
    // A row is addressed as two halves of 8 LEDs: on 5 rows, 04 08 08 passes and 05 00 08 does
    // not.
    const bool cell = p[2] < rows && (p[3] == 0 || p[3] == 8) && p[4] == 8;
    if (a == 0x08 && b == 0x45) return cell && zeroFrom(p, 5);
    // 5 header bytes and 24 colour bytes make 29; the rest must be padding.
    if (a == 0x07 && b == 0x42) return cell && zeroFrom(p, 29);
    if (a == 0x07 && b == 0x41) {
        // Without a session no effect write passes, and with one only its two effects do, so no
        // other effect can be set.
        if (!s || p[2] > 39 || p[8] > 210 || !zeroFrom(p, 9)) return false;
        const Bytes fx(p.begin() + 2, p.begin() + 9);
        return fx == s->start || fx == s->orig;
    }
    return false;
}

bool fxOk(const Bytes& r) {
    return r.size() >= 9 && r[0] == 0x08 && r[1] == 0x41 && r[2] <= 39 && r[3] <= 15 && r[8] <= 210;
}

// A backup of 10 halves gives 11 packets. The order matters to callers that write them one by one:
// the custom effect stays on until the table is back.
std::vector<Bytes> restorePackets(const Session& s) {
    std::vector<Bytes> out;
    for (const BackupEntry& e : s.backup) {
        Bytes p = {0x07, 0x42, uint8_t(e.row), uint8_t(e.col), 0x08};
        p.insert(p.end(), e.rgb.begin(), e.rgb.end());
        out.push_back(pkt(std::move(p)));
    }
    Bytes fx = {0x07, 0x41};
    fx.insert(fx.end(), s.orig.begin(), s.orig.end());
    out.push_back(pkt(std::move(fx)));
    return out;
}

}  // namespace Mad60He

}  // namespace ovik
