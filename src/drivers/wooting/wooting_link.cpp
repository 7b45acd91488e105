/*
 * Carries frames to one keyboard over its configuration interface. send() goes through the core's
 * write to sendFrame(), which paces the call, has the core open the device (find hook, then
 * setUp() for the report sizes), settles an old debt, enters SDK mode once per opening and writes
 * the packets. release() and handBack() write 0x20 to leave that mode. started_ belongs to the
 * current opening and falls when the device goes, while owes_ outlives it, so a keyboard left in
 * SDK mode can still be handed back.
 */
#include "drivers/wooting/wooting_link.h"

#include <algorithm>

#include "drivers/common/io_fail.h"
#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/text_format.h"
#include "boards/hid_find.h"
#include "platform/threads/run_loop.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

std::optional<WootingLink::Iface> WootingLink::iface(int64_t pid) {
    for (const auto& [page, v3] : {std::pair{WootingProto::pageV3, true}, std::pair{WootingProto::pageV2, false}}) {
        const auto list = HidFind::devices(
            {.vendorId = uint32_t(WootingProto::vid), .productId = uint32_t(pid), .primaryUsagePage = page});
        if (!list.empty()) return Iface{list.front(), v3};
    }
    return std::nullopt;
}

// Members are initialised in the order the class declares them: stats_ and core_ use time_, and
// core_ also takes owed_, replies_ and inLen_, so those must stay declared ahead of it.
WootingLink::WootingLink(WootingProto::Model model, int64_t pid, std::shared_ptr<LinkTime> time)
    : m_(std::move(model)),
      pid_(pid),
      time_(std::move(time)),
      stats_(time_->now()),
      core_({.tag = m_.id,
             .time = time_,
             .retryGap = openGap,
             .openFail = "找不到 / 打不开配置接口(0xFF55 / 0x1337),要用 USB 线连接;Wootility "
                         "开着也会打不开",
             .debt = &owed_},
            {.find =
                 [this]() -> platform::HidDeviceRef {
                     const auto found = iface(pid_);
                     if (!found) return nullptr;
                     // Only noted here; v3_ follows in setUp(), so a lookup alone does not change
                     // how reports for an open device are built.
                     foundV3_ = found->v3;
                     return found->dev;
                 },
             .opened = [this](platform::HidHandle& dev) { return setUp(dev); },
             .input = replies_.intake(*time_, inLen_),
             .gone =
                 [this] {
                     // The next opening must enter SDK mode again and write its first frame even
                     // if the picture is unchanged. owes_ is left alone, since the keyboard may
                     // still be in that mode.
                     started_ = false;
                     prev_.reset();
                 },
             .handBack = [this](platform::HidHandle& dev) { handBack(dev); },
             // Put into SDK mode and not yet taken out, even when a failed
             // frame closed the interface since.
             .owed = [this] { return owes_; }}) {}

WootingLink::~WootingLink() = default;

bool WootingLink::setUp(platform::HidHandle& dev) {
    v3_ = foundV3_;
    started_ = false;
    prev_.reset();
    const auto& info = dev.info();
    const Bytes descriptor =
        info.has(platform::HidProperty::reportDescriptor) ? info.reportDescriptor : Bytes();
    const int maxOut =
        info.has(platform::HidProperty::maxOutputReportSize) ? int(info.maxOutputReportSize) : 0;
    inLen_ = info.has(platform::HidProperty::maxInputReportSize) ? info.maxInputReportSize : 64;
    const auto outs = WootingProto::reportSizes(descriptor, 0x90);
    const auto feats = WootingProto::reportSizes(descriptor, 0xB0);
    const auto lenOf = [](const WootingProto::Sizes& s, int id) -> std::optional<int> {
        for (const auto& [rid, len] : s)
            if (rid == id) return len;
        return std::nullopt;
    };
    if (v3_) {
        const auto pick = WootingProto::pickV3(outs);
        if (pick) {
            rid_ = pick->first;
            repLen_ = pick->second;
        } else if (maxOut - 1 >= 255) {
            rid_ = 5;
            repLen_ = 511;
        } else {
            rid_ = -1;
            repLen_ = 0;
        }
        small_ = false;
        featLen_ = lenOf(feats, 1).value_or(8);
    } else {
        rid_ = 0;
        // Lengths from the descriptor count an id byte even where there is none, so the fallback
        // adds one too: a 256-byte report gives 257 and is sent whole, a 64-byte one gives 65 and
        // selects the four small packets.
        repLen_ = lenOf(outs, 0).value_or(maxOut + 1);
        small_ = repLen_ < 257;
        const auto f = lenOf(feats, 0);
        featLen_ = f ? *f - 1 : 7;
    }
    const std::string product =
        info.has(platform::HidProperty::product) ? info.product : std::string("?");
    std::string line = format("%04X:%04X(模式 %d)「%s」 接口 0x%04X(%s)输出最长 %d / 输入 %d 字节,",
                              WootingProto::vid, unsigned(pid_), int(pid_ & 0xF), product.c_str(),
                              v3_ ? WootingProto::pageV3 : WootingProto::pageV2, v3_ ? "v3" : "v2",
                              maxOut, int(inLen_));
    line += "输出报文 [";
    for (size_t i = 0; i < outs.size(); ++i)
        line +=
            (i ? ", " : "") + std::to_string(outs[i].first) + "×" + std::to_string(outs[i].second);
    line += "],Feature " + std::to_string(featLen_) + " 字节,";
    line += v3_ ? "帧用 report " + std::to_string(rid_) : small_ ? "小包 4×64" : "大包 256";
    if ((v3_ && rid_ <= 0) || (!v3_ && repLen_ < 65)) {
        log(line + ":输出报文放不下一帧,不开始");
        core_.retryAfter(10);
        return false;
    }
    core_.setConnected(true);
    // Opened again by the quit only to leave SDK mode: nothing is read.
    if (core_.quitting()) return true;
    const auto ver = query(WootingProto::cmdVersion, 0.6);
    const auto cfg = query(WootingProto::cmdDevCfg, 0.6);
    if (logged_ && ver) return true;
    logged_ = true;
    log(line);
    const int lay = cfg ? WootingProto::layout(*cfg) : -1;
    const std::string layName = lay == 0   ? "ANSI"
                                : lay == 1 ? "ISO"
                                : lay == 2 ? "JIS"
                                           : std::to_string(lay);
    log("版本回包 " +
        (ver ? HexDump::hex(*ver, 12) + "(固件 " + WootingProto::version(*ver)
             : std::string("没有回包(固件 ?")) +
        "),设备配置 " + (cfg ? HexDump::hex(*cfg, 16) : std::string("没有回包")) + "(布局 " +
        layName + ")");
    if (lay == 1) log("ISO 布局:键位表按 ANSI 画,ISO 多出的两个键暂时不亮,可以用灯位校准补");
    return true;
}

// Nullopt covers a refused command, a failed write and a missing answer alike, so a caller that
// must know whether the keyboard got the command has to pass `sent`.
std::optional<std::vector<uint8_t>> WootingLink::query(uint8_t cmd, double wait, bool* sent) {
    const auto report = core_.dev() ? WootingProto::feature(v3_, cmd, featLen_) : std::nullopt;
    if (!report) {
        log(format("拒绝发送 Feature 0x%02X", cmd));
        return std::nullopt;
    }
    // Input already waiting is delivered and thrown away before the write, so that a late answer
    // to an earlier command with the same code does not pass for this one.
    time_->runLoop(0);
    replies_.clear();
    if (!core_.dev()) return std::nullopt;  // unplugged just now
    const HidResult r = core_.dev()->setReport(HidReportType::feature, v3_ ? 1 : 0, *report);
    if (r != HidResult::ok) {
        core_.logSendFailed(r, {}, format("Feature 0x%02X ", cmd));
        return std::nullopt;
    }
    if (sent) *sent = true;
    const double deadline = time_->now() + wait;
    while (time_->now() < deadline) {
        time_->runLoop(std::min(0.002, deadline - time_->now()));
        while (std::optional<Bytes> next = replies_.pop()) {
            Bytes& rep = *next;
            if (rep.size() >= 3 && (rep[0] == 0xD0 || rep[0] == 0xD1) && rep[1] == 0xDA &&
                rep[2] == cmd)
                return rep;
            // The same reply with a report id in front: 01 D1 DA 21 is returned from D1 on, so
            // callers find the fields at the same offsets in both forms.
            if (rep.size() >= 4 && (rep[1] == 0xD0 || rep[1] == 0xD1) && rep[2] == 0xDA &&
                rep[3] == cmd)
                return Bytes(rep.begin() + 1, rep.end());
        }
        if (!core_.dev()) return std::nullopt;
    }
    return std::nullopt;
}

bool WootingLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool WootingLink::sendFrame(const Frame& frame) {
    // Failed and skipped calls are paced too: a call 10 ms after the last one got past this wait
    // sleeps 23 ms.
    const double since = time_->now() - callAt_;
    if (since < pace) time_->sleep(pace - since);
    callAt_ = time_->now();
    if (!core_.ensureOpen()) return false;
    if (!started_) {
        // The last run left the keyboard in SDK mode: it leaves first.
        if (!payOwed()) return false;
        // Kept before the entry, so that a hand-back cut short from here on
        // is finished at the next start.
        if (const auto back = WootingProto::feature(v3_, WootingProto::cmdResetAll, featLen_)) {
            (void)OwedReports::keep(
                owed_,
                {{.type = HidReportType::feature, .id = uint8_t(v3_ ? 1 : 0), .bytes = *back}});
        }
        // Set before the command goes out, because the keyboard may have switched even if no
        // answer comes back; the quit then still hands it back.
        owes_ = true;
        const auto r = query(WootingProto::cmdInit, 0.3);
        log("0x21 进 SDK 模式,回包 " + (r ? HexDump::hex(*r, 6) : std::string("没有回包")));
        if (!core_.dev()) {
            core_.drop();
            return false;
        }
        started_ = true;
        core_.setTakenOver(true);
    }
    const auto pk = WootingProto::packets(v3_, small_, rid_, repLen_, frame);
    if (!pk) {
        log("帧打包失败(不是 0B 帧),不发");
        return false;
    }
    // An unchanged picture is written again only after half a second; the same frame 100 ms later
    // reports success without a write. Comparing packed bytes also skips changes that RGB565
    // drops, such as red going from 8 to 9.
    if (prev_ && *prev_ == pk->front() && time_->now() - lastSent_ < keepAlive) {
        ++stSkip_;
        return true;
    }
    const double t = time_->now();
    if (frameAt_ != LinkTime::past) stGap_ = std::max(stGap_, t - frameAt_);
    frameAt_ = t;
    for (const Bytes& p : *pk) {
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many packets outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) return false;
        const HidResult r =
            core_.dev()->setReport(HidReportType::output, uint8_t(v3_ ? rid_ : 0), p);
        if (r != HidResult::ok) {
            core_.sendFailed(r);
            return false;
        }
    }
    // The first small packet holds the header and only about 30 of the 126 cells, so finding it
    // unchanged would say nothing of the rest. With prev_ empty, small packets are written for
    // each frame.
    if (small_)
        prev_.reset();
    else
        prev_ = pk->front();
    lastSent_ = time_->now();
    if (const auto w = stats_.sent(lastSent_, (lastSent_ - t) * 1000)) {
        log(format("%.0f 秒 %d 帧(%.1f 帧/秒),写一帧平均 %.1f ms 最慢 %.1f ms,画面没变跳过 %d,"
                   "最长帧间隔 %.0f ms",
                   w->seconds, w->frames, w->rate(), w->avgMs(), w->maxMs, stSkip_,
                   stGap_ * 1000));
        stSkip_ = 0;
        stGap_ = 0;
    }
    return true;
}

void WootingLink::release() {
    (void)core_.write([this] {
        if (core_.dev() && started_) {
            bool sent = false;
            const auto r = query(WootingProto::cmdResetAll, 0.3, &sent);
            log("0x20 回到配置文件灯效,回包 " +
                (r ? HexDump::hex(*r, 6) : std::string("没有回包")));
            // The write itself settles the debt, answered or not; if it failed, owed_ keeps the
            // report for the next entry or launch.
            if (sent) {
                owed_.clear();
                owes_ = false;
            }
        }
        core_.drop();
        return true;
    });
}

// Unlike release(), writes 0x20 without waiting for a reply. Both debt marks fall only after a
// successful write.
void WootingLink::handBack(platform::HidHandle& dev) {
    const auto f = WootingProto::feature(v3_, WootingProto::cmdResetAll, featLen_);
    if (f && dev.setReport(HidReportType::feature, v3_ ? 1 : 0, *f) == HidResult::ok) {
        owed_.clear();
        owes_ = false;
    } else {
        log("退出 Ovik:0x20 没写进去,下次启动时再回到配置文件灯效");
    }
}

bool WootingLink::payOwed() {
    // While the launch writes it back the next frame takes over; a write
    // that failed drops the keyboard.
    const OwedReports::FirstPay paid = OwedReports::payFirst(
        *core_.dev(), owed_, owedAllowed, *time_, 0, [this](const std::string& l) { log(l); });
    if (paid == OwedReports::FirstPay::failed) core_.drop();
    return paid == OwedReports::FirstPay::done;
}

// Rebuilds the command at the kept length and demands equal bytes: id 1 with 8 bytes must be 01 D1
// DA 20 and four zeros. A report shorter than the command fails, since feature() does not shorten.
bool WootingLink::owedAllowed(const OwedReport& r) {
    if (r.type != HidReportType::feature || r.id > 1) return false;
    const auto own =
        WootingProto::feature(r.id == 1, WootingProto::cmdResetAll, int(r.bytes.size()));
    return own && *own == r.bytes;
}

OwedReports::Launch WootingLink::owedLaunch(const WootingProto::Model& model) {
    const int64_t base = model.base;
    // The key must equal the one owed_ is built with, or the launch would look for the debt under
    // another name. It names the row, not the product id, so the lookup tries the id of each
    // gamepad mode.
    return {.key = model.id + ".pendingBack",
            .tag = model.id,
            .find = [base]() -> platform::HidDeviceRef {
                for (int64_t k = 0; k < 3; ++k) {
                    if (const auto found = iface(base + k)) return found->dev;
                }
                return nullptr;
            },
            .allowed = owedAllowed,
            .gap = 0};
}

}  // namespace ovik
