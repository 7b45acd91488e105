/*
 * Drives the lighting of one Keychron keyboard: takes it over, shows frames and gives its own
 * lighting back. A frame opens the interface if needed and, when the keyboard is not taken over,
 * runs start(), which shakes hands, reads the LED numbering and backs up the lighting before
 * changing it. sendFrame() and push() then compare each frame with shown_, the record of what the
 * keyboard acknowledged, to leave out packets it already has. handBack() writes backup_ back. What
 * is owed is also kept in debt_, so that a later start can pay it before taking a new backup.
 */
#include "drivers/keychron/keychron_link.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "boards/game_eco.h"
#include "boards/hid_find.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"

namespace ovik {

namespace Keychron {

// Returns the first device that fits the model's ids and name and that no other model has a better
// claim to, or null. A property the device does not report is taken as an empty name or as id 0.
platform::HidDeviceRef iface(const KeychronModel& m) {
    platform::HidMatch match{
        .vendorId = uint32_t(vid), .primaryUsagePage = usagePage, .primaryUsage = usage};
    if (m.pid != 0) match.productId = uint32_t(m.pid);
    for (const auto& d : HidFind::devices(match)) {
        const auto& info = d->info();
        const std::string product =
            info.has(platform::HidProperty::product) ? info.product : std::string();
        const int pid = info.has(platform::HidProperty::productId) ? int(info.productId) : 0;
        if (std::find(m.skipPids.begin(), m.skipPids.end(), pid) != m.skipPids.end()) continue;
        if (!nameOK(product, m.nameLike)) continue;
        bool claimed = false;
        for (const auto& other : models()) {
            if (other.tag == m.tag || !nameOK(product, other.nameLike)) continue;
            // A model that names this exact product id wins over one that fits by name. A model
            // that yields also gives way to one without a product id that does not yield. The test
            // for 0 keeps a device with no reported id from counting as an exact match.
            if (other.pid != 0 && other.pid == pid) claimed = true;
            if (other.pid == 0 && !other.yieldTo && m.yieldTo) claimed = true;
            if (claimed) break;
        }
        if (!claimed) return d;
    }
    return nullptr;
}

bool isPresent(const KeychronModel& m) {
    // A model that yields counts as absent while the model it yields to has an interface, even if
    // its own device is there.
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

// Members are initialised in the order they are declared, so m_ and time_ have to be declared
// before stats_ and core_, which read them after the parameters were moved from. The callbacks
// capture `this`, so the link must stay at one address while core_ holds them.
KeychronLink::KeychronLink(KeychronModel model, std::shared_ptr<LinkTime> time)
    : m_(std::move(model)),
      time_(std::move(time)),
      stats_(time_->now()),
      core_({.tag = m_.tag,
             .time = time_,
             .retryGap = openGap,
             .openFail = "找不到 / 打不开灯光接口(要用 USB 线连接,先关掉 Keychron Launcher 网页)",
             .debt = &debt_},
            {.find = [this] { return Keychron::iface(m_); },
             .opened = [this](platform::HidHandle& dev) { return opened(dev); },
             .input = replies_.intake(*time_, inLen_),
             // The backup stays: the keyboard plugged in again still has
             // its own lighting to get back.
             .gone = [this] { shown_.forget(); },
             .handBack = [this](platform::HidHandle&) { handBack(); },
             // A backup means the keyboard holds what this link wrote, even
             // when a failed frame closed the interface in between.
             // A receiver opens no more while the cable holds the keyboard.
             .owed = [this] { return backup_.held() && !cablePlugged(); }}) {}

KeychronLink::~KeychronLink() = default;

// --- Transport -------------------------------------------------

bool KeychronLink::write(std::span<const uint8_t> cmd) {
    // Each way a command can fail to go out raises writeFails, a refusal by the allow list
    // included. handBack() compares that count before and after its writes to decide whether the
    // debt is paid.
    if (!Keychron::allowed(cmd)) {
        log("拒绝发送 " + hexOf(cmd, 4) + "(不在白名单)");
        ++counts_.writeFails;
        return false;
    }
    if (!dev()) {
        ++counts_.writeFails;
        return false;
    }
    const HidResult r = writePadded(*dev(), cmd, size_t(outLen_));
    if (r != HidResult::ok) {
        core_.logSendFailed(r);
        ++counts_.writeFails;
        return false;
    }
    return true;
}

// Sends one command and waits for its answer. An FF answer is returned like a good one, so the
// caller has to check the bytes; an empty result means the write failed, the interface closed or
// the time ran out.
std::optional<std::vector<uint8_t>> KeychronLink::query(std::span<const uint8_t> cmd,
                                                        double timeout) {
    // Cleared before the write, or a late answer to an earlier command of the same kind could be
    // taken for this one.
    replies_.clear();
    if (!write(cmd)) return std::nullopt;
    const uint8_t c0 = cmd[0];
    const uint8_t c1 = cmd.size() > 1 ? cmd[1] : 0;
    const auto match = [&](const Bytes& r) {
        if (r.size() < 2) return false;
        if (r[0] == 0xFF) return true;
        // A8 covers many commands, told apart by the second byte; for the others the first byte is
        // enough. An answer A8 06 therefore does not end a wait for A8 05.
        return r[0] == c0 && (c0 != 0xA8 || r[1] == c1);
    };
    const double deadline = time_->now() + timeout;
    while (time_->now() < deadline) {
        if (auto r = replies_.find(match)) return r;
        if (!dev()) return std::nullopt;
        time_->runLoop(std::min(0.001, deadline - time_->now()));
    }
    // One last look, for an answer that arrived during the final slice of the run loop.
    return replies_.find(match);
}

// Only waits: the caller clears the replies and writes the packet first. The match uses the first
// two bytes, not the packet's first LED, so just one such packet may be on its way at a time. `p`
// needs at least two bytes.
std::optional<std::vector<uint8_t>> KeychronLink::waitAck(std::span<const uint8_t> p,
                                                          double timeout) {
    const auto match = [&](const Bytes& r) {
        return r.size() >= 2 && (r[0] == 0xFF || (r[0] == p[0] && r[1] == p[1]));
    };
    const double deadline = time_->now() + timeout;
    while (time_->now() < deadline) {
        if (auto r = replies_.find(match)) return r;
        if (!dev()) return std::nullopt;
        time_->runLoop(std::min(0.0005, deadline - time_->now()));
    }
    return replies_.find(match);
}

// --- Opening ------------------------------------------------------------------

bool KeychronLink::opened(platform::HidHandle& dev) {
    const auto& info = dev.info();
    // Used to pad each command in write() and to build the reports kept as debt.
    outLen_ = int(Keychron::outLenOf(info));
    const int in =
        info.has(platform::HidProperty::maxInputReportSize) && info.maxInputReportSize > 0
            ? int(info.maxInputReportSize)
            : 32;
    // Grows but never shrinks, so reopening with a smaller report size leaves it as it was. A
    // device that reports no size counts as 32 bytes.
    inLen_ = std::max(inLen_, size_t(in));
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

bool KeychronLink::cablePlugged() const {
    // Tested first because yieldTo is dereferenced below; a link that is not a receiver has no
    // cable model to look for.
    if (!receiver()) return false;
    const KeychronModel* w = Keychron::model(*m_.yieldTo);
    return w && Keychron::iface(*w);
}

// --- Take-over ------------------------------------------------------------------

bool KeychronLink::start() {
    const double now = time_->now();
    if (now < pace_.failUntil) return false;
    // The last run left the keyboard our colours and modes: they go back
    // first, or the backup would keep them as the keyboard's own.
    if (!backup_.colours && !payDebt()) return false;
    const auto refuse = [&](const std::string& line, double gap) {
        log(line);
        pace_.failUntil = time_->now() + gap;
        return false;
    };
    const std::string hintTail = m_.fwHint ? ";" + *m_.fwHint : std::string();

    const auto a0 = query({0xA0}, bigWait);
    if (!(a0 && a0->size() >= 4 && (*a0)[0] == 0xA0 && (*a0)[1] >= 1 && (*a0)[1] <= 32)) {
        // Silence behind a receiver may just mean a sleeping keyboard, so it is retried after its
        // own gap and logged once. A later successful handshake clears quietLogged, and a new
        // silence is logged again.
        if (receiver()) {
            if (!pace_.quietLogged) {
                log("A0 没回包(键盘还没连上接收器 / 睡着了),2 秒后再试,之后不再重复记");
                pace_.quietLogged = true;
            }
            pace_.failUntil = time_->now() + rxRefuseGap;
            return false;
        }
        return refuse("A0 没有 Keychron 回包(蓝牙 / 2.4G 连接收不到,要用 USB 线),不开始",
                      refuseGap);
    }

    const auto a5 = query({0xA8, 0x05}, bigWait);
    // The count is in the fourth byte, hence the minimum length of 4. Zero is refused too, since
    // the tables, the backup and the frames are all sized by it.
    if (!Keychron::validAnswer(a5, 4) || (*a5)[3] == 0) {
        return refuse("A8 05 没回灯数(" + (a5 ? hexOf(*a5, 6) : std::string("没有回包")) +
                          "),不开始" + hintTail,
                      refuseGap);
    }
    leds_ = (*a5)[3];

    std::string version = "?";
    // The version is optional: without an answer it stays "?" and the take-over goes on. Bytes
    // outside printable ASCII are dropped, which also removes the padding zeros of a report.
    if (const auto a1 = query({0xA1}, bigWait)) {
        version.clear();
        for (size_t i = 1; i < a1->size(); ++i)
            if ((*a1)[i] >= 0x20 && (*a1)[i] <= 0x7E) version.push_back(char((*a1)[i]));
        version = trim(version);
    }
    pace_.quietLogged = false;
    log("握手 " + hexOf(*a0, 6) + ",固件报 " + std::to_string(leds_) + " 灯(这款应为 " +
        std::to_string(m_.leds) + "),固件版本 " + version);
    // Decides the mode for the whole take-over: with "-QV" in the version setupBlack() is skipped
    // and the regions are left alone.
    perKeyV_ = version.find("-QV") != std::string::npos;
    if (perKeyV_) log("Ovik 逐键亮度版固件(-QV):每颗灯亮度直接生效,不用熄灭模式");

    if (!m_.ledsFit(leds_)) {
        return refuse("灯数和这款键盘对不上(ISO / JIS 版还没做键位表),不开始" + hintTail,
                      refuseGap);
    }
    // A backup of another LED count is not this keyboard's.
    if (backup_.colours && backup_.colours->size() != size_t(leds_) * 3) backup_.clear();

    // Comes after the count was accepted, as both mappings drop LEDs at or above leds_.
    readLedTable();

    // A kept backup stays as it is, since the keyboard may now show this link's colours. The type,
    // effect and brightness are read again all the same: the first two tell what still has to be
    // switched.
    const bool kept = backup_.colours.has_value();
    std::optional<uint8_t> type;
    if (const auto t = query({0xA8, 0x07}, bigWait); Keychron::validAnswer(t, 4)) type = (*t)[3];

    const auto e = query({0x08, 0x03, 0x02}, bigWait);
    // Without the present effect there would be nothing to switch back to, so this refuses, while
    // a missing type or brightness is merely left out of the backup.
    if (!(e && e->size() >= 4 && (*e)[0] == 0x08 && (*e)[1] == 0x03 && (*e)[2] == 0x02)) {
        return refuse("读不到 VIA 通道 3 的灯效(08 03 02),没法恢复,不开始", refuseGap);
    }
    const uint8_t effNow = (*e)[3];

    std::optional<uint8_t> bright;
    if (const auto b = query({0x08, 0x03, 0x01}, bigWait); b && b->size() >= 4 && (*b)[0] == 0x08)
        bright = (*b)[3];

    if (!kept) {
        Bytes colours;
        // Nine LEDs a read, three bytes each after a three-byte head: a full part needs 30 bytes.
        // For 87 LEDs the last read starts at 81 and takes 6.
        for (int s = 0; s < leds_; s += 9) {
            const int n = std::min(9, leds_ - s);
            const auto r = query({0xA8, 0x09, uint8_t(s), uint8_t(n)}, bigWait);
            if (!Keychron::validAnswer(r, size_t(3 + 3 * n))) {
                return refuse("A8 09 读逐键颜色失败(起 " + std::to_string(s) + "),没法备份,不开始",
                              refuseGap);
            }
            colours.insert(colours.end(), r->begin() + 3, r->begin() + 3 + 3 * n);
        }
        // Stored only once every part was read, so a read that fails halfway leaves no partial
        // backup behind.
        backup_.colours = std::move(colours);
        backup_.type = type;
        backup_.effect = effNow;
        backup_.brightness = bright;
    } else {
        log("沿用第一次接管时的备份(上次没交还就断开了),不把本程序写的颜色当成键盘原样");
    }

    log("原逐键类型 " + (backup_.type ? std::to_string(*backup_.type) : std::string("?")) +
        ",原灯效 " + (backup_.effect ? std::to_string(*backup_.effect) : std::string("?")) +
        ",亮度 " + (backup_.brightness ? std::to_string(*backup_.brightness) : std::string("?")) +
        ",已备份原色(前 3 灯 " + hexOf(*backup_.colours, 9) + ")");
    if (backup_.brightness && *backup_.brightness == 0) log("键盘亮度是 0,逐键看不见(用 Fn 调亮)");

    // Kept before the first change, so that a hand-back cut short anywhere
    // from here on is finished at the next start.
    black_ = false;
    // This first record is made with black_ false. setupBlack() renews it once the regions and
    // lists are known, and it is renewed again when black mode is on.
    keepDebt();
    // Tests the type read just now, not the one in the backup, as the keyboard may have been
    // switched already. A missing answer is logged and does not stop the take-over.
    if (type && *type != 0) {
        const auto r = query({0xA8, 0x08, 0x00}, bigWait);
        log("切常亮类型 A8 08 0:" + (r ? hexOf(*r, 4) : std::string("没有回包")));
    }

    // -1 means that this take-over has not written a brightness: the first bright frame in black
    // mode then sends one, and handBack() leaves the brightness alone if none was sent.
    shown_.brightness = -1;
    uint8_t target = Keychron::perKeyEffect;
    if (perKeyV_) {
        black_ = false;
    } else {
        black_ = setupBlack();
        if (black_) target = Keychron::mixedEffect;
        // The mode decides whether the effect goes back.
        if (black_) keepDebt();
    }

    // Skipped when the effect is already the wanted one, as it can be after a reconnect. The
    // effect is read back for the log; the outcome does not change the result.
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
    // Set last, so that a refusal above makes the next frame run start() again.
    counts_.miss = counts_.nak = counts_.frames = 0;
    Keychron::setNote(perKeyV_ ? Keychron::notePerKey()
                      : black_ ? Keychron::noteBlack()
                               : Keychron::noteLegacy(),
                      time_->now() + 8);
    return true;
}

// Prepares the mixed effect: region 0 shows the per-key colours and region 1 is off. On false,
// start() goes on with the plain per-key effect, so a failure here does not refuse the keyboard.
bool KeychronLink::setupBlack() {
    const bool kept = backup_.regions.has_value() && backup_.lists.has_value();
    // Regions and lists count as one backup: with one of them missing, both are read again.
    if (!kept) {
        backup_.regions.reset();
        backup_.lists.reset();
    }
    shown_.regions.clear();
    const auto info = query({0xA8, 0x0B}, bigWait);
    if (!Keychron::validAnswer(info, 5)) {
        log("A8 0B 没回混合灯效信息,用老办法(暗处发深蓝)");
        return false;
    }
    // The list sizes below hold for exactly 2 regions of 5 effects, so another shape is turned
    // down before anything is written.
    if ((*info)[3] != 2 || (*info)[4] != 5) {
        log("混合灯效报 " + std::to_string((*info)[3]) + " 区域 × " + std::to_string((*info)[4]) +
            " 个(这里按 2 × 5 写的),用老办法(暗处发深蓝)");
        return false;
    }
    Bytes table;
    // Read even when the backup is kept, because shown_.regions has to hold what the keyboard has
    // now, which may be a table this link wrote.
    for (int s = 0; s < leds_; s += 28) {
        const int n = std::min(28, leds_ - s);
        const auto r = query({0xA8, 0x0C, uint8_t(s), uint8_t(n)}, bigWait);
        if (!Keychron::validAnswer(r, size_t(n + 3))) {
            log("A8 0C 读区域表失败(起 " + std::to_string(s) + "),用老办法(暗处发深蓝)");
            return false;
        }
        table.insert(table.end(), r->begin() + 3, r->begin() + 3 + n);
    }
    if (!kept) {
        std::array<Bytes, 2> lists;
        for (int g = 0; g < 2; ++g) {
            // Five effects in two reads, three and then two. After the three-byte head they give
            // 24 and 16 bytes, together the 40 that writeList() asks for.
            const auto a = query({0xA8, 0x0E, uint8_t(g), 0x00, 0x03}, bigWait);
            const auto b = Keychron::validAnswer(a, 27)
                               ? query({0xA8, 0x0E, uint8_t(g), 0x03, 0x02}, bigWait)
                               : std::optional<Bytes>();
            if (!Keychron::validAnswer(a, 27) || !Keychron::validAnswer(b, 19)) {
                log("A8 0E 读区域 " + std::to_string(g) + " 灯效列表失败,用老办法(暗处发深蓝)");
                return false;
            }
            lists[size_t(g)].assign(a->begin() + 3, a->begin() + 27);
            lists[size_t(g)].insert(lists[size_t(g)].end(), b->begin() + 3, b->begin() + 19);
        }
        backup_.regions = table;
        backup_.lists = lists;
    }
    // The table just read, not the backup: writeRegions() skips parts equal to it, and would
    // wrongly skip some if it held another table.
    shown_.regions = table;
    // The lists and regions are written next: they are owed from now on.
    keepDebt();
    log("已备份混合灯效:区域表(前 8 灯 " + hexOf(*backup_.regions, 8) + ")、区域 0 列表 " +
        hexOf((*backup_.lists)[0], 8) + "、区域 1 列表 " + hexOf((*backup_.lists)[1], 8));
    // Every LED starts in region 1, so the keyboard is dark until the first frame has written its
    // colours. The && stops at the first write that fails.
    if (writeList(0, Keychron::oneList(Keychron::perKeyEffect, 0, 128)) &&
        writeList(1, Keychron::oneList(Keychron::blackEffect, 170, 255)) &&
        writeRegions(Bytes(size_t(leds_), 1))) {
        return true;
    }
    // Each of the three is written whatever became of the others. The backup is kept, so
    // handBack() writes them once more.
    log("写混合灯效失败,写回原样,用老办法(暗处发深蓝)");
    (void)writeRegions(*backup_.regions);
    (void)writeList(0, (*backup_.lists)[0]);
    (void)writeList(1, (*backup_.lists)[1]);
    return false;
}

// Writes one region's effect list as two packets and is true only when both were answered well.
// The second goes out even if the first failed.
bool KeychronLink::writeList(int region, const Bytes& list) {
    if (list.size() < 40) return false;
    const auto [a, b] = Keychron::listPackets(region, list);
    const auto ra = query(a, bigWait);
    const auto rb = query(b, bigWait);
    return Keychron::validAnswer(ra, 3) && Keychron::validAnswer(rb, 3);
}

// Writes the parts of the table that differ from shown_.regions, 28 LEDs at a time. With `frame`
// set it stops once the quit has begun; the hand-back leaves it unset and so runs to its end.
bool KeychronLink::writeRegions(const Bytes& table, bool frame) {
    // 255 is neither region, so after this no part passes for unchanged and the whole table goes
    // out.
    if (shown_.regions.size() != size_t(leds_)) shown_.regions.assign(size_t(leds_), 255);
    bool ok = true;
    for (int s = 0; s < leds_; s += 28) {
        const int n = std::min(28, leds_ - s);
        if (table.size() < size_t(s + n)) break;
        if (std::equal(table.begin() + s, table.begin() + s + n, shown_.regions.begin() + s))
            continue;
        // The region table keeps what each part that went out set.
        if (frame && core_.quitting()) return false;
        const auto r = query(Keychron::regionPacket(s, n, table), smallWait);
        if (Keychron::validAnswer(r, 3)) {
            std::copy(table.begin() + s, table.begin() + s + n, shown_.regions.begin() + s);
        } else {
            // shown_.regions is left alone on a failure, so a part that still differs from it is
            // sent again by the next call.
            if (r)
                ++counts_.nak;
            else
                ++counts_.miss;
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
        if (!Keychron::validAnswer(rep, 3)) {
            log("A8 06 读第 " + std::to_string(r) + " 行灯号失败,用源码灯号表");
            table.clear();
            break;
        }
        // Cells the answer is too short for stay 255, the mark for no LED.
        std::vector<int> row(Keychron::cols, 255);
        for (int c = 0; c < Keychron::cols; ++c)
            if (size_t(3 + c) < rep->size()) row[size_t(c)] = (*rep)[size_t(3 + c)];
        table.push_back(std::move(row));
    }
    ledMap_.remap.clear();
    if (table.size() != size_t(Keychron::rows)) return;
    Keychron::TableCheck check = Keychron::checkTable(table, m_.keys(), leds_);
    ledMap_.remap = std::move(check.remap);
    const std::vector<std::string>& bad = check.bad;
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

// Reads the key code at each place that has a LED and has matchCodes() pair the codes with the
// layout's keys. It starts by emptying byCode, so if no code can be read, place() falls back to
// remap.
void KeychronLink::mapByCode(const std::vector<std::vector<int>>& table) {
    ledMap_.byCode.clear();
    const auto read = [&](int layer, int r, int c) -> std::optional<int> {
        const auto rep = query({0x04, uint8_t(layer), uint8_t(r), uint8_t(c)}, smallWait);
        // The answer has to repeat layer, row and column, or a late one would be booked to the
        // wrong place. The code follows with its high byte first: 00 29 gives 0x0029, or 41.
        if (rep && rep->size() >= 6 && (*rep)[0] == 0x04 && (*rep)[1] == layer && (*rep)[2] == r &&
            (*rep)[3] == c)
            return int((*rep)[4]) << 8 | (*rep)[5];
        return std::nullopt;
    };
    const auto basic = Keychron::basicCode;
    std::map<int, Keychron::CodeAt> info;
    std::map<int, int> codeMap;
    int positions = 0;
    for (size_t r = 0; r < table.size(); ++r) {
        for (size_t c = 0; c < table[r].size(); ++c) {
            const int L = table[r][c];
            // Also skips 255, the mark for no LED: leds_ comes from a single byte and cannot
            // exceed 255.
            if (L >= leds_) continue;
            auto kc = read(2, int(r), int(c));
            if (!kc) kc = read(0, int(r), int(c));
            if (!kc) continue;
            ++positions;
            // A key can hold something other than a plain key on layer 2. Layer 0 then decides,
            // but only if it has a basic code; otherwise the first reading stays.
            if (!basic(*kc)) {
                if (auto again = read(0, int(r), int(c)); again && basic(*again)) kc = again;
            }
            info[L] = Keychron::CodeAt{int(r), int(c), *kc};
            // The first place in row order keeps a code that occurs twice; the second LED can
            // still be taken by matrix place.
            if (basic(*kc) && !codeMap.count(*kc)) codeMap[*kc] = L;
        }
    }
    // These two rows are only logged; the matching uses codeMap.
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
    // `positions` counts the places that were read, whatever their code, so zero means that the
    // keyboard answered no read at all.
    if (positions == 0) {
        log("读不到 VIA 键码(04),键位按行列对");
        return;
    }
    Keychron::CodeMatch match = Keychron::matchCodes(codeMap, table, m_.keys(), leds_);
    ledMap_.byCode = std::move(match.byCode);
    const std::vector<std::string>& unmatched = match.unmatched;
    const std::vector<int>& left = match.left;
    std::string line = "按键码对灯号:读到 " + std::to_string(positions) + " 格,对上 " +
                       std::to_string(ledMap_.byCode.size()) + " 颗键;没对上 " +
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
    // cablePlugged() searches the connected devices, so it comes last, after the cheaper tests and
    // once yieldDue() lets it through.
    if (dev() && receiver() && Keychron::model(*m_.yieldTo) && pace_.yieldDue(time_->now()) &&
        cablePlugged()) {
        log("插着有线的 Z5,接收器这块让出来");
        releaseNow();
        return false;
    }
    // The receiver stays shut while the cable holds the same keyboard.
    if (!dev() && pace_.cableHolds(time_->now(), openGap, [this] { return cablePlugged(); }))
        return false;
    if (!core_.ensureOpen()) return false;
    // After a take-over the remembered frame is dropped, or an equal first frame could be skipped
    // below and never reach the keyboard.
    if (!core_.takenOver() || !backup_.colours) {
        if (!start()) return false;
        shown_.frame.reset();
    }
    const double t0 = time_->now();
    const size_t L = size_t(leds_);
    Bytes out = ledMap_.place(frame, leds_);
    // A repeated frame is skipped for a short while only, not for good: it has to get through now
    // and then so that push() can do its full refresh.
    if (shown_.frame && *shown_.frame == out && t0 - shown_.frameAt < GameEco::stretch(0.3, 0.6))
        return true;

    // The counters run over many frames, so this frame's own errors are found as the difference
    // from here.
    const int errs0 = counts_.miss + counts_.nak;
    const auto fail = [&] {
        // A frame the quit cut short leaves the keyboard open for the
        // hand-back.
        if (!core_.quitting()) core_.drop();
        stats_.frame((time_->now() - t0) * 1000);
        return false;
    };
    const auto rgb = [&](int i) {
        return Colour{out[size_t(i) * 3], out[size_t(i) * 3 + 1], out[size_t(i) * 3 + 2]};
    };
    if (black_) {
        // The order keeps wrong colours from flashing: LEDs going dark are switched off first,
        // then the colours and the brightness are written, and the last table lights the rest.
        const auto [peak, next] = Keychron::blackSplit(out, L);
        // darkFirst() reads both tables by index, so it needs one of full length.
        if (shown_.regions.size() == L)
            (void)writeRegions(Keychron::darkFirst(next, shown_.regions), true);
        if (!dev() || core_.quitting()) return fail();
        if (!push(
                [&](int i) {
                    const Colour c = rgb(i);
                    return Keychron::hsvRaw(c[0], c[1], c[2]);
                },
                true))
            return fail();
        // A frame that is dark throughout leaves the brightness as it is. It is also left alone
        // when the backup has none, because it could not be put back.
        if (peak >= Keychron::offBelow && backup_.brightness && peak != shown_.brightness &&
            !core_.quitting()) {
            // The keyboard keeps one below the value written: the peak
            // goes out plus one (255 is the most a byte holds).
            // The keyboard's own brightness is owed from its first change.
            if (!backup_.brightnessOwed) {
                backup_.brightnessOwed = true;
                keepDebt();
            }
            // Remembered only when answered: after a miss the next frame tries again, even with
            // the same peak.
            if (query(Keychron::brightnessCommand(peak), smallWait))
                shown_.brightness = peak;
            else
                ++counts_.miss;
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
    // A frame with an error is not remembered, so the same picture sent again is not skipped as a
    // repeat.
    if (counts_.miss + counts_.nak == errs0)
        shown_.frame = std::move(out);
    else
        shown_.frame.reset();
    shown_.frameAt = time_->now();
    ++counts_.frames;
    if (counts_.frames == 1 || counts_.frames % 1800 == 0) {
        log("已发 " + std::to_string(counts_.frames) + " 帧,没回包 " +
            std::to_string(counts_.miss) + " 包,失败回包 " + std::to_string(counts_.nak) + " 包");
    }
    stats_.frame((time_->now() - t0) * 1000);
    return true;
}

// Sends the colours as packets of nine LEDs. False means that a write failed, the interface went
// or the quit cut the frame short. Packets that were missed or refused still give true: they are
// counted, and dropped from shown_.packets so that they go out again.
bool KeychronLink::push(const std::function<Colour(int)>& colour, bool frame) {
    const double t0 = time_->now();
    // Once more than a second has passed since the last refresh, unchanged packets are eligible
    // too, which repairs LEDs that the keyboard lost without telling.
    const bool full = t0 - shown_.fullAt > 1.0;
    if (full) shown_.fullAt = t0;
    const auto failExit = [&] {
        // How far the keyboard got is no longer certain, so the next push starts with nothing
        // known.
        shown_.packets.clear();
        return false;
    };
    // Once the quit began the rest of the frame stays out, as after a failed
    // write: on a slow hub a frame of many packets, each waiting for its
    // answer, outlasts the quit's wait for the frame on its way.
    const auto cut = [&] { return frame && core_.quitting(); };
    const auto isFailure = Keychron::failedAnswer;
    const std::vector<std::pair<int, Bytes>> packets = Keychron::colourPackets(leds_, colour);
    if (!receiver()) {
        for (const auto& [s, pk] : packets) {
            auto it = shown_.packets.find(s);
            // Over the cable each changed packet goes out in order, and its answer is awaited
            // before the next is written.
            if (!full && it != shown_.packets.end() && it->second == pk) continue;
            if (cut()) return failExit();
            replies_.clear();
            if (!dev() || !write(pk)) return failExit();
            stats_.packets(1);
            const auto r = waitAck(pk, smallWait);
            if (!r) {
                ++counts_.miss;
                shown_.packets.erase(s);
            } else if (isFailure(*r)) {
                ++counts_.nak;
                shown_.packets.erase(s);
            } else {
                shown_.packets[s] = pk;
            }
        }
    } else {
        const std::vector<size_t> order =
            Keychron::receiverOrder(packets, shown_.packets, full, size_t(Keychron::rxBudget));
        const auto isAck = [](const Bytes& r) {
            return r.size() >= 2 && ((r[0] == 0xA8 && r[1] == 0x0A) || r[0] == 0xFF);
        };
        // Packets go out in groups of rxWindow, and a group's answers are counted before the next
        // group starts.
        for (size_t g = 0; g < order.size(); g += size_t(Keychron::rxWindow)) {
            const size_t end = std::min(order.size(), g + size_t(Keychron::rxWindow));
            if (cut()) return failExit();
            replies_.clear();
            const double w0 = time_->now();
            for (size_t i = g; i < end; ++i) {
                if (!dev() || !write(packets[order[i]].second)) return failExit();
            }
            const double w1 = time_->now();
            const size_t want = end - g;
            const double deadline = w1 + smallWait;
            // FF answers count as answers here, so a refused packet ends the wait at once instead
            // of using up smallWait.
            while (replies_.count(isAck) < want && time_->now() < deadline) {
                if (!dev()) break;
                time_->runLoop(std::min(0.0005, deadline - time_->now()));
            }
            stats_.receiverGroup((w1 - w0) * 1000, (time_->now() - w1) * 1000);
            stats_.packets(int(want));
            const size_t acks = replies_.count(isAck);
            const size_t fails =
                replies_.count([&](const Bytes& r) { return isAck(r) && isFailure(r); });
            if (acks < want || fails > 0) {
                // std::min keeps the unsigned difference from wrapping when there are more answers
                // than packets: 2 answers for 1 packet give 0 misses.
                counts_.miss += int(want - std::min(acks, want));
                counts_.nak += int(fails);
                // An answer does not tell which packet it belongs to, so one failure makes the
                // whole group unknown.
                for (size_t i = g; i < end; ++i) shown_.packets.erase(packets[order[i]].first);
            } else {
                for (size_t i = g; i < end; ++i)
                    shown_.packets[packets[order[i]].first] = packets[order[i]].second;
            }
        }
    }
    const double ms = (time_->now() - t0) * 1000;
    if (const auto line = stats_.pushed(time_->now(), ms, counts_.miss, counts_.nak, black_))
        log(*line);
    return true;
}

// --- Hand-back ------------------------------------------------------------------------

void KeychronLink::release() {
    (void)core_.write([this] {
        releaseNow();
        return true;
    });
}

void KeychronLink::releaseNow() {
    // Opened only when there is something to give back and the cable does not hold the keyboard.
    // The result is not needed, as handBack() checks the interface itself.
    if (backup_.colours && !cablePlugged()) (void)core_.openNow();
    handBack();
    core_.drop();
}

// Writes the backup to the keyboard: colours, regions, lists, type, effect and brightness, each
// where it was backed up and may have been changed. Without an open interface the backup is kept
// for the next take-over.
void KeychronLink::handBack() {
    Keychron::setNoteUntil(0);
    if (dev() && backup_.colours) {
        const int fails0 = counts_.writeFails;
        // The effect this link left switched on; if the keyboard's own was the same, no switch is
        // needed.
        const uint8_t mode = black_ ? Keychron::mixedEffect : Keychron::perKeyEffect;
        const Bytes backup = *backup_.colours;
        const int n = std::min(leds_, int(backup.size() / 3));
        // The backup is written only if it covers every LED. Its bytes go back just as A8 09 gave
        // them, with no conversion from RGB.
        if (n == leds_) {
            // Forgets what was acknowledged, so that every colour packet goes out.
            shown_.packets.clear();
            (void)push([&](int i) {
                return Colour{backup[size_t(i) * 3], backup[size_t(i) * 3 + 1],
                              backup[size_t(i) * 3 + 2]};
            });
        }
        // Regions in the backup count as well, since setupBlack() may have written them and then
        // failed, leaving black_ false.
        const bool wasBlack = black_ || backup_.regions.has_value();
        if (backup_.regions) (void)writeRegions(*backup_.regions);
        if (backup_.lists) {
            (void)writeList(0, (*backup_.lists)[0]);
            (void)writeList(1, (*backup_.lists)[1]);
        }
        // Type 0 is the one start() switches to, so it needs no write.
        if (backup_.type && *backup_.type != 0) (void)query({0xA8, 0x08, *backup_.type}, bigWait);
        if (backup_.effect && *backup_.effect != mode)
            (void)query({0x07, 0x03, 0x02, *backup_.effect}, bigWait);
        // Written plus one, as every brightness: it keeps the one it
        // reported (255 stays 255).
        if (shown_.brightness >= 0 && backup_.brightness)
            (void)query(Keychron::brightnessCommand(*backup_.brightness), bigWait);
        // Every write went out: nothing is owed any more. Otherwise what is
        // kept on disk stays for the next take-over or the next start.
        if (counts_.writeFails != fails0) {
            log("写回原色没写完(有包没发出去),下次启动再写回");
        } else {
            debt_.clear();
            const auto e = query({0x08, 0x03, 0x02}, bigWait);
            const std::string now =
                e ? std::to_string(e->size() >= 4 ? (*e)[3] : 0) : std::string("?");
            log(std::string("已写回原色") + (wasBlack ? "、区域表、灯效列表" : "") +
                (shown_.brightness >= 0
                     ? "、亮度 " + (backup_.brightness ? std::to_string(*backup_.brightness)
                                                       : std::string("?"))
                     : std::string()) +
                "、切回原灯效 " +
                (backup_.effect ? std::to_string(*backup_.effect) : std::string("?")) + "(现在 " +
                now + "),共 " + std::to_string(counts_.frames) + " 帧,没回包 " +
                std::to_string(counts_.miss) + ",失败回包 " + std::to_string(counts_.nak));
        }
        // Written back: the next take-over reads the keyboard afresh.
        backup_.clear();
        shown_.brightness = -1;
    }
    black_ = false;
}

// Turns the present backup and mode into reports and keeps them. It is called again whenever more
// becomes owed; with no reports to keep, the stored debt is left untouched.
void KeychronLink::keepDebt() {
    const std::vector<OwedReport> reports = Keychron::owedReports(backup_, leds_, black_, outLen_);
    if (!reports.empty()) (void)OwedReports::keep(debt_, reports);
}

bool KeychronLink::payDebt() {
    if (!debt_.present()) return true;
    // Held until the function returns, so that the launch cannot write the same debt while it is
    // being paid here.
    const ExchangeTurns::Turn turn = debt_.turn();
    // The launch is writing it back just now: a later frame takes over.
    if (!turn || !dev()) return false;
    // The result goes on to start(): false puts the take-over off, and a later frame tries to pay
    // again.
    return OwedReports::pay(*dev(), debt_, Keychron::owedOnIface, *time_, owedGap,
                            [this](const std::string& line) { log(line); });
}

}  // namespace ovik
