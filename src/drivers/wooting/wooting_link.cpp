#include "drivers/wooting/wooting_link.h"

#include <algorithm>

#include "drivers/common/io_fail.h"
#include "boards/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/text_format.h"
#include "platform/ovik_run.h"
#include "platform/run_loop.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

WootingLink::WootingLink(WootingProto::Model model, int64_t pid, std::shared_ptr<LinkTime> time)
    : m_(std::move(model)), pid_(pid), time_(std::move(time)) {
    stAt_ = time_->now();
    if (!platform::OvikRun::snapshot()) {
        quitHook_ = platform::WillTerminate::observe([this] { quit(); });
    }
}

WootingLink::~WootingLink() {
    quitHook_.reset();
    std::lock_guard hold(lock_);
    drop();
}

void WootingLink::log(const std::string& text) const {
    LightsLog::write("[" + m_.id + "] " + text);
}

void WootingLink::onInput(std::span<const uint8_t> report) {
    replies_.push(report);
    time_->wake();
}

void WootingLink::onRemoval() {
    dev_.reset();
    connected_.store(false, std::memory_order_release);
    started_ = false;
}

void WootingLink::drop() {
    if (dev_) {
        dev_->unschedule();
        dev_->close();
        dev_.reset();
    }
    connected_.store(false, std::memory_order_release);
    started_ = false;
    prev_.reset();
}

bool WootingLink::ensureOpen() {
    if (dev_) return true;
    const double now = time_->now();
    if (now - lastTry_ < openGap) return false;
    lastTry_ = now;
    const auto found = WootingProto::iface(pid_);
    platform::HidHandleRef h = found ? platform::hidOpen(found->dev) : nullptr;
    if (!h) {
        if (connected() || !loggedFail_) {
            log("找不到 / 打不开配置接口(0xFF55 / 0x1337),要用 USB 线连接;Wootility "
                "开着也会打不开");
            loggedFail_ = true;
        }
        connected_.store(false, std::memory_order_release);
        return false;
    }
    dev_ = std::move(h);
    v3_ = found->v3;
    started_ = false;
    prev_.reset();
    const auto& info = dev_->info();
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
        repLen_ = lenOf(outs, 0).value_or(maxOut + 1);
        small_ = repLen_ < 257;
        const auto f = lenOf(feats, 0);
        featLen_ = f ? *f - 1 : 7;
    }
    dev_->setInputCallback([this](uint8_t, std::span<const uint8_t> r) {
        onInput(r.first(std::min(r.size(), inLen_)));
    });
    dev_->setRemovalCallback([this] { onRemoval(); });
    dev_->schedule(platform::RunLoop::current());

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
        drop();
        lastTry_ = time_->now() + 9;
        return false;
    }
    connected_.store(true, std::memory_order_release);
    loggedFail_ = false;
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

std::optional<std::vector<uint8_t>> WootingLink::query(uint8_t cmd, double wait) {
    const auto report = dev_ ? WootingProto::feature(v3_, cmd, featLen_) : std::nullopt;
    if (!report) {
        log(format("拒绝发送 Feature 0x%02X", cmd));
        return std::nullopt;
    }
    time_->runLoop(0);
    replies_.clear();
    const HidResult r = dev_->setReport(HidReportType::feature, v3_ ? 1 : 0, *report);
    if (r != HidResult::ok) {
        log(format("Feature 0x%02X 发送失败 %s", cmd, ioFailText(r).c_str()));
        return std::nullopt;
    }
    const double deadline = time_->now() + wait;
    while (time_->now() < deadline) {
        time_->runLoop(std::min(0.002, deadline - time_->now()));
        while (std::optional<Bytes> next = replies_.pop()) {
            Bytes& rep = *next;
            if (rep.size() >= 3 && (rep[0] == 0xD0 || rep[0] == 0xD1) && rep[1] == 0xDA &&
                rep[2] == cmd)
                return rep;
            if (rep.size() >= 4 && (rep[1] == 0xD0 || rep[1] == 0xD1) && rep[2] == 0xDA &&
                rep[3] == cmd)
                return Bytes(rep.begin() + 1, rep.end());
        }
        if (!dev_) return std::nullopt;
    }
    return std::nullopt;
}

bool WootingLink::send(const Frame& frame) {
    std::lock_guard hold(lock_);
    if (quit_) return false;
    const double since = time_->now() - callAt_;
    if (since < pace) time_->sleep(pace - since);
    callAt_ = time_->now();
    if (!ensureOpen()) return false;
    if (!started_) {
        const auto r = query(WootingProto::cmdInit, 0.3);
        log("0x21 进 SDK 模式,回包 " + (r ? HexDump::hex(*r, 6) : std::string("没有回包")));
        if (!dev_) {
            drop();
            return false;
        }
        started_ = true;
    }
    const auto pk = WootingProto::packets(v3_, small_, rid_, repLen_, frame);
    if (!pk) {
        log("帧打包失败(不是 0B 帧),不发");
        return false;
    }
    if (prev_ && *prev_ == pk->front() && time_->now() - lastSent_ < keepAlive) {
        ++stSkip_;
        return true;
    }
    const double t = time_->now();
    if (frameAt_ != LinkTime::past) stGap_ = std::max(stGap_, t - frameAt_);
    frameAt_ = t;
    for (const Bytes& p : *pk) {
        const HidResult r = dev_->setReport(HidReportType::output, uint8_t(v3_ ? rid_ : 0), p);
        if (r != HidResult::ok) {
            log(format("发送失败 %s,断开重连", ioFailText(r).c_str()));
            drop();
            return false;
        }
    }
    if (small_)
        prev_.reset();
    else
        prev_ = pk->front();
    lastSent_ = time_->now();
    const double d = time_->now() - t;
    ++stFrames_;
    stMax_ = std::max(stMax_, d);
    stSum_ += d;
    const double el = time_->now() - stAt_;
    if (el >= 10) {
        log(
            format("%.0f 秒 %d 帧(%.1f 帧/秒),写一帧平均 %.1f ms 最慢 %.1f ms,画面没变跳过 "
                   "%d,最长帧间隔 %.0f ms",
                   el, stFrames_, stFrames_ / el, stSum_ / std::max(stFrames_, 1) * 1000,
                   stMax_ * 1000, stSkip_, stGap_ * 1000));
        stFrames_ = stSkip_ = 0;
        stMax_ = stSum_ = stGap_ = 0;
        stAt_ = time_->now();
    }
    return true;
}

void WootingLink::release() {
    std::lock_guard hold(lock_);
    if (dev_ && started_) {
        const auto r = query(WootingProto::cmdResetAll, 0.3);
        log("0x20 回到配置文件灯效,回包 " + (r ? HexDump::hex(*r, 6) : std::string("没有回包")));
    }
    drop();
}

void WootingLink::quit() {
    // Taken like every frame: the hand-back waits for a frame on its way,
    // and none comes after it.
    std::lock_guard hold(lock_);
    quit_ = true;
    if (started_ && dev_) {
        if (const auto f = WootingProto::feature(v3_, WootingProto::cmdResetAll, featLen_))
            (void)dev_->setReport(HidReportType::feature, v3_ ? 1 : 0, *f);
    }
    drop();
}

}  // namespace ovik
