#include "drivers/keychron/keychron_link.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "drivers/common/io_fail.h"
#include "boards/game_eco.h"
#include "boards/hid_find.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/text_format.h"

namespace ovik {

namespace Keychron {

platform::HidDeviceRef iface(const KeychronModel& m) {
    platform::HidMatch match{
        .vendorId = uint32_t(vid), .primaryUsagePage = usagePage, .primaryUsage = usage};
    if (m.pid != 0) match.productId = uint32_t(m.pid);
    for (const auto& d : HIDFind::devices(match)) {
        const auto& info = d->info();
        const std::string product =
            info.has(platform::HidProperty::product) ? info.product : std::string();
        const int pid = info.has(platform::HidProperty::productId) ? int(info.productId) : 0;
        if (std::find(m.skipPids.begin(), m.skipPids.end(), pid) != m.skipPids.end()) continue;
        if (!nameOK(product, m.nameLike)) continue;
        bool claimed = false;
        for (const auto& other : models()) {
            if (other.tag == m.tag || !nameOK(product, other.nameLike)) continue;
            if (other.pid != 0 && other.pid == pid) claimed = true;
            if (other.pid == 0 && !other.yieldTo && m.yieldTo) claimed = true;
            if (claimed) break;
        }
        if (!claimed) return d;
    }
    return nullptr;
}

bool isPresent(const KeychronModel& m) {
    if (m.yieldTo) {
        if (const KeychronModel* w = model(*m.yieldTo); w && iface(*w)) return false;
    }
    return iface(m) != nullptr;
}

}  // namespace Keychron

using platform::HidReportType;
using platform::HidResult;

namespace {

std::string hexOf(std::span<const uint8_t> b, size_t n) {
    return HexDump::hex(b, n);
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

}  // namespace

KeychronLink::KeychronLink(KeychronModel model, std::shared_ptr<LinkTime> time)
    : m_(std::move(model)),
      time_(std::move(time)),
      core_({.tag = m_.tag,
             .time = time_,
             .retryGap = openGap,
             .openFail = "找不到 / 打不开灯光接口(要用 USB 线连接,先关掉 Keychron Launcher 网页)"},
            {.find = [this] { return Keychron::iface(m_); },
             .opened = [this](platform::HidHandle& dev) { return opened(dev); },
             .input =
                 [this](std::span<const uint8_t> r) {
                     onInput(r.first(std::min(r.size(), size_t(inLen_))));
                 },
             .gone = [this] { forget(); },
             .handBack = [this](platform::HidHandle&) { handBack(); },
             // A backup means the keyboard holds what this link wrote, even
             // when a failed frame closed the interface in between.
             // A receiver opens no more while the cable holds the keyboard.
             .owed = [this] { return orig_.has_value() && !cablePlugged(); }}) {
    static_assert(statPeriod == FrameWindows::kWindow);
    stats_.reset(time_->now());
}

KeychronLink::~KeychronLink() = default;

// --- Transport -------------------------------------------------

bool KeychronLink::write(std::span<const uint8_t> cmd) {
    if (!Keychron::allowed(cmd)) {
        log("拒绝发送 " + hexOf(cmd, 4) + "(不在白名单)");
        ++writeFails_;
        return false;
    }
    if (!dev()) {
        ++writeFails_;
        return false;
    }
    const HidResult r = writePadded(*dev(), cmd, size_t(outLen_));
    if (r != HidResult::ok) {
        core_.logSendFailed(r);
        ++writeFails_;
        return false;
    }
    return true;
}

void KeychronLink::onInput(std::span<const uint8_t> report) {
    replies_.push(report);
    time_->wake();
}

void KeychronLink::clearReplies() {
    replies_.clear();
}

std::optional<std::vector<uint8_t>> KeychronLink::firstMatch(
    const std::function<bool(const Bytes&)>& pred) {
    return replies_.find(pred);
}

size_t KeychronLink::countReplies(const std::function<bool(const Bytes&)>& pred) {
    return replies_.count(pred);
}

std::optional<std::vector<uint8_t>> KeychronLink::query(std::span<const uint8_t> cmd,
                                                        double timeout) {
    clearReplies();
    if (!write(cmd)) return std::nullopt;
    const uint8_t c0 = cmd[0];
    const uint8_t c1 = cmd.size() > 1 ? cmd[1] : 0;
    const auto match = [&](const Bytes& r) {
        if (r.size() < 2) return false;
        if (r[0] == 0xFF) return true;
        return r[0] == c0 && (c0 != 0xA8 || r[1] == c1);
    };
    const double deadline = time_->now() + timeout;
    while (time_->now() < deadline) {
        if (auto r = firstMatch(match)) return r;
        if (!dev()) return std::nullopt;
        time_->runLoop(std::min(0.001, deadline - time_->now()));
    }
    return firstMatch(match);
}

std::optional<std::vector<uint8_t>> KeychronLink::waitAck(std::span<const uint8_t> p,
                                                          double timeout) {
    const auto match = [&](const Bytes& r) {
        return r.size() >= 2 && (r[0] == 0xFF || (r[0] == p[0] && r[1] == p[1]));
    };
    const double deadline = time_->now() + timeout;
    while (time_->now() < deadline) {
        if (auto r = firstMatch(match)) return r;
        if (!dev()) return std::nullopt;
        time_->runLoop(std::min(0.0005, deadline - time_->now()));
    }
    return firstMatch(match);
}

bool KeychronLink::valid(const std::optional<Bytes>& r, size_t minLen) {
    if (!r || r->size() < std::max<size_t>(3, minLen)) return false;
    const Bytes& b = *r;
    if (b[0] == 0xFF) return false;
    return b[0] != 0xA8 || b[2] == 0;
}

// --- Opening ------------------------------------------------------------------

bool KeychronLink::opened(platform::HidHandle& dev) {
    const auto& info = dev.info();
    outLen_ = info.has(platform::HidProperty::maxOutputReportSize) && info.maxOutputReportSize > 0
                  ? int(info.maxOutputReportSize)
                  : 32;
    const int in =
        info.has(platform::HidProperty::maxInputReportSize) && info.maxInputReportSize > 0
            ? int(info.maxInputReportSize)
            : 32;
    inLen_ = std::max(inLen_, in);
    core_.setConnected(true);
    if (!logged_) {
        logged_ = true;
        const std::string product =
            info.has(platform::HidProperty::product) ? info.product : std::string("?");
        log(format("打开灯光接口 %04X:%04X 「%s」 输出 %d 字节·输入 %d 字节", Keychron::vid, m_.pid,
                   product.c_str(), outLen_, in));
        if (m_.fwHint) log("提示:" + *m_.fwHint);
    }
    return true;
}

void KeychronLink::forget() {
    // The backup stays: the keyboard plugged in again still has its own
    // lighting to get back.
    prev_.reset();
    sentPk_.clear();
}

bool KeychronLink::cablePlugged() const {
    if (!receiver()) return false;
    const KeychronModel* w = Keychron::model(*m_.yieldTo);
    return w && Keychron::iface(*w);
}

bool KeychronLink::cableHolds() {
    const double now = time_->now();
    if (now - cableAt_ > openGap) {
        cableAt_ = now;
        cable_ = cablePlugged();
    }
    return cable_;
}

bool KeychronLink::yielding() {
    if (!receiver() || !Keychron::model(*m_.yieldTo)) return false;
    const double now = time_->now();
    if (now - yieldCheckAt_ < 2.0) return false;
    yieldCheckAt_ = now;
    return Keychron::iface(*Keychron::model(*m_.yieldTo)) != nullptr;
}

// --- Take-over ------------------------------------------------------------------

bool KeychronLink::start() {
    const double now = time_->now();
    if (now < failUntil_) return false;
    // The last run left the keyboard our colours and modes: they go back
    // first, or the backup would keep them as the keyboard's own.
    if (!orig_ && !payDebt()) return false;
    const auto refuse = [&](const std::string& line, double gap) {
        log(line);
        failUntil_ = time_->now() + gap;
        return false;
    };
    const std::string hintTail = m_.fwHint ? ";" + *m_.fwHint : std::string();

    const auto a0 = query({0xA0}, bigWait);
    if (!(a0 && a0->size() >= 4 && (*a0)[0] == 0xA0 && (*a0)[1] >= 1 && (*a0)[1] <= 32)) {
        if (receiver()) {
            if (!a0Quiet_) {
                log("A0 没回包(键盘还没连上接收器 / 睡着了),2 秒后再试,之后不再重复记");
                a0Quiet_ = true;
            }
            failUntil_ = time_->now() + rxRefuseGap;
            return false;
        }
        return refuse("A0 没有 Keychron 回包(蓝牙 / 2.4G 连接收不到,要用 USB 线),不开始",
                      refuseGap);
    }

    const auto a5 = query({0xA8, 0x05}, bigWait);
    if (!valid(a5, 4) || (*a5)[3] == 0) {
        return refuse("A8 05 没回灯数(" + (a5 ? hexOf(*a5, 6) : std::string("没有回包")) +
                          "),不开始" + hintTail,
                      refuseGap);
    }
    leds_ = (*a5)[3];

    std::string version = "?";
    if (const auto a1 = query({0xA1}, bigWait)) {
        version.clear();
        for (size_t i = 1; i < a1->size(); ++i)
            if ((*a1)[i] >= 0x20 && (*a1)[i] <= 0x7E) version.push_back(char((*a1)[i]));
        version = trim(version);
    }
    a0Quiet_ = false;
    log("握手 " + hexOf(*a0, 6) + ",固件报 " + std::to_string(leds_) + " 灯(这款应为 " +
        std::to_string(m_.leds) + "),固件版本 " + version);
    perKeyV_ = version.find("-QV") != std::string::npos;
    if (perKeyV_) log("Ovik 逐键亮度版固件(-QV):每颗灯亮度直接生效,不用熄灭模式");

    if (!m_.ledsFit(leds_)) {
        return refuse("灯数和这款键盘对不上(ISO / JIS 版还没做键位表),不开始" + hintTail,
                      refuseGap);
    }
    // A backup of another LED count is not this keyboard's.
    if (orig_ && orig_->size() != size_t(leds_) * 3) {
        orig_.reset();
        type0_.reset();
        eff0_.reset();
        br0_.reset();
        regions0_.reset();
        lists0_.reset();
        brOwed_ = false;
    }

    readLedTable();

    const bool kept = orig_.has_value();
    std::optional<uint8_t> type;
    if (const auto t = query({0xA8, 0x07}, bigWait); valid(t, 4)) type = (*t)[3];

    const auto e = query({0x08, 0x03, 0x02}, bigWait);
    if (!(e && e->size() >= 4 && (*e)[0] == 0x08 && (*e)[1] == 0x03 && (*e)[2] == 0x02)) {
        return refuse("读不到 VIA 通道 3 的灯效(08 03 02),没法恢复,不开始", refuseGap);
    }
    const uint8_t effNow = (*e)[3];

    std::optional<uint8_t> bright;
    if (const auto b = query({0x08, 0x03, 0x01}, bigWait); b && b->size() >= 4 && (*b)[0] == 0x08)
        bright = (*b)[3];

    if (!kept) {
        Bytes colours;
        for (int s = 0; s < leds_; s += 9) {
            const int n = std::min(9, leds_ - s);
            const auto r = query({0xA8, 0x09, uint8_t(s), uint8_t(n)}, bigWait);
            if (!valid(r, size_t(3 + 3 * n))) {
                return refuse("A8 09 读逐键颜色失败(起 " + std::to_string(s) + "),没法备份,不开始",
                              refuseGap);
            }
            colours.insert(colours.end(), r->begin() + 3, r->begin() + 3 + 3 * n);
        }
        orig_ = std::move(colours);
        type0_ = type;
        eff0_ = effNow;
        br0_ = bright;
    } else {
        log("沿用第一次接管时的备份(上次没交还就断开了),不把本程序写的颜色当成键盘原样");
    }

    log("原逐键类型 " + (type0_ ? std::to_string(*type0_) : std::string("?")) + ",原灯效 " +
        (eff0_ ? std::to_string(*eff0_) : std::string("?")) + ",亮度 " +
        (br0_ ? std::to_string(*br0_) : std::string("?")) + ",已备份原色(前 3 灯 " +
        hexOf(*orig_, 9) + ")");
    if (br0_ && *br0_ == 0) log("键盘亮度是 0,逐键看不见(用 Fn 调亮)");

    // Kept before the first change, so that a hand-back cut short anywhere
    // from here on is finished at the next start.
    black_ = false;
    keepDebt();
    if (type && *type != 0) {
        const auto r = query({0xA8, 0x08, 0x00}, bigWait);
        log("切常亮类型 A8 08 0:" + (r ? hexOf(*r, 4) : std::string("没有回包")));
    }

    brNow_ = -1;
    uint8_t target = Keychron::perKeyEffect;
    if (perKeyV_) {
        black_ = false;
    } else {
        black_ = setupBlack();
        if (black_) target = Keychron::mixedEffect;
        // The mode decides whether the effect goes back.
        if (black_) keepDebt();
    }

    if (effNow != target) {
        const auto r1 = query({0x07, 0x03, 0x02, target}, bigWait);
        const auto r2 = query({0x08, 0x03, 0x02}, bigWait);
        const std::string now2 =
            r2 ? std::to_string(r2->size() >= 4 ? (*r2)[3] : 0) : std::string("?");
        log("切 " + std::to_string(target) + " 号" +
            (black_ ? "混合(区域 0 逐键 / 区域 1 熄灭)" : "逐键") + "灯效(只进内存):" +
            (r1 ? hexOf(*r1, 4) : std::string("没有回包")) + ",现在灯效 " + now2);
    }

    core_.setTakenOver(true);
    miss_ = nak_ = frames_ = 0;
    Keychron::setNote(perKeyV_ ? Keychron::notePerKey()
                      : black_ ? Keychron::noteBlack()
                               : Keychron::noteLegacy(),
                      time_->now() + 8);
    return true;
}

bool KeychronLink::setupBlack() {
    const bool kept = regions0_.has_value() && lists0_.has_value();
    if (!kept) {
        regions0_.reset();
        lists0_.reset();
    }
    regNow_.clear();
    const auto info = query({0xA8, 0x0B}, bigWait);
    if (!valid(info, 5)) {
        log("A8 0B 没回混合灯效信息,用老办法(暗处发深蓝)");
        return false;
    }
    if ((*info)[3] != 2 || (*info)[4] != 5) {
        log("混合灯效报 " + std::to_string((*info)[3]) + " 区域 × " + std::to_string((*info)[4]) +
            " 个(这里按 2 × 5 写的),用老办法(暗处发深蓝)");
        return false;
    }
    Bytes table;
    for (int s = 0; s < leds_; s += 28) {
        const int n = std::min(28, leds_ - s);
        const auto r = query({0xA8, 0x0C, uint8_t(s), uint8_t(n)}, bigWait);
        if (!valid(r, size_t(n + 3))) {
            log("A8 0C 读区域表失败(起 " + std::to_string(s) + "),用老办法(暗处发深蓝)");
            return false;
        }
        table.insert(table.end(), r->begin() + 3, r->begin() + 3 + n);
    }
    if (!kept) {
        std::array<Bytes, 2> lists;
        for (int g = 0; g < 2; ++g) {
            const auto a = query({0xA8, 0x0E, uint8_t(g), 0x00, 0x03}, bigWait);
            const auto b = valid(a, 27) ? query({0xA8, 0x0E, uint8_t(g), 0x03, 0x02}, bigWait)
                                        : std::optional<Bytes>();
            if (!valid(a, 27) || !valid(b, 19)) {
                log("A8 0E 读区域 " + std::to_string(g) + " 灯效列表失败,用老办法(暗处发深蓝)");
                return false;
            }
            lists[size_t(g)].assign(a->begin() + 3, a->begin() + 27);
            lists[size_t(g)].insert(lists[size_t(g)].end(), b->begin() + 3, b->begin() + 19);
        }
        regions0_ = table;
        lists0_ = lists;
    }
    regNow_ = table;
    // The lists and regions are written next: they are owed from now on.
    keepDebt();
    log("已备份混合灯效:区域表(前 8 灯 " + hexOf(*regions0_, 8) + ")、区域 0 列表 " +
        hexOf((*lists0_)[0], 8) + "、区域 1 列表 " + hexOf((*lists0_)[1], 8));
    if (writeList(0, Keychron::oneList(Keychron::perKeyEffect, 0, 128)) &&
        writeList(1, Keychron::oneList(Keychron::blackEffect, 170, 255)) &&
        writeRegions(Bytes(size_t(leds_), 1))) {
        return true;
    }
    log("写混合灯效失败,写回原样,用老办法(暗处发深蓝)");
    (void)writeRegions(*regions0_);
    (void)writeList(0, (*lists0_)[0]);
    (void)writeList(1, (*lists0_)[1]);
    return false;
}

bool KeychronLink::writeList(int region, const Bytes& list) {
    if (list.size() < 40) return false;
    Bytes a = {0xA8, 0x0F, uint8_t(region), 0x00, 0x03};
    a.insert(a.end(), list.begin(), list.begin() + 24);
    Bytes b = {0xA8, 0x0F, uint8_t(region), 0x03, 0x02};
    b.insert(b.end(), list.begin() + 24, list.begin() + 40);
    const auto ra = query(a, bigWait);
    const auto rb = query(b, bigWait);
    return valid(ra, 3) && valid(rb, 3);
}

bool KeychronLink::writeRegions(const Bytes& table, bool frame) {
    if (regNow_.size() != size_t(leds_)) regNow_.assign(size_t(leds_), 255);
    bool ok = true;
    for (int s = 0; s < leds_; s += 28) {
        const int n = std::min(28, leds_ - s);
        if (table.size() < size_t(s + n)) break;
        if (std::equal(table.begin() + s, table.begin() + s + n, regNow_.begin() + s)) continue;
        // The region table keeps what each part that went out set.
        if (frame && core_.quitting()) return false;
        Bytes cmd = {0xA8, 0x0D, uint8_t(s), uint8_t(n)};
        cmd.insert(cmd.end(), table.begin() + s, table.begin() + s + n);
        const auto r = query(cmd, smallWait);
        if (valid(r, 3)) {
            std::copy(table.begin() + s, table.begin() + s + n, regNow_.begin() + s);
        } else {
            if (r)
                ++nak_;
            else
                ++miss_;
            ok = false;
        }
    }
    return ok;
}

// --- LED numbering -----------------------------------------------------------------

void KeychronLink::readLedTable() {
    std::vector<std::vector<int>> table;
    for (int r = 0; r < Keychron::rows; ++r) {
        const auto rep = query({0xA8, 0x06, uint8_t(r), 0xFF, 0xFF, 0xFF}, bigWait);
        if (!valid(rep, 3)) {
            log("A8 06 读第 " + std::to_string(r) + " 行灯号失败,用源码灯号表");
            table.clear();
            break;
        }
        std::vector<int> row(Keychron::cols, 255);
        for (int c = 0; c < Keychron::cols; ++c)
            if (size_t(3 + c) < rep->size()) row[size_t(c)] = (*rep)[size_t(3 + c)];
        table.push_back(std::move(row));
    }
    remap_.clear();
    if (table.size() != size_t(Keychron::rows)) return;
    std::vector<std::string> bad;
    for (const auto& k : m_.keys()) {
        const int fw = table[size_t(k.row)][size_t(k.col)];
        if (fw == k.led) continue;
        bad.push_back(k.name + " RC(" + std::to_string(k.row) + "," + std::to_string(k.col) +
                      ") 源码 " + std::to_string(k.led) + " 固件 " +
                      (fw == 255 ? std::string("无") : std::to_string(fw)));
        if (fw < leds_) remap_[k.led] = fw;
    }
    std::string row0;
    for (int c = 0; c < Keychron::cols; ++c)
        row0 += (c ? " " : "") + format("%02x", table[0][size_t(c)]);
    log("A8 06 第 0 行 " + row0);
    if (!bad.empty()) {
        std::string list;
        for (size_t i = 0; i < std::min<size_t>(12, bad.size()); ++i)
            list += (i ? ";" : "") + bad[i];
        log("灯号表和源码不一致 " + std::to_string(bad.size()) + " 处,按固件的走:" + list);
    } else {
        log("固件灯号表和源码一致(Esc = 灯 " + std::to_string(table[0][0]) + ")");
    }
    if (m_.byCode) mapByCode(table);
}

void KeychronLink::mapByCode(const std::vector<std::vector<int>>& table) {
    byCodeMap_.clear();
    const auto read = [&](int layer, int r, int c) -> std::optional<int> {
        const auto rep = query({0x04, uint8_t(layer), uint8_t(r), uint8_t(c)}, smallWait);
        if (rep && rep->size() >= 6 && (*rep)[0] == 0x04 && (*rep)[1] == layer && (*rep)[2] == r &&
            (*rep)[3] == c)
            return int((*rep)[4]) << 8 | (*rep)[5];
        return std::nullopt;
    };
    const auto basic = [](int kc) { return kc >= 4 && kc <= 231; };
    struct Pos {
        int r, c, kc;
    };
    std::map<int, Pos> info;
    std::map<int, int> codeMap;
    int positions = 0;
    for (size_t r = 0; r < table.size(); ++r) {
        for (size_t c = 0; c < table[r].size(); ++c) {
            const int L = table[r][c];
            if (L >= leds_) continue;
            auto kc = read(2, int(r), int(c));
            if (!kc) kc = read(0, int(r), int(c));
            if (!kc) continue;
            ++positions;
            if (!basic(*kc)) {
                if (auto again = read(0, int(r), int(c)); again && basic(*again)) kc = again;
            }
            info[L] = Pos{int(r), int(c), *kc};
            if (basic(*kc) && !codeMap.count(*kc)) codeMap[*kc] = L;
        }
    }
    for (int row : {0, 5}) {
        std::vector<std::pair<int, std::string>> cols;
        for (const auto& [L, p] : info)
            if (p.r == row) cols.emplace_back(p.c, format("c%d=灯%d:%04X", p.c, L, p.kc));
        std::sort(cols.begin(), cols.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string line;
        for (size_t i = 0; i < cols.size(); ++i) line += (i ? " " : "") + cols[i].second;
        log("第 " + std::to_string(row) + " 行键码:" + line);
    }
    if (positions == 0) {
        log("读不到 VIA 键码(04),键位按行列对");
        return;
    }
    std::vector<bool> taken(size_t(leds_), false);
    std::vector<std::string> unmatched;
    for (const auto& k : m_.keys()) {
        if (k.code <= 0) continue;
        auto it = codeMap.find(k.code);
        if (it != codeMap.end() && !taken[size_t(it->second)]) {
            taken[size_t(it->second)] = true;
            byCodeMap_[k.led] = it->second;
        } else {
            unmatched.push_back(k.name);
        }
    }
    for (const auto& k : m_.keys()) {
        if (byCodeMap_.count(k.led)) continue;
        if (size_t(k.row) >= table.size() || size_t(k.col) >= table[size_t(k.row)].size()) continue;
        const int L = table[size_t(k.row)][size_t(k.col)];
        if (L >= leds_ || taken[size_t(L)]) continue;
        taken[size_t(L)] = true;
        byCodeMap_[k.led] = L;
        unmatched.erase(std::remove(unmatched.begin(), unmatched.end(), k.name), unmatched.end());
    }
    std::vector<int> left;
    for (int L = 0; L < leds_; ++L)
        if (!taken[size_t(L)]) left.push_back(L);
    std::string line = "按键码对灯号:读到 " + std::to_string(positions) + " 格,对上 " +
                       std::to_string(byCodeMap_.size()) + " 颗键;没对上 " +
                       std::to_string(unmatched.size()) + " 颗";
    if (!unmatched.empty()) {
        line += "(";
        for (size_t i = 0; i < std::min<size_t>(10, unmatched.size()); ++i)
            line += (i ? "、" : "") + unmatched[i];
        line += ")";
    }
    line += ";没用上的灯 " + std::to_string(left.size()) + " 颗";
    if (!left.empty()) {
        line += "(";
        for (size_t i = 0; i < std::min<size_t>(12, left.size()); ++i)
            line += (i ? " " : "") + std::to_string(left[i]);
        line += ")";
    }
    log(line);
}

// --- Frames -------------------------------------------------------------------------

bool KeychronLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool KeychronLink::sendFrame(const Frame& frame) {
    if (dev() && yielding()) {
        log("插着有线的 Z5,接收器这块让出来");
        releaseNow();
        return false;
    }
    // The receiver stays shut while the cable holds the same keyboard.
    if (!dev() && cableHolds()) return false;
    if (!core_.ensureOpen()) return false;
    if (!core_.takenOver() || !orig_) {
        if (!start()) return false;
        prev_.reset();
    }
    const double t0 = time_->now();
    const size_t L = size_t(leds_);
    Bytes out(L * 3, 0);
    if (!byCodeMap_.empty()) {
        for (const auto& [src, fw] : byCodeMap_) {
            if (size_t(src) * 3 + 2 >= frame.size() || fw < 0 || size_t(fw) >= L) continue;
            std::copy_n(frame.begin() + src * 3, 3, out.begin() + fw * 3);
        }
    } else {
        const size_t n = std::min(L, frame.size() / 3);
        for (size_t k = 0; k < n; ++k) {
            auto it = remap_.find(int(k));
            const size_t to = it == remap_.end() ? k : size_t(it->second);
            if (to >= L) continue;
            std::copy_n(frame.begin() + std::ptrdiff_t(k * 3), 3,
                        out.begin() + std::ptrdiff_t(to * 3));
        }
    }
    if (prev_ && *prev_ == out && t0 - prevAt_ < GameEco::stretch(0.3, 0.6)) return true;

    const int errs0 = miss_ + nak_;
    const auto fail = [&] {
        // A frame the quit cut short leaves the keyboard open for the
        // hand-back.
        if (!core_.quitting()) core_.drop();
        stSend_ += (time_->now() - t0) * 1000;
        ++stSendN_;
        return false;
    };
    const auto rgb = [&](int i) {
        return Colour{out[size_t(i) * 3], out[size_t(i) * 3 + 1], out[size_t(i) * 3 + 2]};
    };
    if (black_) {
        int peak = 0;
        std::vector<int> lum(L);
        for (size_t i = 0; i < L; ++i) {
            lum[i] = std::max({out[i * 3], out[i * 3 + 1], out[i * 3 + 2]});
            peak = std::max(peak, lum[i]);
        }
        Bytes next(L);
        for (size_t i = 0; i < L; ++i)
            next[i] = lum[i] >= Keychron::offBelow && 2 * lum[i] >= peak ? 0 : 1;
        if (regNow_.size() == L) {
            Bytes darkFirst(L);
            for (size_t i = 0; i < L; ++i) darkFirst[i] = (next[i] == 1 || regNow_[i] == 1) ? 1 : 0;
            (void)writeRegions(darkFirst, true);
        }
        if (!dev() || core_.quitting()) return fail();
        if (!push(
                [&](int i) {
                    const Colour c = rgb(i);
                    return Keychron::hsvRaw(c[0], c[1], c[2]);
                },
                true))
            return fail();
        if (peak >= Keychron::offBelow && br0_ && peak != brNow_ && !core_.quitting()) {
            // The keyboard keeps one below the value written: the peak
            // goes out plus one (255 is the most a byte holds).
            // The keyboard's own brightness is owed from its first change.
            if (!brOwed_) {
                brOwed_ = true;
                keepDebt();
            }
            if (query({0x07, 0x03, 0x01, uint8_t(std::min(peak, 254) + 1)}, smallWait))
                brNow_ = peak;
            else
                ++miss_;
        }
        (void)writeRegions(next, true);
        if (!dev() || core_.quitting()) return fail();
    } else {
        const bool raw = perKeyV_;
        if (!push(
                [&](int i) {
                    const Colour c = rgb(i);
                    return raw ? Keychron::hsvRaw(c[0], c[1], c[2])
                               : Keychron::hsv(c[0], c[1], c[2]);
                },
                true))
            return fail();
    }
    if (miss_ + nak_ == errs0)
        prev_ = std::move(out);
    else
        prev_.reset();
    prevAt_ = time_->now();
    ++frames_;
    if (frames_ == 1 || frames_ % 1800 == 0) {
        log("已发 " + std::to_string(frames_) + " 帧,没回包 " + std::to_string(miss_) +
            " 包,失败回包 " + std::to_string(nak_) + " 包");
    }
    stSend_ += (time_->now() - t0) * 1000;
    ++stSendN_;
    return true;
}

bool KeychronLink::push(const std::function<Colour(int)>& colour, bool frame) {
    const double t0 = time_->now();
    const bool full = t0 - fullAt_ > 1.0;
    if (full) fullAt_ = t0;
    const auto failExit = [&] {
        sentPk_.clear();
        return false;
    };
    // Once the quit began the rest of the frame stays out, as after a failed
    // write: on a slow hub a frame of many packets, each waiting for its
    // answer, outlasts the quit's wait for the frame on its way.
    const auto cut = [&] { return frame && core_.quitting(); };
    const auto isFailure = [](const Bytes& r) {
        return r.size() < 3 || r[0] == 0xFF || (r[0] == 0xA8 && r[2] != 0);
    };
    std::vector<std::pair<int, Bytes>> packets;
    for (int s = 0; s < leds_; s += 9) {
        const int n = std::min(9, leds_ - s);
        Bytes colours;
        colours.reserve(size_t(n) * 3);
        for (int i = s; i < s + n; ++i) {
            const Colour c = colour(i);
            colours.insert(colours.end(), c.begin(), c.end());
        }
        packets.emplace_back(s, Keychron::colourPacket(s, n, colours));
    }
    if (!receiver()) {
        for (const auto& [s, pk] : packets) {
            auto it = sentPk_.find(s);
            if (!full && it != sentPk_.end() && it->second == pk) continue;
            if (cut()) return failExit();
            clearReplies();
            if (!dev() || !write(pk)) return failExit();
            ++stPk_;
            const auto r = waitAck(pk, smallWait);
            if (!r) {
                ++miss_;
                sentPk_.erase(s);
            } else if (isFailure(*r)) {
                ++nak_;
                sentPk_.erase(s);
            } else {
                sentPk_[s] = pk;
            }
        }
    } else {
        struct Item {
            int prio;
            size_t order;
            int s;
            const Bytes* pk;
        };
        std::vector<Item> items;
        for (size_t i = 0; i < packets.size(); ++i) {
            const auto& [s, pk] = packets[i];
            auto it = sentPk_.find(s);
            int prio = 0;
            if (it == sentPk_.end() || it->second.size() != pk.size()) {
                prio = 1000;
            } else {
                for (size_t b = 4; b < pk.size(); ++b) {
                    int d = std::abs(int(pk[b]) - int(it->second[b]));
                    if ((b - 4) % 3 == 0) d = std::min(d, 256 - d);
                    prio = std::max(prio, d);
                }
                if (prio == 0 && !full) continue;
                if (full) prio += 1;
            }
            items.push_back({prio, i, s, &pk});
        }
        std::stable_sort(items.begin(), items.end(),
                         [](const Item& a, const Item& b) { return a.prio > b.prio; });
        if (items.size() > size_t(rxBudget)) items.resize(size_t(rxBudget));
        const auto isAck = [](const Bytes& r) {
            return r.size() >= 2 && ((r[0] == 0xA8 && r[1] == 0x0A) || r[0] == 0xFF);
        };
        for (size_t g = 0; g < items.size(); g += size_t(rxWindow)) {
            const size_t end = std::min(items.size(), g + size_t(rxWindow));
            if (cut()) return failExit();
            clearReplies();
            const double w0 = time_->now();
            for (size_t i = g; i < end; ++i) {
                if (!dev() || !write(*items[i].pk)) return failExit();
            }
            const double w1 = time_->now();
            rxWriteMs_ += (w1 - w0) * 1000;
            const size_t want = end - g;
            const double deadline = w1 + smallWait;
            while (countReplies(isAck) < want && time_->now() < deadline) {
                if (!dev()) break;
                time_->runLoop(std::min(0.0005, deadline - time_->now()));
            }
            rxAckMs_ += (time_->now() - w1) * 1000;
            ++rxGroups_;
            stPk_ += int(want);
            const size_t acks = countReplies(isAck);
            const size_t fails =
                countReplies([&](const Bytes& r) { return isAck(r) && isFailure(r); });
            if (acks < want || fails > 0) {
                miss_ += int(want - std::min(acks, want));
                nak_ += int(fails);
                for (size_t i = g; i < end; ++i) sentPk_.erase(items[i].s);
            } else {
                for (size_t i = g; i < end; ++i) sentPk_[items[i].s] = *items[i].pk;
            }
        }
    }
    const double ms = (time_->now() - t0) * 1000;
    stats(time_->now(), ms);
    return true;
}

void KeychronLink::stats(double now, double ms) {
    const auto w = stats_.sent(now, ms);
    if (!w) return;
    if (stLines_ < statLinesMax) {
        std::string line = format(
            "10 秒统计:%.1f 帧/秒,每帧推色平均 %.1fms、最长 %.0fms,平均每帧 %.1f 包(没变的包不发),"
            "累计没回包 %d / 失败 %d;整帧(含熄灭用的区域表 / 亮度)平均 %.1fms%s",
            w->rate(), w->avgMs(), w->maxMs, double(stPk_) / std::max(w->frames, 1),
            miss_, nak_, stSend_ / std::max(stSendN_, 1), black_ ? ",熄灭模式" : "");
        if (rxGroups_ > 0)
            line += format(";接收器每包:写 %.1fms、等回包 %.1fms", rxWriteMs_ / rxGroups_,
                           rxAckMs_ / rxGroups_);
        log(line);
        ++stLines_;
    }
    rxWriteMs_ = rxAckMs_ = 0;
    rxGroups_ = 0;
    stPk_ = 0;
    stSend_ = 0;
    stSendN_ = 0;
}

// --- Hand-back ------------------------------------------------------------------------

void KeychronLink::release() {
    (void)core_.write([this] {
        releaseNow();
        return true;
    });
}

void KeychronLink::releaseNow() {
    if (orig_ && !cablePlugged()) (void)core_.openNow();
    handBack();
    core_.drop();
}

void KeychronLink::handBack() {
    Keychron::setNoteUntil(0);
    if (dev() && orig_) {
        const int fails0 = writeFails_;
        const uint8_t mode = black_ ? Keychron::mixedEffect : Keychron::perKeyEffect;
        const Bytes backup = *orig_;
        const int n = std::min(leds_, int(backup.size() / 3));
        if (n == leds_) {
            sentPk_.clear();
            (void)push([&](int i) {
                return Colour{backup[size_t(i) * 3], backup[size_t(i) * 3 + 1],
                              backup[size_t(i) * 3 + 2]};
            });
        }
        const bool wasBlack = black_ || regions0_.has_value();
        if (regions0_) (void)writeRegions(*regions0_);
        if (lists0_) {
            (void)writeList(0, (*lists0_)[0]);
            (void)writeList(1, (*lists0_)[1]);
        }
        if (type0_ && *type0_ != 0) (void)query({0xA8, 0x08, *type0_}, bigWait);
        if (eff0_ && *eff0_ != mode) (void)query({0x07, 0x03, 0x02, *eff0_}, bigWait);
        // Written plus one, as every brightness: it keeps the one it
        // reported (255 stays 255).
        if (brNow_ >= 0 && br0_)
            (void)query({0x07, 0x03, 0x01, uint8_t(std::min<int>(*br0_, 254) + 1)}, bigWait);
        // Every write went out: nothing is owed any more. Otherwise what is
        // kept on disk stays for the next take-over or the next start.
        if (writeFails_ != fails0) {
            log("写回原色没写完(有包没发出去),下次启动再写回");
        } else {
            debt_.clear();
            const auto e = query({0x08, 0x03, 0x02}, bigWait);
            const std::string now =
                e ? std::to_string(e->size() >= 4 ? (*e)[3] : 0) : std::string("?");
            log(std::string("已写回原色") + (wasBlack ? "、区域表、灯效列表" : "") +
                (brNow_ >= 0 ? "、亮度 " + (br0_ ? std::to_string(*br0_) : std::string("?"))
                             : std::string()) +
                "、切回原灯效 " + (eff0_ ? std::to_string(*eff0_) : std::string("?")) + "(现在 " +
                now + "),共 " + std::to_string(frames_) + " 帧,没回包 " + std::to_string(miss_) +
                ",失败回包 " + std::to_string(nak_));
        }
        // Written back: the next take-over reads the keyboard afresh.
        orig_.reset();
        type0_.reset();
        eff0_.reset();
        br0_.reset();
        regions0_.reset();
        lists0_.reset();
        brNow_ = -1;
        brOwed_ = false;
    }
    black_ = false;
}

std::vector<OwedReport> KeychronLink::owedReports() const {
    std::vector<OwedReport> out;
    if (!orig_) return out;
    const auto add = [&](const Bytes& cmd) {
        Bytes report(size_t(outLen_), 0);
        std::copy_n(cmd.begin(), std::min(cmd.size(), report.size()), report.begin());
        out.push_back(
            {.type = platform::HidReportType::output, .id = 0, .bytes = std::move(report)});
    };
    // As handBack() writes them, in its order.
    const Bytes& backup = *orig_;
    if (int(backup.size() / 3) == leds_) {
        for (int s = 0; s < leds_; s += 9) {
            const int n = std::min(9, leds_ - s);
            add(Keychron::colourPacket(s, n,
                                       std::span(backup).subspan(size_t(s) * 3, size_t(n) * 3)));
        }
    }
    if (regions0_) {
        for (int s = 0; s < leds_; s += 28) {
            const int n = std::min(28, leds_ - s);
            if (regions0_->size() < size_t(s + n)) break;
            Bytes cmd = {0xA8, 0x0D, uint8_t(s), uint8_t(n)};
            cmd.insert(cmd.end(), regions0_->begin() + s, regions0_->begin() + s + n);
            add(cmd);
        }
    }
    if (lists0_) {
        for (int g = 0; g < 2; ++g) {
            const Bytes& list = (*lists0_)[size_t(g)];
            if (list.size() < 40) continue;
            Bytes a = {0xA8, 0x0F, uint8_t(g), 0x00, 0x03};
            a.insert(a.end(), list.begin(), list.begin() + 24);
            Bytes b = {0xA8, 0x0F, uint8_t(g), 0x03, 0x02};
            b.insert(b.end(), list.begin() + 24, list.begin() + 40);
            add(a);
            add(b);
        }
    }
    if (type0_ && *type0_ != 0) add({0xA8, 0x08, *type0_});
    const uint8_t mode = black_ ? Keychron::mixedEffect : Keychron::perKeyEffect;
    if (eff0_ && *eff0_ != mode) add({0x07, 0x03, 0x02, *eff0_});
    if (brOwed_ && br0_) add({0x07, 0x03, 0x01, uint8_t(std::min<int>(*br0_, 254) + 1)});
    return out;
}

void KeychronLink::keepDebt() {
    const std::vector<OwedReport> reports = owedReports();
    if (!reports.empty()) (void)OwedReports::keep(debt_, reports);
}

bool KeychronLink::payDebt() {
    if (!debt_.stored()) return true;
    const ExchangeTurns::Turn turn = debt_.turn();
    // The launch is writing it back just now: a later frame takes over.
    if (!turn || !dev()) return false;
    return OwedReports::pay(*dev(), debt_, Keychron::owedReport, *time_, owedGap,
                            [this](const std::string& line) { log(line); });
}

}  // namespace ovik
