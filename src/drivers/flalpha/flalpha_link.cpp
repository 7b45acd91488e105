/*
 * Finds each model's lighting interface and drives it with 0xDD frames. Opening through LinkCore
 * runs setUp, which resets the counters and, on a probing link, reads the key table and builds the
 * slot-to-LED permutation. sendFrame then maps the colours through that permutation into a wire
 * image, compares it with the last completed one and sends the changed chunks one by one through
 * put(). onInput turns incoming reports into signal counts, which the wait methods consume while
 * they run the run loop. An empty prev_ means the keyboard's content is unknown, so the next frame
 * goes out in full.
 */
#include "drivers/flalpha/flalpha_link.h"

#include <QString>
#include <algorithm>
#include <set>
#include <utility>

#include "boards/hid_find.h"
#include "drivers/common/text_format.h"

namespace ovik {

using platform::HidDeviceRef;
using platform::HidProperty;

namespace {

// The lighting interfaces of a product: the keyboard collection 1:0.
std::vector<HidDeviceRef> candidates(int vendor, int product) {
    // The result may be empty or hold several interfaces; the finders below narrow it by report
    // size and, for some models, by product name.
    return HidFind::devices({.vendorId = uint32_t(vendor),
                             .productId = uint32_t(product),
                             .primaryUsagePage = 1,
                             .primaryUsage = 0});
}

// The output report size, when the device states one.
std::optional<size_t> outSize(const HidDeviceRef& d) {
    const auto& info = d->info();
    // An unstated size is kept apart from a number, so the finders can treat it as no match.
    if (!info.has(HidProperty::maxOutputReportSize)) return std::nullopt;
    return info.maxOutputReportSize;
}

QString productName(const HidDeviceRef& d) {
    const auto& info = d->info();
    // A missing name becomes an empty string, which fails the name tests below without a check of
    // its own.
    return info.has(HidProperty::product) ? QString::fromStdString(info.product) : QString();
}

}  // namespace

namespace FlAlpha {

HidDeviceRef iface(int vendor, int product) {
    const auto found = candidates(vendor, product);
    for (const auto& d : found) {
        const auto size = outSize(d);
        if (size && *size >= 64) return d;
    }
    // The fallback accepts a device whose report size is unstated or below 64, so the result is
    // null just when there is no candidate at all.
    return found.empty() ? nullptr : found.front();
}

bool isPresent(int product) {
    return iface(vid, product) != nullptr;
}

}  // namespace FlAlpha

namespace RkK99 {

bool isPresent(int product) {
    return FlAlpha::iface(vid, product) != nullptr;
}

}  // namespace RkK99

namespace RkR87ProV2 {

bool isPresent() {
    return FlAlpha::iface(vid, pid) != nullptr;
}

}  // namespace RkR87ProV2

namespace Hacker75M {

bool isPresent() {
    return FlAlpha::iface(vid, pid) != nullptr;
}

}  // namespace Hacker75M

namespace VgnFlash68 {

HidDeviceRef iface(int product) {
    for (const auto& d : candidates(vid, product)) {
        const auto size = outSize(d);
        if (size && *size >= 64) return d;
    }
    // There is no fallback here, unlike FlAlpha::iface: the result can be null although candidates
    // exist.
    return nullptr;
}

bool isPresent(int product) {
    return iface(product) != nullptr;
}

}  // namespace VgnFlash68

namespace ReadsonHw108 {

HidDeviceRef iface() {
    for (const auto& d : candidates(vid, pid)) {
        const auto size = outSize(d);
        if (size && *size >= 64 && productName(d).toUpper().contains(QLatin1String("ZXW")))
            return d;
    }
    return nullptr;
}

bool isPresent() {
    return iface() != nullptr;
}

}  // namespace ReadsonHw108

namespace Agx60 {

HidDeviceRef iface() {
    for (const auto& d : candidates(vid, pid)) {
        const auto size = outSize(d);
        // Upper-casing and removing blanks lets "Agx 60" match as "AGX60".
        const QString name = productName(d).toUpper().remove(QLatin1Char(' '));
        if (size && *size == 64 && name.contains(QLatin1String("AGX60"))) return d;
    }
    return nullptr;
}

}  // namespace Agx60

using platform::HidReportType;
using platform::HidResult;

namespace {

// Writes at most n bytes, fewer if the input is shorter, with the separator between them: AA 07
// with a blank gives "aa 07".
std::string lowerHex(std::span<const uint8_t> bytes, size_t n, const char* sep) {
    std::string out;
    for (size_t i = 0; i < std::min(n, bytes.size()); ++i) {
        if (i > 0) out += sep;
        out += format("%02x", unsigned(bytes[i]));
    }
    return out;
}

// Slot i lights LED i. This is the mapping until a key table has been read, and for good on links
// that do not probe.
FlAlphaLink::Perm identity() {
    FlAlphaLink::Perm p(kFrameSlots);
    for (size_t i = 0; i < kFrameSlots; ++i) p[i] = {int(i)};
    return p;
}

}  // namespace

// --- model settings -------------------------------------------------------------

FlAlphaLinkConfig FlAlphaLinkConfig::alpha75(int pid) {
    // The values are positional and must follow the field order of FlAlphaLinkConfig: pid, tag,
    // keys, find, probe, ddBytes, ddAckSec.
    return {pid,
            format("alpha75he-%04x", unsigned(pid)),
            FlAlpha::map().keys,
            [pid] { return FlAlpha::iface(FlAlpha::vid, pid); },
            true,
            FlAlpha::bytes,
            0.02};
}

FlAlphaLinkConfig FlAlphaLinkConfig::rk(int pid) {
    // The wire frame length is RkK99::ddBytes, which sets how many 0xDD packets a frame takes; the
    // key table is still read over FlAlpha::bytes.
    return {pid,
            format("rk-k99-%04x", unsigned(pid)),
            RkK99::map().keys,
            [pid] { return FlAlpha::iface(FlAlpha::vid, pid); },
            true,
            RkK99::ddBytes,
            0.02};
}

FlAlphaLinkConfig FlAlphaLinkConfig::r87(int pid) {
    return {pid,
            RkR87ProV2::tag,
            RkR87ProV2::map().keys,
            [pid] { return FlAlpha::iface(FlAlpha::vid, pid); },
            true,
            FlAlpha::bytes,
            0.02};
}

FlAlphaLinkConfig FlAlphaLinkConfig::hacker(int pid) {
    return {pid,
            "hacker75m",
            Hacker75M::map().keys,
            [pid] { return FlAlpha::iface(FlAlpha::vid, pid); },
            true,
            FlAlpha::bytes,
            0.02};
}

FlAlphaLinkConfig FlAlphaLinkConfig::flash68(int pid) {
    // Without the probe the permutation stays the identity, so the map's slots must already be LED
    // numbers. Each packet waits up to 0.1 s for its acknowledgement.
    return {pid,
            pid == 0x2007 ? std::string("vgn-flash68") : format("vgn-flash68-%04x", unsigned(pid)),
            VgnFlash68::map().keys,
            [pid] { return VgnFlash68::iface(pid); },
            false,
            VgnFlash68::ddBytes,
            0.1};
}

FlAlphaLinkConfig FlAlphaLinkConfig::other(std::string tag, KeySlots keys,
                                           std::function<platform::HidDeviceRef()> find) {
    // The pid stays 0 because the device is looked up through the given callable, which carries
    // its own ids.
    return {0, std::move(tag), std::move(keys), std::move(find), false, FlAlpha::bytes, 0.02};
}

// --- permutation ----------------------------------------------------------------

FlAlphaLink::Perm FlAlphaLink::permute(const std::optional<FlAlpha::LedTable>& table,
                                       const KeySlots& keys) {
    if (!table) return identity();
    Perm perm(kFrameSlots);
    std::set<int> used;
    const auto inRange = [](int64_t slot) { return slot >= 0 && slot < int64_t(kFrameSlots); };
    for (const KeySlot& k : keys) {
        // Slots outside the frame are skipped, and when two keys name one slot, the first key that
        // got LEDs keeps it.
        if (!inRange(k.slot) || !perm[size_t(k.slot)].empty()) continue;
        std::vector<int> leds;
        if (auto it = table->find(int(k.code)); it != table->end()) {
            for (int e : it->second) {
                // An LED claimed by an earlier key is left out, so two slots never write to it. If
                // one key lists LEDs 3 and 4 and a later one 4 and 5, the later one gets just 5.
                if (!used.count(e)) leds.push_back(e);
            }
        }
        for (int e : leds) used.insert(e);
        perm[size_t(k.slot)] = std::move(leds);
    }
    // The second pass fills slots that got no LED with their own number, provided that LED is
    // free. If a key in slot 5 took LED 12, slot 12 stays empty, while an unused slot 20 maps to
    // LED 20.
    for (size_t i = 0; i < kFrameSlots; ++i) {
        if (!perm[i].empty() || used.count(int(i))) continue;
        // A key the table knows, but whose LEDs are all taken or absent, stays without one; its
        // slot number would light some other key's LED.
        const bool known = std::any_of(keys.begin(), keys.end(), [&](const KeySlot& k) {
            return k.slot == int64_t(i) && table->count(int(k.code));
        });
        if (known) continue;
        perm[i] = {int(i)};
        used.insert(int(i));
    }
    return perm;
}

// --- link -----------------------------------------------------------------------

FlAlphaLink::FlAlphaLink(FlAlphaLinkConfig config, std::shared_ptr<LinkTime> time)
    : config_(std::move(config)),
      time_(std::move(time)),
      perm_(identity()),
      stats_(time_->now(), kStatPeriod),
      core_({.tag = config_.tag,
             .time = time_,
             .retryGap = kOpenGap,
             .gapExclusive = true,
             .openFail = "找不到 / 打不开灯光接口(usagePage 1 / usage 0,要用 USB 线)",
             // A lost keyboard fails the next packet, whose line names the loss.
             .watchRemoval = false},
            {.find = [this] { return config_.find ? config_.find() : nullptr; },
             .opened = [this](platform::HidHandle&) { return setUp(); },
             .input = [this](std::span<const uint8_t> r) { onInput(r); },
             .gone = [this] { prev_.clear(); }}) {
    // Room for the largest wire image, so filling it for each frame needs no new allocation.
    out_.reserve(FlAlpha::bytes);
}

// Closing (the core goes first) stops every delivery to this link before it
// goes away.
FlAlphaLink::~FlAlphaLink() = default;

void FlAlphaLink::onInput(std::span<const uint8_t> report) {
    // A reply starts with AA and then repeats the command it answers; shorter or different reports
    // are ignored.
    if (report.size() < 2 || report[0] != 0xAA) return;
    if (report[1] == FlAlpha::cmdFrame) {
        // A flood cannot grow the count without bound: it is emptied before
        // every packet.
        if (ackSignals_ < 1024) ++ackSignals_;
        time_->wake();
    } else if (waitCmd_ != 0 && report[1] == waitCmd_) {
        reply_.assign(report.begin(), report.end());
        // Clearing the awaited command makes the first matching reply win: a duplicate cannot
        // overwrite reply_ before ask() takes it.
        waitCmd_ = 0;
        ++rdSignals_;
        time_->wake();
    }
}

bool FlAlphaLink::waitFor(int& count, double deadline) {
    for (;;) {
        // The count is tested before the deadline, so a signal that arrived during the last slice
        // still counts. The wait also ends early once the device is closed.
        if (count > 0) {
            --count;
            return true;
        }
        const double now = time_->now();
        if (now >= deadline || !core_.dev()) return false;
        time_->runLoop(std::min(kSlice, deadline - now));
    }
}

void FlAlphaLink::discard(int& count) {
    // Pending reports are delivered first and then dropped with the count, so a late answer to the
    // previous packet is not taken for an answer to the next one.
    if (core_.dev()) time_->runLoop(0);
    count = 0;
}

platform::HidResult FlAlphaLink::put(std::span<const uint8_t> p) {
    if (!core_.dev()) return platform::HidResult::notOpen;
    // The size test comes first, so the bytes are read just when all 64 are there.
    const bool shaped = p.size() == FlAlpha::packetSize && p[0] == 0x55 && FlAlpha::allowed(p[1]) &&
                        (config_.probe || p[1] == FlAlpha::cmdFrame);
    if (!shaped) {
        log(format("拦下不许发的包 %02X", unsigned(p.size() >= 2 ? p[1] : 0)));
        return platform::HidResult::notPermitted;
    }
    // Byte 4 is the data length, bytes 5 and 6 the offset, low byte first. Length 56 at offset 336
    // (50 01) gives 56 + 80 + 256 = 392, which must not exceed ddBytes.
    if (p[1] == FlAlpha::cmdFrame && int(p[4]) + int(p[5]) + 256 * int(p[6]) > config_.ddBytes) {
        log("拦下越界的 DD 包");
        return platform::HidResult::notPermitted;
    }
    return core_.dev()->setReport(HidReportType::output, 0, p);
}

std::optional<std::vector<uint8_t>> FlAlphaLink::ask(const FlAlpha::Packet& packet) {
    // A silent keyboard costs up to 3 waits of 0.2 s per request, while a failed write ends the
    // request at once.
    for (int attempt = 0; attempt < kAskTries; ++attempt) {
        reply_.clear();
        waitCmd_ = packet[1];
        discard(rdSignals_);
        // A reply that came in while stale signals were let through counts
        // for nothing; the request is about to be written again.
        reply_.clear();
        // A stale reply delivered inside discard() has reset the awaited command; without setting
        // it again, onInput would ignore the real answer.
        waitCmd_ = packet[1];
        if (put(packet) != platform::HidResult::ok) {
            waitCmd_ = 0;
            return std::nullopt;
        }
        if (waitFor(rdSignals_, time_->now() + kAskWait)) return reply_;
    }
    // From here on a late reply to this request is ignored.
    waitCmd_ = 0;
    return std::nullopt;
}

bool FlAlphaLink::setUp() {
    ackSignals_ = rdSignals_ = 0;
    waitCmd_ = 0;
    core_.setConnected(true);
    stats_.reset(time_->now());
    // Set on every opening, so a wait that sendFrame shortened to the fallback does not outlive a
    // reconnect.
    ackSec_ = config_.probe ? kProbeAck : config_.ddAckSec;
    // With no previous image, the first frame after opening is sent in full.
    prev_.clear();
    const auto& info = core_.dev()->info();
    const std::string product = info.has(HidProperty::product) ? info.product : std::string("?");
    // The packet count rounds up: 384 bytes would be (384 + 55) / 56 = 7 packets.
    log("灯光接口已连上「" + product + "」(测试版:0xDD 一帧 " +
        std::to_string((config_.ddBytes + 55) / 56) + " 包,每包等 AA DD 回包;只发" +
        (config_.probe ? " 03 / 07 /" : "") + " DD)");
    if (!config_.probe) {
        perm_ = identity();
        return true;
    }
    probeKeyboard();
    // A write error during the probe closed nothing yet; the frame that
    // follows finds it.
    return core_.dev() != nullptr;
}

void FlAlphaLink::probeKeyboard() {
    const auto info = FlAlpha::pkt(FlAlpha::cmdInfo, 0, 0, std::nullopt, FlAlpha::bytes);
    const auto fw = ask(*info);
    // The firmware answer is just logged; nothing later depends on it.
    log("03 固件信息:" + (fw ? lowerHex(*fw, 32, " ") : std::string("没回包")));

    // A chunk without a usable reply leaves its zeros in the table, and reading goes on with the
    // next chunk.
    std::vector<uint8_t> table(FlAlpha::bytes, 0);
    int missing = 0;
    for (int off = 0; off < FlAlpha::bytes; off += FlAlpha::chunk) {
        const int len = std::min(FlAlpha::chunk, FlAlpha::bytes - off);
        const auto req = FlAlpha::pkt(FlAlpha::cmdKeyTable, len, off, std::nullopt, FlAlpha::bytes);
        const auto r = ask(*req);
        // The data starts at byte 8 of the reply. A reply too short for the requested length
        // counts as missing, so the copy stays inside it.
        if (r && r->size() >= size_t(len) + 8) {
            std::copy(r->begin() + 8, r->begin() + 8 + len, table.begin() + off);
        } else {
            ++missing;
        }
    }
    log("07 默认键表(缺 " + std::to_string(missing) + " 包):" + lowerHex(table, table.size(), ""));

    const auto& keys = config_.keys;
    const auto leds = FlAlpha::ledTable(table, keys);
    // When ledTable yields nothing, permute falls back to the identity. The rest of this method
    // just describes the outcome in the log.
    perm_ = permute(leds, keys);
    if (leds) {
        const auto esc = leds->find(0x29);
        std::string line =
            "按 07 键表配灯号:Esc = " +
            std::to_string(esc != leds->end() && !esc->second.empty() ? esc->second.front() : -1);
        std::string multi, unmatched;
        int matched = 0;
        for (const KeySlot& k : keys) {
            const auto it = leds->find(int(k.code));
            if (it == leds->end()) {
                unmatched += (unmatched.empty() ? "" : " ") + k.name;
                continue;
            }
            ++matched;
            if (it->second.size() >= 2) {
                std::string list;
                for (int e : it->second) list += (list.empty() ? "" : "/") + std::to_string(e);
                multi += (multi.empty() ? "" : " ") + k.name + "=" + list;
            }
        }
        if (!multi.empty()) line += ",一键多灯 " + multi;
        line += ",对上 " + std::to_string(matched) + " / " + std::to_string(keys.size()) + " 键";
        if (!unmatched.empty()) line += ",没对上(用后备灯号):" + unmatched;
        log(line);
    } else {
        const char* note = config_.ddBytes < FlAlpha::bytes ? "RK K99 是 10-28 测试者读回的 07 表"
                           : config_.tag == RkR87ProV2::tag ? "RK R87 Pro V2 按排序编号,没实测"
                                                            : "大多借 ACE 75,没实测";
        log(std::string("07 键表读不到 / 不像,用键位表里的后备灯号(") + note +
            ";可以在灯效窗口做灯位校准)");
    }
}

bool FlAlphaLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool FlAlphaLink::sendFrame(const Frame& frame) {
    // Opening may run setUp, so this must come before perm_, prev_ and ackSec_ are used.
    if (!core_.ensureOpen() || !core_.dev()) return false;

    // LEDs that no slot feeds stay black, as do those of slots beyond a short frame.
    out_.assign(FlAlpha::bytes, 0);
    const size_t shown = std::min(frame.size() / 3, kFrameSlots);
    for (size_t i = 0; i < shown; ++i) {
        for (int e : perm_[i]) {
            // LED numbers may come from the keyboard's own table, so they are checked before they
            // become an offset into the image.
            if (e < 0 || e >= int(kFrameSlots)) continue;
            std::copy_n(frame.begin() + std::ptrdiff_t(3 * i), 3,
                        out_.begin() + std::ptrdiff_t(3 * e));
        }
    }

    const double now = time_->now();
    // An unchanged image is skipped for 0.3 s and reported as sent. After that the full refresh is
    // due too, since fullAt_ is never later than prevAt_, so the repeat goes out whole.
    if (out_ == prev_ && now - prevAt_ < kSameGap) return true;
    const bool full = prev_.size() != size_t(FlAlpha::bytes) || now - fullAt_ >= kFullGap;
    std::vector<uint8_t> old;
    // prev_ is emptied before the first packet. If the frame breaks off, it stays empty and the
    // next frame is full, because the keyboard may hold a mix of both images.
    old.swap(prev_);

    for (int off = 0; off < config_.ddBytes; off += FlAlpha::chunk) {
        const int len = std::min(FlAlpha::chunk, config_.ddBytes - off);
        const auto from = out_.begin() + off;
        // A partial frame skips chunks that did not change: if just LED 20 differs, bytes 60 to
        // 62, one packet at offset 56 goes out.
        if (!full && std::equal(from, from + len, old.begin() + off)) continue;
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many packets outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) return false;
        // Must come before the write; afterwards it could throw away this packet's own
        // acknowledgement.
        discard(ackSignals_);
        const auto p = FlAlpha::pkt(FlAlpha::cmdFrame, len, off,
                                    std::span<const uint8_t>(&*from, size_t(len)), config_.ddBytes);
        if (!p) return false;
        const platform::HidResult rc = put(*p);
        if (rc != platform::HidResult::ok) {
            core_.sendFailed(rc);
            return false;
        }
        if (waitFor(ackSignals_, time_->now() + ackSec_)) {
            ++stats_.tally().acks;
        } else {
            ++stats_.tally().miss;
        }
        if (!core_.dev()) return false;  // closed while waiting
    }

    // Reached when every needed packet was written, acknowledged or not. The time kept is the one
    // taken before the first packet, so the 0.3 s gaps run from the frame's start.
    prev_ = out_;
    prevAt_ = now;
    if (full) fullAt_ = now;

    const AckTally& tally = stats_.tally();
    // The limit is three full frames of packets, 21 for a 384-byte frame, without one
    // acknowledgement in the current tally. At 50 ms each, 7 packets hold a frame for 350 ms; at 5
    // ms it is 35 ms. The last condition keeps the switch and its log line from repeating.
    if (tally.acks == 0 && tally.miss >= 3 * ((config_.ddBytes + 55) / 56) &&
        ackSec_ > kFallbackAck) {
        ackSec_ = kFallbackAck;
        log("连发 3 帧都没收到 AA DD 回包,改成每包只等 5ms");
    }
    // Frames skipped as unchanged returned earlier, so the rate covers just those that were
    // written.
    if (const auto ended = stats_.sent(now)) {
        log(format("30 秒 %d 帧(%.1f 帧/秒),回包 %d / 没等到 %d", ended->window.frames,
                   ended->window.rate(), ended->tally.acks, ended->tally.miss));
    }
    return true;
}

void FlAlphaLink::release() {
    (void)core_.write([this] {
        // Logged before the drop and just while a device is open, so releasing a closed link adds
        // no line.
        if (core_.dev()) log("停止发送(不写灯效;如果键盘停在最后一帧,按 Fn 切一下灯效或拔插 USB)");
        core_.drop();
        return true;
    });
}

}  // namespace ovik
