/*
 * Checks the K98 Pro packet code and several key tables without a keyboard, by feeding in
 * hand-made replies and reading back the payloads that are built. The packet routines come in
 * through K98Routines, so the same checks can run on other implementations, while uuid(), body()
 * and decide() are called directly. Helpers make replies, take colour payloads apart and give the
 * expected key numbers. The results go to one SelfTest, whose finish() supplies the exit status.
 */
#include "devtools/k98_selftest.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>

#include "devtools/self_test.h"
#include "drivers/aurora80/aurora80_catalog.h"
#include "drivers/aurora80/aurora80_link.h"
#include "drivers/ipi/ipi_catalog.h"
#include "drivers/ipi/ipi_link.h"

namespace ovik {

namespace {

using Bytes = std::vector<uint8_t>;
using Color = std::array<uint8_t, 3>;

// A reply as the keyboard sends it on report 9: 09 82 param 00 01 00 len,
// then up to 56 data bytes, the rest 0.
Bytes rep(uint8_t param, uint8_t len, const Bytes& data) {
    // `len` is written as given and not compared with `data`, which lets the checks below send a
    // zero length with real data behind it. Data beyond 56 bytes is cut so that it can't run past
    // the 64-byte report.
    Bytes r(64, 0);
    r[0] = 0x09;
    r[1] = 0x82;
    r[2] = param;
    r[4] = 0x01;
    r[6] = len;
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 56), r.begin() + 7);
    return r;
}

// What an 08 01 payload holds, read group by group, and whether every
// 56-byte packet is filled exactly by whole groups.
struct Walk {
    bool ok = false;
    std::set<uint8_t> ids;
    std::set<Color> colors;
};
// Each group is three colour bytes, a count and that many key ids. A group of 52 ids takes 4 + 52
// = 56 bytes, one full packet. An empty payload, or one that isn't a multiple of 56 bytes, is
// refused before any reading.
Walk perPacket(const Bytes& payload) {
    Walk w;
    if (payload.empty() || payload.size() % 56 != 0) return w;
    w.ok = true;
    for (size_t at = 0; at < payload.size(); at += 56) {
        size_t i = 0;
        while (i < 56) {
            // Fewer than 4 bytes left can't hold a group's colour and count. The break leaves only
            // this packet; later ones are still read, but `ok` stays false.
            if (i + 4 > 56) {
                w.ok = false;
                break;
            }
            const uint8_t n = payload[at + i + 3];
            // A zero count, as zero padding would give, or a group running over the packet's end
            // fails the walk; testing first also keeps the id loop inside the payload.
            if (n == 0 || i + 4 + n > 56) {
                w.ok = false;
                break;
            }
            w.colors.insert({payload[at + i], payload[at + i + 1], payload[at + i + 2]});
            for (size_t k = 0; k < n; ++k) w.ids.insert(payload[at + i + 4 + k]);
            i += 4 + n;
        }
    }
    return w;
}

// Walks the hue circle in six sectors, for i below n and n above 0. With n = 67, i = 0 gives {255,
// 0, 0}, and i = 1 gives h = 0.0896, x = 22 and so {255, 22, 0}.
Color rainbow(size_t i, size_t n) {
    const double h = 6.0 * double(i) / double(n);
    const auto x = uint8_t((1 - std::fabs(std::fmod(h, 2.0) - 1)) * 255);
    switch (int(h)) {
        case 0:
            return {255, x, 0};
        case 1:
            return {x, 255, 0};
        case 2:
            return {0, 255, x};
        case 3:
            return {0, x, 255};
        case 4:
            return {x, 0, 255};
        default:
            return {255, 0, x};
    }
}

// Keeps table order and repeats. idsOf() drops both, so its size falls below the key count when a
// number occurs twice.
std::vector<int64_t> slotsOf(const KeySlots& keys) {
    std::vector<int64_t> out;
    for (const KeySlot& k : keys) out.push_back(k.slot);
    return out;
}

std::set<uint8_t> idsOf(const KeySlots& keys) {
    std::set<uint8_t> out;
    for (const KeySlot& k : keys) out.insert(uint8_t(k.slot));
    return out;
}

// The Aurora 65's key numbers in table order; the HERO 68 HE has 73 more.
std::vector<int64_t> auroraReference(bool hero) {
    // Adds up to 67 numbers, or 68 with the 73, which goes in right after 72 because the tables
    // are compared in order.
    std::vector<int64_t> v{1};
    const auto run = [&v](int64_t a, int64_t b) {
        for (int64_t i = a; i <= b; ++i) v.push_back(i);
    };
    run(15, 27);
    v.push_back(98);
    run(28, 41);
    v.push_back(99);
    run(42, 54);
    v.push_back(102);
    run(55, 66);
    v.push_back(74);
    v.push_back(103);
    run(67, 72);
    if (hero) v.push_back(73);
    v.insert(v.end(), {76, 75, 77});
    return v;
}

// The first 62 bytes (report id left off) of the first 08 01 packet a real
// keyboard was sent.
const Bytes kSample01 = {
    0x08, 0x01, 0x00, 0x04, 0x00, 0x38, 0xFF, 0x4A, 0x00, 0x03, 0x01, 0x1F, 0x3D, 0x00, 0xE6, 0xFF,
    0x03, 0x0F, 0x2D, 0x4B, 0x00, 0xB5, 0xFF, 0x03, 0x10, 0x2E, 0x4C, 0x00, 0x84, 0xFF, 0x03, 0x11,
    0x2F, 0x4D, 0x00, 0x4A, 0xFF, 0x02, 0x12, 0x30, 0x00, 0x19, 0xFF, 0x02, 0x13, 0x31, 0x19, 0x00,
    0xFF, 0x02, 0x14, 0x32, 0x4A, 0x00, 0xFF, 0x02, 0x15, 0x33, 0x7B, 0x00, 0xFF, 0x02};

}  // namespace

// The set that uses the real K98Pro functions. runK98Selftest calls through these members without
// testing for empty ones, so each must be filled.
K98Routines K98Routines::standard() {
    K98Routines r;
    r.ok = [](uint8_t c, uint8_t p) { return K98Pro::ok(c, p); };
    r.packets = [](uint8_t c, uint8_t p, std::span<const uint8_t> d, uint8_t rid) {
        return K98Pro::packets(c, p, d, rid);
    };
    r.reply = [](std::span<const uint8_t> rep, uint8_t c, uint8_t p, uint8_t rid) {
        return K98Pro::reply(rep, c, p, rid);
    };
    r.ipiData = [](std::span<const K98Pro::LedRecord> leds) { return K98Pro::ipiData(leds); };
    return r;
}

int runK98Selftest(std::ostream& out, const K98Routines& r) {
    using K98Pro::Rt;
    SelfTest t = SelfTest::named(out, "K98");
    const uint8_t rid = K98Pro::reportID;
    const Bytes three = {0x01, 0x02, 0x03};

    // 1-2: the whitelist, and packets that are never built.
    std::vector<int> allowed;
    // Tries all 65,536 pairs in rising order, so the list comes out sorted and an extra pair fails
    // the check as surely as a missing one.
    for (int c = 0; c < 256; ++c) {
        for (int p = 0; p < 256; ++p) {
            if (r.ok(uint8_t(c), uint8_t(p))) allowed.push_back(c * 256 + p);
        }
    }
    t.check(allowed == std::vector<int>{0x0801, 0x0802, 0x8201, 0x8202, 0x8209, 0x820F, 0x8401},
            "白名单正好 08 01 / 02、82 01 / 02 / 09 / 0F、84 01");
    bool noneBuilt = true;
    for (const auto& [c, p] : std::vector<std::pair<uint8_t, uint8_t>>{{0x11, 0x00},
                                                                       {0x04, 0x01},
                                                                       {0x04, 0x06},
                                                                       {0x06, 0x00},
                                                                       {0x03, 0x00},
                                                                       {0x05, 0x00},
                                                                       {0x10, 0x00},
                                                                       {0x12, 0x00},
                                                                       {0x13, 0x00},
                                                                       {0x19, 0x00},
                                                                       {0x94, 0x00},
                                                                       {0x98, 0x00},
                                                                       {0x0D, 0x00},
                                                                       {0x20, 0x00}}) {
        if (!r.packets(c, p, three, rid).empty()) noneBuilt = false;
    }
    t.check(noneBuilt,
            "11 00 恢复出厂 / 04 / 06 / 03 / 05 / 10 / 12 / 13 / 19 / 94 / 98 / 0D / 20 拼不出包");

    // 3: the captured packet rebuilt from its data.
    Bytes data(kSample01.begin() + 6, kSample01.end());
    data.insert(data.end(), 168, 0x55);
    const auto built = r.packets(0x08, 0x01, data, 9);
    // The count is tested first so that the && chain below doesn't touch built[0] when there is
    // none.
    bool sample = built.size() == 4 && kSample01.size() == 62;
    for (const auto& p : built) sample = sample && p[0] == 9;
    // The sample has no report id, so it is compared from index 1; its 62 bytes end at index 62
    // and the checksum follows at 63.
    sample = sample && std::equal(kSample01.begin(), kSample01.end(), built[0].begin() + 1) &&
             built[0][63] == 0xEB;
    t.check(sample, "按实测 sample01 拼包:4 包、头 / 数据一致、校验 EB");

    // 4: the default report id, and an empty message.
    const auto byDefault = r.packets(0x08, 0x01, three, K98Pro::reportID);
    const auto by9 = r.packets(0x08, 0x01, three, 9);
    const auto empty = r.packets(0x08, 0x01, {}, K98Pro::reportID);
    // Byte 4 is the packet count: 1 here, 4 in the captured sample above.
    t.check(!byDefault.empty() && byDefault == by9 && !empty.empty() && empty[0][4] == 1,
            "K98 Pro 默认报告号 9 不变;空数据也是 1 包");

    // 5-6: the model id reply, with and without its report id, and replies
    // that are not the answer asked for.
    const Bytes model = rep(0x01, 6, {0x11, 0x00, 0x00, 0x00, 0x00, 0x10});
    const Bytes bare(model.begin() + 1, model.end());
    const auto withId = K98Pro::uuid(r.reply(model, 0x82, 0x01, 9));
    const auto withoutId = K98Pro::uuid(r.reply(bare, 0x82, 0x01, 9));
    t.check(withId == std::optional<uint64_t>(0x110000000010ull) && withoutId == withId,
            "82 01 回包带 / 不带报告号都读得出 uuid 0x110000000010");
    const Bytes cut(model.begin(), model.begin() + 40);
    t.check(!r.reply(model, 0x82, 0x02, 9) && !r.reply(cut, 0x82, 0x01, 9),
            "param 对不上 / 回包太短不算");

    // 7-12: the light state and the capability decision.
    Bytes d(24, 0);
    d[0] = d[1] = 0xFF;
    d[2] = 0x07;
    d[16] = d[17] = 0x01;
    // Length 0 with data behind it: body() must then give the whole 56 bytes instead of none.
    const auto light = r.reply(rep(0x09, 0, d), 0x82, 0x09, 9);
    const auto lightBody = K98Pro::body(light);
    t.check(lightBody && lightBody->size() == 56 && (*lightBody)[17] == 1,
            "长度字节 0 时不截:数据取整段 [6..61]");
    // This capability reply is all zero with length 0, which alone gives capEmpty (see capZero);
    // together with the light state the answer must be rhythm.
    const auto cap = r.reply(rep(0x0F, 0, {}), 0x82, 0x0F, 9);
    t.check(cap && light && K98Pro::decide(cap, light).kind == Rt::Kind::rhythm,
            "实测回包 → 律动位 ≥ 1 → 推 08 01(rtBy rhythm)");
    Bytes capBit(10, 0);
    // 0x1F has bit 0 set; the 0x02 used for the refusal below has another bit set but not this
    // one, so a test for merely non-zero would fail there.
    capBit[9] = 0x1F;
    const auto capOn = r.reply(rep(0x0F, 16, capBit), 0x82, 0x0F, 9);
    t.check(capOn && K98Pro::decide(capOn, std::nullopt).kind == Rt::Kind::cap,
            "82 0F data[9] bit0 → 08 01");
    const auto capZero = r.reply(rep(0x0F, 0, Bytes(56, 0)), 0x82, 0x0F, 9);
    t.check(capZero && K98Pro::decide(capZero, std::nullopt).kind == Rt::Kind::capEmpty,
            "82 0F 长度 0 全 0 → 试推");
    Bytes capOff(10, 0);
    capOff[9] = 0x02;
    const auto capNo = r.reply(rep(0x0F, 16, capOff), 0x82, 0x0F, 9);
    const auto lightOff = r.reply(rep(0x09, 0, Bytes(56, 0)), 0x82, 0x09, 9);
    t.check(capNo && lightOff && K98Pro::decide(capNo, lightOff).kind == Rt::Kind::no,
            "固件明说不支持 + 律动位 0 → 不推");
    t.check(K98Pro::decide(std::nullopt, std::nullopt).kind == Rt::Kind::no, "都没回包 → 不推");

    // 13-15: the Aurora 65's colour payloads.
    const KeySlots& aurora = Aurora65::keys();
    const std::set<uint8_t> allIds = idsOf(aurora);
    std::vector<K98Pro::LedRecord> leds;
    for (size_t k = 0; k < aurora.size(); ++k) {
        leds.push_back({uint8_t(aurora[k].slot), rainbow(k, 67)});
    }
    const Bytes rainbowData = r.ipiData(leds);
    const Walk rw = perPacket(rainbowData);
    // One group per key would take 67 x 5 = 335 bytes, more than the 224 of four packets, so
    // ipiData() has to merge colours; at least 8 must survive, and no key may be lost.
    t.check(rw.ok && rainbowData.size() <= 224 && rw.ids == allIds && allIds.size() == 67 &&
                rw.colors.size() >= 8,
            "逐键彩虹 67 色:" + std::to_string(rainbowData.size() / 56) +
                " 包(≤ 4)、组不跨包、每包 56 字节、67 键都在、还剩 " +
                std::to_string(rw.colors.size()) + " 种颜色");
    for (auto& l : leds) l.c = {0xFF, 0x00, 0x00};
    const Bytes oneData = r.ipiData(leds);
    // 52 ids fill the first packet and the other 15 take 19 bytes of the second. The 37 bytes left
    // must be whole groups too, and they may bring in neither a new id nor a new colour.
    const Walk ow = perPacket(oneData);
    t.check(ow.ok && oneData.size() == 112 && ow.ids == allIds &&
                ow.colors == std::set<Color>{{0xFF, 0x00, 0x00}},
            "整板一色:52 + 15 拆 2 包,颜色不变");
    const Color c3[3] = {{0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0x01, 0x02, 0x03}};
    for (auto& l : leds) l.c = c3[l.id % 3];
    const Walk tw = perPacket(r.ipiData(leds));
    t.check(tw.ok && tw.colors == std::set<Color>(std::begin(c3), std::end(c3)) && tw.ids == allIds,
            "颜色少(3 种)不并色、颜色原样");

    // 16-23: key tables and catalogue entries.
    t.check(slotsOf(aurora) == auroraReference(false) && !aurora.empty() &&
                aurora.front().name == "Esc" && aurora.front().slot == 1,
            "极光65 键位表 67 键按表序,Esc = 1");
    bool inRange = true;
    for (const KeySlot& k : aurora) inRange = inRange && k.slot >= 1 && k.slot <= 103;
    t.check(allIds.size() == 67 && aurora.size() == 67 && inRange, "键号不重复、都在 1~103");
    // A missing product name is accepted here but refused for the HERO 68 HE below.
    t.check(Aurora65::nameOk("AURORA65") && Aurora65::nameOk("Aurora 65") &&
                Aurora65::nameOk(std::nullopt) && !Aurora65::nameOk("AURORA75") &&
                !Aurora65::nameOk("IPI flash 68"),
            "产品名:AURORA65 认,AURORA75 / Flash 68 不认");
    const auto& boardA65 = catalog::aurora65();
    const auto& boardK98 = catalog::k98pro();
    t.check(boardA65->title == "极光65" && boardK98->title == "K98 Pro" &&
                boardA65->pid == 0x105C && boardK98->pid == 0x10E5,
            "标题 / PID");
    const KeySlots& hero = Hero68::keys();
    t.check(slotsOf(hero) == auroraReference(true) && idsOf(hero).size() == 68 &&
                hero.size() == 68 && hero.front().name == "Esc",
            "HERO 68 HE 键位表 68 键按表序,键号不重复,Esc = 1");
    t.check(Hero68::nameOk("HERO 68 HE") && Hero68::nameOk("hero68 he") &&
                !Hero68::nameOk(std::nullopt) && !Hero68::nameOk("HERO 84 HE") &&
                !Hero68::nameOk("WIN68HE Ultra"),
            "产品名:HERO 68 HE 认,读不到 / HERO 84 / WIN68HE 不认");
    const auto& boardHero = catalog::hero68he();
    t.check(
        boardHero->title == "HERO 68 HE" && boardHero->pid == 0x103E && boardHero->vid == 0x372E,
        "HERO 68 HE 标题 / PID");
    const auto& p75 = PmoP75::map();
    std::vector<int64_t> p75Slots = slotsOf(p75.keys);
    // Sorted, so order isn't tested, only that each number from 0 to 79 occurs once.
    std::sort(p75Slots.begin(), p75Slots.end());
    std::vector<int64_t> upTo79(80);
    for (int64_t i = 0; i < 80; ++i) upTo79[size_t(i)] = i;
    const auto& boardP75 = catalog::pmoP75();
    t.check(p75Slots == upTo79 && p75.leds == 107 && boardP75->title == "PMO P75" &&
                boardP75->vid == 0x36B0,
            "PMO P75 键位表 0~79、107 颗灯、标题");

    return t.finish();
}

int k98SelftestSwitchBody(const std::vector<std::string>&) {
    return runK98Selftest(std::cout);
}

}  // namespace ovik
