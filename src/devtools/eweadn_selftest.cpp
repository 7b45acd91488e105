#include "devtools/eweadn_selftest.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "devtools/self_test.h"
#include "drivers/eweadn/eweadn_link.h"
#include "platform/threads/clock.h"

namespace ovik {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes reply64(Bytes head) {
    head.resize(64, 0);
    return head;
}

// The first key of that name, or none.
std::optional<int64_t> slotOf(const KeySlots& keys, const std::string& name) {
    for (const KeySlot& k : keys) {
        if (k.name == name) return k.slot;
    }
    return std::nullopt;
}

bool distinctSlots(const KeySlots& keys) {
    std::set<int64_t> s;
    for (const KeySlot& k : keys) s.insert(k.slot);
    return s.size() == keys.size();
}

bool slotsAre(const KeySlots& keys, const std::map<std::string, int64_t>& want) {
    return std::all_of(want.begin(), want.end(), [&](const auto& kv) {
        return slotOf(keys, kv.first) == std::optional<int64_t>(kv.second);
    });
}

int modelsWithPid(int pid) {
    const auto& all = Eweadn::models();
    return int(std::count_if(all.begin(), all.end(),
                             [pid](const Eweadn::Model& m) { return m.pid == pid; }));
}

bool named(const Eweadn::Model* m, const std::string& name) {
    return m != nullptr && m->name && *m->name == name;
}

}  // namespace

int runEweadnSelftest(std::ostream& out) {
    SelfTest t = SelfTest::named(out, "EWEADN");

    const Bytes b1 = reply64({0x05, 0x01, 0x00, 0x00, 0x01, 0x06, 0x64, 0x64, 0x00, 0x03});
    const Bytes b2 = reply64({0x05, 0x01, 0x00, 0x00, 0x03, 0x07, 0x14, 0x00, 0x00, 0x01});

    const auto base = Eweadn::sane(b1);
    t.check(base && *base == Bytes(b1.begin(), b1.begin() + 10), "05 01 回包取前 10 字节");

    Bytes w = {0x05, 0x02, 0x00, 0x00};
    if (base) w.insert(w.end(), base->begin() + 4, base->begin() + 10);
    t.check(base && Eweadn::safe(w, base) && Eweadn::safe(reply64(w), base),
            "写回包 05 02 00 00 + 原 [4..9] 过白名单(补 0 到 64 也过)");
    t.check(!Eweadn::safe(w, std::nullopt), "没读到 base 时写回包不放行");

    Bytes changed = w;
    changed.resize(std::max<size_t>(changed.size(), 6), 0);
    changed[5] = 0x07;
    t.check(!Eweadn::safe(changed, base), "和原值不一样的 05 02 拒绝");

    Bytes tail = w;
    tail.push_back(0x01);
    t.check(!Eweadn::safe(tail, base), "05 02 尾部不为 0 拒绝");

    t.check(!Eweadn::safe(Bytes{0x02, 0x02, 0x00, 0x00}, base) &&
                !Eweadn::safe(Bytes{0x02, 0x01, 0x00, 0x00}, base) &&
                !Eweadn::safe(Bytes{0x05, 0x06, 0x00, 0x00}, base),
            "02 02 保存 / 02 01 恢复出厂 / 05 06 一律拒绝");

    const auto bad = [&b1](size_t index, uint8_t value) {
        Bytes copy = b1;
        copy[index] = value;
        return !Eweadn::sane(copy);
    };
    t.check(bad(0, 0x02) && bad(1, 0x02) && bad(2, 0x01) && bad(3, 0x01) && bad(4, 0x04) &&
                bad(5, 0x31) && !Eweadn::sane(Bytes(b1.begin(), b1.begin() + 9)) &&
                !Eweadn::sane(std::nullopt) && !Eweadn::sane(Bytes{}),
            "不像样的回包(头不对 / 开关 > 3 / 模式 > 0x30 / 不足 10 字节 / 没回包)不写回");

    std::vector<std::string> direct;
    for (const auto& m : Eweadn::models()) {
        if (m.direct) direct.push_back(m.id);
    }
    const std::vector<std::string> wantDirect = {"su66",      "smart875he",   "mg75max", "meta60",
                                                 "ae64pro",   "chase80rtpro", "ae61pro", "ae64max",
                                                 "galaxy600", "nexus61aura"};
    t.check(direct == wantDirect,
            "直驱型号:SU66 / SMART875 HE / MG75 MAX / META60 / AE64 Pro / Chase80 RT Pro / AE61 "
            "Pro / AE64 MAX / Nexus 61 Aura");

    const auto base2 = Eweadn::sane(b2);
    bool brighterRefused = false;
    if (base2) {
        Bytes brighter = {0x05, 0x02, 0x00, 0x00};
        brighter.insert(brighter.end(), base2->begin() + 4, base2->begin() + 10);
        brighter[6] = 100;
        brighterRefused = !Eweadn::safe(brighter, base2);
    }
    t.check(brighterRefused, "05 02 把亮度从 20 改成 100 拒绝(05 02 可能存盘,只提示用 Fn 调)");

    const platform::Clock& clock = platform::Clock::system();
    bool lowShown = false;
    if (base2) {
        Eweadn::setNote("ae64pro", (*base2)[6], std::nullopt, clock);
        const auto note = Eweadn::note();
        lowShown = Eweadn::noteBoard() == "ae64pro" && Eweadn::noteUntil() > clock.now() &&
                   (note.first + note.second).find("Fn") != std::string::npos;
    }
    t.check(lowShown, "亮度 20 < 80 → 键盘预览提示用 Fn + 亮度键调高");

    Eweadn::setNote("ae64pro", 100, std::nullopt, clock);
    t.check(Eweadn::noteUntil() == 0, "亮度调到 100 后提示收起");

    Bytes b2bright = b2;
    b2bright[6] = 100;
    const auto reread = Eweadn::sane(b2bright);
    t.check(reread && (*reread)[6] == 100, "重读的 05 01 回包照样取亮度");

    {
        const auto keys = Eweadn::load("ae64pro_map").keys;
        const Eweadn::Model* m = Eweadn::model(0x300A);
        t.check(
            keys.size() == 64 && distinctSlots(keys) &&
                slotsAre(keys,
                         {{"Esc", 21}, {"Space", 111}, {"Fn", 115}, {"Up", 97}, {"Delete", 98}}) &&
                named(m, "AE64") && !m->keyRead && modelsWithPid(0x300A) == 1,
            "AE64 Pro:1CA6:300A、64 键、Esc 21、空格 111、Fn 115、Up 97、Delete "
            "98、握手不读键码表");
    }
    {
        const auto keys = Eweadn::load("ae61pro_map").keys;
        const Eweadn::Model* m = Eweadn::model(0x300B);
        t.check(
            keys.size() == 61 && distinctSlots(keys) &&
                slotsAre(
                    keys,
                    {{"Esc", 21}, {"Space", 111}, {"Fn", 116}, {"Left", 117}, {"Right", 118}}) &&
                !slotOf(keys, "Up") && named(m, "AE61") && !m->keyRead &&
                modelsWithPid(0x300B) == 1,
            "AE61 Pro:1CA6:300B、61 键、Esc 21、空格 111、Fn 116、Left 117、Right 118、无上下键、"
            "握手不读键码表");
    }
    {
        const auto keys = Eweadn::load("nexus61aura_map").keys;
        const Eweadn::Model* m = Eweadn::model(0x6A05);
        t.check(
            keys.size() == 61 && distinctSlots(keys) &&
                slotsAre(
                    keys,
                    {{"Esc", 21}, {"Space", 111}, {"Menu", 116}, {"Fn", 118}, {"Enter", 76}}) &&
                m != nullptr && m->direct && !m->keyRead && modelsWithPid(0x6A05) == 1,
            "Nexus 61 Aura:1CA6:6A05、61 键、Esc 21、空格 111、Enter 76、Menu 116、Fn 118、直驱、"
            "握手不读键码表");
    }
    {
        const auto keys = Eweadn::load("meta60_map").keys;
        const Eweadn::Model* m = Eweadn::model(0x4405);
        t.check(keys.size() == 61 && distinctSlots(keys) &&
                    slotsAre(keys, {{"Esc", 21}, {"Space", 111}, {"Fn", 118}, {"Enter", 76}}) &&
                    named(m, "META60") && modelsWithPid(0x4405) == 1,
                "META60:1CA6:4405、61 键、Esc 21、空格 111、Enter 76、Fn 118");
    }
    {
        const auto keys = Eweadn::load("mg75max_map").keys;
        const Eweadn::Model* m = Eweadn::model(0x0529);
        const bool below =
            std::all_of(keys.begin(), keys.end(), [](const KeySlot& k) { return k.slot < 126; });
        const auto fn =
            std::find_if(keys.begin(), keys.end(), [](const KeySlot& k) { return k.name == "Fn"; });
        t.check(keys.size() == 81 && distinctSlots(keys) && below &&
                    slotOf(keys, "Esc") == std::optional<int64_t>(0) && fn != keys.end() &&
                    fn->code == 0 && slotOf(keys, "PgDn") == std::optional<int64_t>(3 * 21 + 14) &&
                    named(m, "MG75") && modelsWithPid(0x0529) == 1,
                "MG75 MAX:81 键、Esc 灯号 0、Fn 记 0、PgDn = 3×21+14,0x0529 不撞号");
    }
    return t.finish();
}

int eweadnSelftestSwitchBody(const std::vector<std::string>&) {
    return runEweadnSelftest(std::cout);
}

}  // namespace ovik
