#include "devtools/wooting_selftest.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <set>

#include "devtools/self_test.h"
#include "drivers/wooting/wooting_catalog.h"
#include "drivers/wooting/wooting_proto.h"

namespace ovik {

namespace {

using Bytes = WootingProto::Bytes;
using Sizes = WootingProto::Sizes;

bool hasPrefix(const Bytes& b, const Bytes& head) {
    return b.size() >= head.size() && std::equal(head.begin(), head.end(), b.begin());
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int runWootingSelftest(std::ostream& out) {
    namespace W = WootingProto;
    SelfTest t = SelfTest::named(out, "WOOTING");

    // The test frame: slot 0 a mixed colour, slot 21 red, slot 125 blue.
    Frame f(384, 0);
    f[0] = 0x12;
    f[1] = 0x34;
    f[2] = 0x56;
    f[63] = 0xFF;
    f[377] = 0xFF;

    t.check(W::rgb565(255, 255, 255) == 0xFFFF && W::rgb565(255, 0, 0) == 0xF800 &&
                W::rgb565(0, 255, 0) == 0x07E0 && W::rgb565(0, 0, 255) == 0x001F,
            "RGB565 白 / 红 / 绿 / 蓝");

    const Bytes body = W::body(true, f);
    const uint16_t cell0 = W::rgb565(0x12, 0x34, 0x56);
    t.check(body.size() == 256 && hasPrefix(body, {0xD1, 0xDA, 0x0B}) &&
                body[3] == uint8_t(cell0 & 0xFF) && body[4] == uint8_t(cell0 >> 8),
            "帧缓冲头 D1 DA 0B,格 0 小端");
    t.check(body.size() == 256 && body[45] == 0x00 && body[46] == 0xF8 && body[253] == 0x1F &&
                body[254] == 0x00,
            "格 21 红、格 125 蓝(格号 = 行×21 + 列)");

    const auto v3 = W::packets(true, false, 5, 511, f);
    t.check(v3 && v3->size() == 1 && (*v3)[0].size() == 511 && (*v3)[0][0] == 0x05 &&
                (*v3)[0][1] == 0xD1 && (*v3)[0][3] == 0x0B,
            "v3 一包 [05 D1 DA 0B …] 长 511");

    const auto v2big = W::packets(false, false, 0, 257, f);
    t.check(v2big && v2big->size() == 1 && (*v2big)[0].size() == 256 && (*v2big)[0][0] == 0xD0,
            "v2 大包 256 字节(Mac 不带 ID 0)");

    const auto v2small = W::packets(false, true, 0, 65, f);
    const Bytes v2body = W::body(false, f);
    bool smallOk = v2small && v2small->size() == 4 && v2body.size() >= 256;
    for (size_t i = 0; smallOk && i < 4; ++i) {
        const Bytes& p = (*v2small)[i];
        smallOk = p.size() == 64 &&
                  std::equal(p.begin(), p.end(), v2body.begin() + std::ptrdiff_t(64 * i));
    }
    t.check(smallOk, "v2 小包 = 256 字节按 64 切 4 包");

    t.check(!W::packets(true, false, 4, 255, f) && !W::packets(true, false, 0, 511, f),
            "放不下 / ID 0 的 v3 帧拒绝");

    bool dangerRefused = true;
    for (uint8_t cmd : {0x02, 0x08, 0x2A, 0x2F, 0x35, 0x2B, 0x15, 0x19, 0x17, 0x26, 0x07, 0x1D,
                        0x2C, 0x2D, 0x2E, 0x0B, 0x1E, 0x1F}) {
        if (W::feature(true, cmd, 8) || W::feature(false, cmd, 7)) dangerRefused = false;
    }
    t.check(dangerRefused, "危险 Feature 全部拒绝");

    std::vector<int> allowed;
    for (int cmd = 0; cmd < 256; ++cmd) {
        if (W::featureAllowed(uint8_t(cmd))) allowed.push_back(cmd);
    }
    t.check(allowed == std::vector<int>{0x01, 0x13, 0x20, 0x21}, "白名单正好 01 / 13 / 20 / 21");

    t.check(W::feature(true, 0x21, 8) ==
                    std::optional<Bytes>(Bytes{0x01, 0xD1, 0xDA, 0x21, 0x00, 0x00, 0x00, 0x00}) &&
                W::feature(false, 0x20, 7) ==
                    std::optional<Bytes>(Bytes{0xD0, 0xDA, 0x20, 0x00, 0x00, 0x00, 0x00}),
            "Feature 格式");

    bool outputRefused = true;
    for (uint8_t cmd : {7, 8, 9, 14, 15, 17}) {
        if (W::checkFrame(true, {Bytes{0x05, 0xD1, 0xDA, cmd}})) outputRefused = false;
    }
    t.check(outputRefused, "Output cmd 7 / 8 / 9 / 14 / 15 / 17 拒绝");

    using Pick = std::optional<std::pair<int, int>>;
    t.check(W::pickV3(Sizes{{1, 9}, {4, 255}, {5, 511}, {7, 2047}}) == Pick({5, 511}) &&
                W::pickV3(Sizes{{4, 255}, {6, 1025}}) == Pick({6, 1025}) &&
                !W::pickV3(Sizes{{4, 255}}),
            "v3 挑 report 5 / 放得下的最小");

    const Bytes descriptor = {0x06, 0x55, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x85,
                              0x01, 0x95, 0x07, 0xB1, 0x02, 0x85, 0x04, 0x96, 0xFE, 0x00,
                              0x91, 0x02, 0x85, 0x05, 0x96, 0xFE, 0x01, 0x91, 0x02, 0xC0};
    t.check(W::reportSizes(descriptor, 0x90) == Sizes{{4, 255}, {5, 511}} &&
                W::reportSizes(descriptor, 0xB0) == Sizes{{1, 8}},
            "描述符解析:Output 4×255 / 5×511,Feature 1×8");

    const Bytes reply = {0x02, 0xD1, 0xDA, 0x01, 0x88, 0x03, 0x00, 0x02, 0x0D, 0x00};
    t.check(W::replyAt(reply, 1) == std::optional<int>(1) &&
                W::version(std::span<const uint8_t>(reply).subspan(1)) == "2.13.0" &&
                !W::replyAt(reply, 19),
            "版本回包 → 2.13.0");

    const auto& models = W::models();
    const auto hev2 = W::model(0x1342);
    bool noBrand = true;
    for (const auto& m : models) {
        if (lower(m.title).find("wooting") != std::string::npos) noBrand = false;
    }
    t.check(
        hev2 && hev2->id == "wooting-60hev2" && !W::model(0x1500) && !W::model(0x1100) && noBrand,
        "型号表 / 标题不带品牌");

    for (size_t at : {size_t(0), size_t(4), size_t(5)}) {
        if (at >= models.size()) {
            t.check(false, "型号表第 " + std::to_string(at) + " 行不存在");
            continue;
        }
        const W::Model& m = models[at];
        const auto it = W::maps().find(m.map);
        const KeySlots keys = it == W::maps().end() ? KeySlots{} : it->second.keys;
        std::set<int64_t> cellSet;
        bool below = true;
        std::optional<int64_t> esc;
        for (const KeySlot& k : keys) {
            cellSet.insert(k.slot);
            below = below && k.slot >= 0 && k.slot < W::cells;
            if (!esc && k.name == "Esc") esc = k.slot;
        }
        t.check(!keys.empty() && cellSet.size() == keys.size() && below && esc == m.esc,
                m.map + ":" + std::to_string(keys.size()) + " 键,格号不重复,Esc = 格 " +
                    std::to_string(m.esc));
    }

    const auto& boards = catalog::wooting();
    bool threeEach = boards.size() == 3 * models.size();
    for (const auto& m : models) {
        const auto n = std::count_if(boards.begin(), boards.end(), [&m](const auto& b) {
            return b->pid >= m.base && b->pid < m.base + 3 && b->title == m.title;
        });
        threeEach = threeEach && n == 3;
    }
    t.check(threeEach, "每个型号 3 个模式 PID 各一块 Board");

    return t.finish();
}

int wootingSelftestSwitchBody(const std::vector<std::string>&) {
    return runWootingSelftest(std::cout);
}

}  // namespace ovik
