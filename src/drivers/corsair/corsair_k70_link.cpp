#include "drivers/corsair/corsair_k70_link.h"

#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

CorsairK70Link::CorsairK70Link(std::shared_ptr<LinkTime> time, Corsair::Map map)
    : CorsairLink("corsair-k70mk2", std::move(time)), map_(std::move(map)) {}

CorsairK70Link::~CorsairK70Link() {
    shutDown();
}

platform::HidDeviceRef CorsairK70Link::findIface() {
    return Corsair::k70Iface();
}

bool CorsairK70Link::onOpen(platform::HidHandle& dev) {
    log(format("灯光接口已连上(1B1C:%04X,FFC2,Output %d 字节,测试版)",
               unsigned(Corsair::pidOf(dev.device())), Corsair::outLen(dev.device())));
    return true;
}

std::vector<uint8_t> CorsairK70Link::hwFrame(const Frame& frame) {
    return Corsair::hwFrame(frame, map_);
}

bool CorsairK70Link::write(const std::vector<Corsair::Bytes>& packets, bool frame) {
    if (!Corsair::k70Allowed(packets)) {
        std::string heads;
        for (const auto& p : packets) heads += (heads.empty() ? "" : " | ") + Corsair::hex(p, 5);
        log("白名单拦下一批包,不发:" + heads);
        return false;
    }
    if (!dev()) return false;
    for (size_t i = 0; i < packets.size(); ++i) {
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many packets outlasts the
        // quit's wait for the frame on its way.
        if (frame && quitting()) return false;
        if (i > 0) time().sleep(0.001);
        if (!dev()) return false;  // unplugged during the gap
        const HidResult r = dev()->setReport(HidReportType::output, 0, packets[i]);
        if (r != HidResult::ok) {
            log(sendFailText(r) + "(" +
                Corsair::hex(packets[i], 5) + "),断开重连;iCUE 开着的话先完全退出");
            drop();
            return false;
        }
    }
    return true;
}

std::vector<OwedReport> CorsairK70Link::owedReports() {
    return {{.type = HidReportType::output, .id = 0, .bytes = Corsair::k70Pad(Corsair::k70Stop1)},
            {.type = HidReportType::output, .id = 0, .bytes = Corsair::k70Pad(Corsair::k70Stop2)}};
}

bool CorsairK70Link::owedAllowed(const OwedReport& r) {
    return r.type == HidReportType::output && r.id == 0 &&
           (r.bytes == Corsair::k70Pad(Corsair::k70Stop1) ||
            r.bytes == Corsair::k70Pad(Corsair::k70Stop2));
}

bool CorsairK70Link::start() {
    // The last run left the keyboard under software control: it goes back
    // first.
    if (!payOwed(&CorsairK70Link::owedAllowed)) return false;
    // Kept before the first write, so that a hand-back cut short anywhere
    // from here on is finished at the next start.
    keepOwed(owedReports());
    if (!write({Corsair::k70Pad(Corsair::k70Start1)})) return false;
    time().sleep(0.2);
    const bool ok = write({Corsair::k70Pad(Corsair::k70SoftwareControl)});
    log(std::string("进软件控制 07 05 02 00 03 ") +
        (ok ? "已发(只发这一条,不发 07 04 02 / 07 40,待实测灯能不能受控)" : "失败"));
    return ok;
}

bool CorsairK70Link::pushFrame(const std::vector<uint8_t>& hw) {
    return write(Corsair::k70Frame(hw), true);
}

bool CorsairK70Link::stop() {
    // The second packet goes out even when the first failed: after a failed
    // write the device is closed, so it then returns at once.
    const bool first = write({Corsair::k70Pad(Corsair::k70Stop1)});
    const bool second = write({Corsair::k70Pad(Corsair::k70Stop2)});
    return first && second;
}

}  // namespace ovik
