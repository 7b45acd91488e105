#include "drivers/corsair/corsair_k100_link.h"

#include <algorithm>

#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "platform/threads/run_loop.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

CorsairK100Link::CorsairK100Link(std::shared_ptr<LinkTime> time, Corsair::Map map)
    : CorsairLink("corsair-k100", std::move(time)), map_(std::move(map)) {}

CorsairK100Link::~CorsairK100Link() {
    shutDown();
}

platform::HidDeviceRef CorsairK100Link::findIface() {
    return Corsair::k100Iface();
}

std::vector<uint8_t> CorsairK100Link::hwFrame(const Frame& frame) {
    return Corsair::hwFrame(frame, map_);
}

void CorsairK100Link::input(std::span<const uint8_t> report) {
    reply_.emplace(report.begin(), report.end());
    time().wake();
}

bool CorsairK100Link::onOpen(platform::HidHandle& dev) {
    outN_ = size_t(Corsair::outLen(dev.device()));
    log(format("灯光接口已连上(1B1C:%04X,FF42,Output %d 字节 / Input %d 字节,测试版)",
               unsigned(Corsair::pidOf(dev.device())), int(outN_), Corsair::inLen(dev.device())) +
        (outN_ < 588 ? ",报告比 588 短,分包发" : ""));
    return true;
}

std::string CorsairK100Link::st(const Reply& r) {
    if (!r) return "没回";
    if (r->size() < 3) return "?";
    return format("%02X", unsigned((*r)[2]));
}

CorsairK100Link::Reply CorsairK100Link::ask(std::span<const uint8_t> command, double wait) {
    written_ = false;
    const Corsair::Bytes p = Corsair::k100Fit(command, outN_);
    if (!Corsair::k100Allowed(p)) {
        log("白名单拦下一包,不发:" + Corsair::hex(p, 8));
        return std::nullopt;
    }
    if (!dev()) return std::nullopt;
    // A report that came after its own wait ended is not this command's answer.
    reply_.reset();
    platform::RunLoop::current()->runPending();
    reply_.reset();
    if (!dev()) return std::nullopt;  // the pass above may have seen the keyboard go
    const HidResult r = dev()->setReport(HidReportType::output, 0, p);
    if (r != HidResult::ok) {
        log(sendFailText(r) + "(" +
            Corsair::hex(command, 4) + "),断开重连;iCUE 开着的话先完全退出");
        drop();
        return std::nullopt;
    }
    written_ = true;
    const double deadline = time().now() + wait;
    while (!reply_ && dev() && time().now() < deadline) time().runLoop(0.001);
    return reply_;
}

std::vector<OwedReport> CorsairK100Link::owedReports(size_t outN) {
    return {{.type = HidReportType::output,
             .id = 0,
             .bytes = Corsair::k100Fit(Corsair::k100CloseHandle, outN)},
            {.type = HidReportType::output,
             .id = 0,
             .bytes = Corsair::k100Fit(Corsair::k100HardwareMode, outN)}};
}

bool CorsairK100Link::owedAllowed(const OwedReport& r) {
    const size_t n = r.bytes.size();
    if (r.type != HidReportType::output || r.id != 0 || n > OwedReports::kMaxBytes) return false;
    return Corsair::k100Allowed(r.bytes) &&
           (r.bytes == Corsair::k100Fit(Corsair::k100CloseHandle, n) ||
            r.bytes == Corsair::k100Fit(Corsair::k100HardwareMode, n));
}

bool CorsairK100Link::owedOnIface(const std::vector<OwedReport>& reports,
                                  const platform::HidDeviceInfo& iface) {
    // The length onOpen() takes for the interface's reports.
    const size_t n =
        iface.has(platform::HidProperty::maxOutputReportSize) ? iface.maxOutputReportSize : 0;
    return n > 0 && reports == owedReports(n) &&
           std::all_of(reports.begin(), reports.end(), &CorsairK100Link::owedAllowed);
}

bool CorsairK100Link::start() {
    // The last run left the keyboard in software mode: it goes back first,
    // so that what the take-over finds is the keyboard's own.
    if (!payOwed(&CorsairK100Link::owedOnIface)) return false;
    const Reply r1 = ask(Corsair::k100ReadMode, kModeWait);
    // Kept before the switch, so that a hand-back cut short anywhere from
    // here on is finished at the next start.
    if (dev()) keepOwed(owedReports(outN_));
    const Reply r2 = ask(Corsair::k100SoftwareMode, kModeWait);
    Reply r3 = ask(Corsair::k100OpenLighting, kModeWait);
    std::string extra;
    if (dev() && (!r3 || failing(r3))) {
        const Reply r4 = ask(Corsair::k100CloseHandle, kModeWait);
        r3 = ask(Corsair::k100OpenLighting, kModeWait);
        extra = ",句柄 0 先关(" + st(r4) + ")再开";
    }
    log("进软件模式:读模式 " + (r1 ? Corsair::hex(*r1, 6) : std::string("没回")) +
        "(1 硬件 / 2 软件),设软件 " + st(r2) + ",开灯光资源 0x22 " + st(r3) + extra);
    if (dev() && good(r3)) {
        timeouts_ = bad_ = badLogged_ = 0;
        return true;
    }
    log("开灯光资源失败:先完全退出 iCUE(Windows 还要停 Corsair 服务)再试");
    if (dev()) {
        const Reply back = ask(Corsair::k100HardwareMode, kModeWait);
        // Its own lighting again: the resource never opened.
        if (written_ && !failing(back)) owed().clear();
    }
    return false;
}

bool CorsairK100Link::pushFrame(const std::vector<uint8_t>& hw) {
    const auto packets = Corsair::k100Frame(hw, outN_);
    if (packets.empty()) return false;
    for (const auto& p : packets) {
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many packets outlasts the
        // quit's wait for the frame on its way.
        if (quitting()) return false;
        const Reply r = ask(p, kFrameWait);
        if (!dev()) return false;
        if (!r) {
            ++timeouts_;
        } else if (failing(r)) {
            ++bad_;
            if (badLogged_ <= 4) {
                ++badLogged_;
                log("写帧回包异常 " + Corsair::hex(*r, 8) + "(iCUE 开着的话先完全退出)");
            }
        }
    }
    stExtra_ = timeouts_ + bad_ >= 1 ? format(",回包超时 %d 出错 %d", timeouts_, bad_) : "";
    return true;
}

void CorsairK100Link::idle() {
    if (!(time().now() - lastSent_ > kKeepAliveAfter)) return;
    const Reply r = ask(Corsair::k100KeepAlive, kFrameWait);
    lastSent_ = time().now();
    if (!r) log("保活 08 12 没回包");
}

bool CorsairK100Link::stop() {
    const Reply r1 = ask(Corsair::k100CloseHandle, kModeWait);
    const Reply r2 = ask(Corsair::k100HardwareMode, kModeWait);
    const bool sent = written_;
    log("关句柄 0 " + st(r1) + ",回硬件模式 " + st(r2));
    // Handed back when the hardware-mode command reached the keyboard and
    // the keyboard did not turn it down.
    return sent && !failing(r2);
}

}  // namespace ovik
