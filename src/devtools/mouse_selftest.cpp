/*
 * Calls the functions held in MouseRoutines with fixed byte sequences and compares the results
 * with literal packets, replies and colours. The connection list is read first, because the
 * framing checks need its three entries: c0 is wired, c1 is the Omni with report number 3 and c2
 * is the other wireless one. Framing and the whitelist signal a refusal with an empty optional,
 * which the checks test like any other result. A failed check doesn't stop the run.
 */
#include "devtools/mouse_selftest.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "devtools/self_test.h"
#include "drivers/mouse/mouse_link.h"

namespace ovik {

namespace {

using Bytes = MouseProto::Bytes;

// Fills up with zeros to the exact size; a head longer than size would be cut.
Bytes padded(Bytes head, size_t size) {
    head.resize(size, 0);
    return head;
}

// A refused packet or one shorter than head doesn't match. The size test has to come first, since
// std::equal would otherwise read past the packet's end.
bool startsWith(const std::optional<Bytes>& p, const Bytes& head) {
    return p && p->size() >= head.size() && std::equal(head.begin(), head.end(), p->begin());
}

bool near(double a, double b, double tol) {
    return std::fabs(a - b) <= tol;
}

}  // namespace

MouseRoutines MouseRoutines::standard() {
    MouseRoutines r;
    // Uses the first model's connections; with no models the list is empty and the connection
    // check fails.
    r.conns = [] {
        const auto& models = MouseProto::models();
        return models.empty() ? std::vector<MouseProto::Conn>{} : models.front().conns;
    };
    r.frame = [](std::span<const uint8_t> c, const MouseProto::Conn& conn) {
        return MouseProto::frame(c, conn);
    };
    r.guardPacket = &MouseProto::guardPacket;
    r.aliveReply = [](std::span<const uint8_t> p) { return MouseProto::aliveReply(p); };
    r.payload = [](std::span<const uint8_t> p, uint8_t rid) { return MouseProto::payload(p, rid); };
    r.wavg = [](const Frame& f, const std::vector<int64_t>& lit) {
        return MouseLight::wavg(f, lit);
    };
    r.smoothK = [](double dt) { return MouseLight::smoothK(dt); };
    return r;
}

int runMouseSelftest(std::ostream& out, const MouseRoutines& r) {
    SelfTest t = SelfTest::named(out, "MOUSE");
    const std::vector<MouseProto::Conn> conns = r.conns();
    // The checks below need three connections; a table that lacks them fails
    // the first check and leaves the others to fail on an empty stand-in.
    const MouseProto::Conn none{0, "", 0, false, ""};
    // These references point into conns or at none, so both have to stay alive until the last
    // check.
    const MouseProto::Conn& c0 = conns.size() > 0 ? conns[0] : none;
    const MouseProto::Conn& c1 = conns.size() > 1 ? conns[1] : none;
    const MouseProto::Conn& c2 = conns.size() > 2 ? conns[2] : none;

    t.check(conns.size() == 3 && c0.pid == 0x1A66 && c1.pid == 0x1ACE && c2.pid == 0x1A68 &&
                c0.rid == 0 && c1.rid == 3 && c2.rid == 0 && !c0.wireless && c1.wireless &&
                c2.wireless,
            "连接表:有线 1A66 → Omni 1ACE(报告 3)→ 原装 1A68");

    t.check(r.frame(MouseProto::direct(1, 2, 3), c0) ==
                std::optional<Bytes>(padded({0x51, 0x29, 0x01, 0x00, 0x00, 0x01, 0x02, 0x03}, 64)),
            "有线:51 29 01 00 00 RGB 补 0 到 64 字节,不带报告号");
    // The report number takes the first of the 64 bytes, which leaves 63 for the command; the
    // wired packet above starts with the command itself.
    t.check(r.frame(MouseProto::direct(9, 8, 7), c1) ==
                std::optional<Bytes>(
                    padded({0x03, 0x51, 0x29, 0x01, 0x00, 0x00, 0x09, 0x08, 0x07}, 64)),
            "Omni:[03] + 63 字节");
    t.check(startsWith(r.frame(MouseProto::alive(), c1), {0x03, 0x12, 0x00, 0x02}) &&
                startsWith(r.frame(MouseProto::model(), c1), {0x03, 0x12, 0x12, 0x01}),
            "Omni 查在线 12 00 02 / 型号 12 12 01");
    // The wired connection is tried with one query and the second wireless one with the other, so
    // being wireless is not enough to get the model query through.
    t.check(!r.frame(MouseProto::alive(), c0) && !r.frame(MouseProto::model(), c2),
            "12 00 02 / 12 12 01 只许 Omni");
    t.check(
        r.frame(MouseProto::ver(), c0).has_value() && r.frame(MouseProto::bat(), c2).has_value(),
        "12 / 12 07 只读查询放行");

    // Several entries differ from an accepted packet in a single place: 51 29 02 in the third
    // byte, 51 29 01 00 01 in the fifth, and the colour packet ending in 04 by one byte after the
    // RGB values. Each is tried on the three connections, 16 * 3 = 48 calls in all.
    const std::vector<Bytes> refused = {
        {0x50, 0x03},
        {0x50, 0x03, 0x03},
        {0x51, 0x28, 0x03, 0x00, 0x02, 0x64, 0x02},
        {0x51, 0x28, 0x00, 0x00, 0x00, 0x64, 0x01, 0x02, 0x03},
        {0x51, 0x28, 0x00, 0x00, 0x01},
        {0x51, 0x31, 0x00, 0x00},
        {0x51, 0x37, 0x00, 0x00},
        {0x01, 0xA0},
        {0x02, 0x7D},
        {0x51, 0x29, 0x02, 0x00, 0x00, 0x01, 0x02, 0x03},
        {0x51, 0x29, 0x01, 0x00, 0x01, 0x01, 0x02, 0x03},
        {0x51, 0x29, 0x01, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04},
        {0x12, 0x07, 0x01},
        {0x12, 0x01},
        {0xEE},
        {0x00},
    };
    bool allRefused = true;
    for (const Bytes& p : refused) {
        for (const MouseProto::Conn* c : {&c0, &c1, &c2}) {
            if (r.frame(p, *c)) allRefused = false;
        }
    }
    t.check(allRefused, "50 03 / 51 28 / 51 31 / 51 37 / 01 A0 / 02 7D / 多灯 / 尾巴非 0 全部拦下");

    // Every three-byte head over a tail of zeros: the whitelist decides from
    // the bytes alone, so one buffer serves all 2^24 calls.
    std::array<uint8_t, 63> packet{};
    std::vector<std::string> passed;
    const std::string omni = "omni";
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            for (int c = 0; c < 256; ++c) {
                packet[0] = uint8_t(a);
                packet[1] = uint8_t(b);
                packet[2] = uint8_t(c);
                // A value means that the packet passed. The loops count upwards, so passed fills
                // in ascending order and can be compared with the sorted list below as it stands.
                if (!r.guardPacket(packet, omni)) continue;
                char text[16];
                std::snprintf(text, sizeof text, "%02X %02X %02X", a, b, c);
                passed.emplace_back(text);
            }
        }
    }
    std::string list = "[";
    for (size_t i = 0; i < passed.size(); ++i) {
        if (i > 0) list += ", ";
        list += "\"" + passed[i] + "\"";
    }
    list += "]";
    // With a zero tail, 51 29 01 is the colour packet for black.
    t.check(passed == std::vector<std::string>{"12 00 00", "12 00 02", "12 07 00", "12 12 01",
                                               "51 29 01"},
            "前 3 字节穷举(其余全 0)只放行 12 / 12 00 02 / 12 07 / 12 12 01 / 51 29 01:" + list);

    // Byte 4 holds the answer, but only in a reply that starts with 12 00 02. A reply to another
    // query gives no value, which is different from offline.
    t.check(r.aliveReply(Bytes{0x12, 0x00, 0x02, 0x00, 0x01}) == std::optional<bool>(true) &&
                r.aliveReply(Bytes{0x12, 0x00, 0x02, 0x00, 0x00}) == std::optional<bool>(false) &&
                !r.aliveReply(Bytes{0x12, 0x07, 0x00, 0x00, 0x01}).has_value(),
            "Omni 在线回包 [4] = 1");
    // The first byte is removed only if it is the report number: with 3, a packet that starts with
    // 12 stays whole, and with 0 nothing is cut.
    t.check(r.payload(Bytes{0x03, 0x12, 0x00, 0x02, 0x00, 0x01}, 3) ==
                    Bytes{0x12, 0x00, 0x02, 0x00, 0x01} &&
                r.payload(Bytes{0x12, 0x00, 0x02}, 3) == Bytes{0x12, 0x00, 0x02} &&
                r.payload(Bytes{0x12, 0x07}, 0) == Bytes{0x12, 0x07},
            "回包去掉报告号");

    // The expected numbers come from weighting each key by its brightest channel: red 255, black
    // 0, blue 255 and grey 10 add up to 520. Red is then (255 * 255 + 10 * 10) / 520 = 125.24,
    // where a plain mean would give 66.25. An all-black frame has a weight sum of 0 and still has
    // to give black.
    const Frame four = {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x0A, 0x0A, 0x0A};
    const auto avg = r.wavg(four, {0, 1, 2, 3});
    const auto black = r.wavg(Frame{0x00, 0x00, 0x00}, {0});
    t.check(near(avg[0], 125.24038461538461, 0.01) && near(avg[1], 0.19230769230769232, 0.01) &&
                near(avg[2], 125.24038461538461, 0.01) && black[0] == 0 && black[1] == 0 &&
                black[2] == 0,
            "按亮度加权平均:暗键不把颜色拉灰,全黑 = 黑");
    // The factor is the share of the remaining distance covered in dt seconds: at 0.45 a value
    // going from 100 to 200 reaches 145. No elapsed time means no movement, and a long gap must
    // not overshoot the target.
    t.check(near(r.smoothK(0.04), 0.45, 1e-9) && r.smoothK(0) == 0 && r.smoothK(5) < 1.0001,
            "平滑:0.04 秒追 45%");

    return t.finish();
}

int mouseSelftestSwitchBody(const std::vector<std::string>&) {
    return runMouseSelftest(std::cout);
}

}  // namespace ovik
