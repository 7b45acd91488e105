#include "drivers/atk/edge63_link.h"

#include <algorithm>
#include <cstdio>

#include "drivers/common/io_fail.h"
#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "platform/threads/run_loop.h"
#include "drivers/common/text_format.h"

namespace ovik {

using platform::HidProperty;
using platform::HidReportType;
using platform::HidResult;
namespace T = AtkTable;

namespace {

}  // namespace

Edge63Link::Edge63Link(AtkModel model, std::optional<int> pid, bool builtinExtra,
                       std::shared_ptr<LinkTime> time)
    : m_(std::move(model)),
      pid_(pid.value_or(m_.pids.empty() ? 0 : m_.pids.front())),
      builtinExtra_(builtinExtra),
      time_(std::move(time)),
      core_({.tag = m_.tag,
             .time = time_,
             .retryGap = kOpenGap,
             .openFail = "找不到 / 打不开灯光接口(要用有线连接)",
             .debt = &owed_},
            {.find = [this] { return Atk::iface(pid_); },
             .opened = [this](platform::HidHandle& dev) { return setUp(dev); },
             .input = replies_.intake(*time_),
             // The keyboard went with its mode, or gave it back.
             .gone = [this] { state_ = State::closed; },
             .handBack = [this](platform::HidHandle&) { handBack(); },
             // Switched to host colour and not yet given its mode back, even
             // when a failed frame closed the interface since.
             .owed = [this] { return owes_; }}) {
    leds_.reserve(size_t(std::max(0, m_.leds)) * 3);
}

Edge63Link::~Edge63Link() {
    // A switched keyboard is given back when its link goes.
    (void)core_.write([this] {
        handBack();
        core_.drop();
        return true;
    });
}

bool Edge63Link::setUp(platform::HidHandle& dev) {
    const platform::HidDeviceInfo& info = dev.info();
    outLen_ = info.has(HidProperty::maxOutputReportSize) ? int(info.maxOutputReportSize) + 1
                                                         : kDefaultOutLen;
    inLen_ = info.has(HidProperty::maxInputReportSize) ? info.maxInputReportSize : kDefaultInLen;
    // Opened again by the quit only to write the mode back: nothing is read.
    if (core_.quitting()) return true;
    // A hand-back cut short left the keyboard in host colour: its own mode
    // goes back before anything is read, so the mode read finds its own.
    if (!payOwed()) return false;
    state_ = State::open;
    core_.setConnected(true);

    if (version_ < 0) {
        const auto reply = query(T::versionQuery, std::span(T::versionQuery).first(1));
        version_ = reply ? AtkCodec::version(*reply) : 0;
        if (!logged_) log("版本回包:" + (reply ? HexDump::hex(*reply, 24) : "没有回包"));
        if (!core_.dev()) return false;  // unplugged while asking
    }
    perPacket_ = AtkCodec::perPacket(m_.cmd, outLen_, version_);
    if (!logged_) {
        logged_ = true;
        const std::string product =
            info.has(HidProperty::product) && !info.product.empty() ? info.product : "?";
        log(format(
            "打开灯光接口 %04X:%04X 「%s」 输出 %d 字节(含 ID)·输入 %d 字节,固件 %d,每包 %d 灯",
            Atk::vid, pid_, product.c_str(), outLen_, int(inLen_), version_, perPacket_));
    }
    if (perPacket_ < 1) {
        log("报文太短,发不了灯光包");
        return false;
    }
    if (m_.minVersion <= 0 || version_ >= m_.minVersion) return true;
    if (!warned_) {
        warned_ = true;
        log("固件 " + std::to_string(version_) + " 低于官方灯光秀要求的 " +
            std::to_string(m_.minVersion) + "(0 = 没读到),不推灯");
    }
    version_ = -1;  // read again on the next open
    return false;
}

std::optional<std::vector<uint8_t>> Edge63Link::query(std::span<const uint8_t> packet,
                                                      std::span<const uint8_t> head) {
    replies_.clear();
    if (!core_.dev() || !write(packet)) return std::nullopt;
    const double deadline = time_->now() + kReplyWindow;
    while (core_.dev() && time_->now() < deadline) {
        time_->runLoop(std::min(kReplySlice, deadline - time_->now()));
        if (auto r = replies_.find([&](const std::vector<uint8_t>& r) {
                return !r.empty() && r.size() >= head.size() &&
                       std::equal(head.begin(), head.end(), r.begin());
            }))
            return r;
    }
    return std::nullopt;
}

bool Edge63Link::write(std::span<const uint8_t> packet) {
    platform::HidHandle* dev = core_.dev();
    if (!dev) return false;
    if (!AtkCodec::allowed(packet)) {
        log("拒发:不在灯光命令白名单里的包 " + HexDump::hex(packet, 8));
        return false;
    }
    AtkCodec::report(packet, size_t(std::max(0, outLen_ - 1)), report_);
    const HidResult r = dev->setReport(HidReportType::output, 0, report_);
    if (r != HidResult::ok) {
        core_.logSendFailed(r);
        return false;
    }
    return true;
}

bool Edge63Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool Edge63Link::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;

    if (version_ < T::newFirmware && state_ != State::switched) {
        const auto reply = query(T::modeRead, T::modeRead);
        savedMode_ = reply ? AtkCodec::mode(*reply) : std::nullopt;
        if (!(m_.minVersion > 0 && warned_)) {
            log("原灯效值:" + (reply ? HexDump::hex(*reply, 16) : "没有回包"));
        }
        if (m_.minVersion > 0 && !savedMode_) {
            // Without the mode there is nothing to give back at the end.
            if (!warned_) {
                warned_ = true;
                log("读不到原灯效值,为了停止后能写回,不切模式、不推灯");
            }
            core_.drop();
            return false;
        }
        // The restore is owed from the switch on (written or not: a switch
        // whose write failed may still have reached the keyboard).
        if (savedMode_) {
            const auto back = AtkCodec::modeRestore(*savedMode_);
            AtkCodec::report(back, size_t(std::max(0, outLen_ - 1)), report_);
            (void)OwedReports::keep(owed_, {{.bytes = report_}});
            owes_ = true;
        }
        if (!write(T::modeSwitch)) {
            core_.drop();
            return false;
        }
        state_ = State::switched;
        core_.setTakenOver(true);
    }

    AtkCodec::ledBytes(m_, frame, builtinExtra_, leds_);
    const int rowCount = AtkCodec::rows(m_);
    for (int r = 0; r < rowCount; ++r) {
        const int count = AtkCodec::rowLength(m_, r);
        for (int start = 0; start < count;) {
            const int n = std::min(perPacket_, count - start);
            AtkCodec::colourPacket(m_.cmd, r, start, n, m_.cols, leds_, packet_);
            // Once the quit began the rest of the frame stays out, as after a
            // failed write: on a slow hub a frame of many packets outlasts the
            // quit's wait for the frame on its way.
            if (core_.quitting()) return false;
            if (!core_.dev() || !write(packet_)) {
                core_.drop();
                return false;
            }
            start += n;
        }
    }
    return true;
}

void Edge63Link::handBack() {
    if (core_.dev() && (state_ == State::switched || owes_) && savedMode_) {
        if (write(AtkCodec::modeRestore(*savedMode_))) {
            owed_.clear();
            owes_ = false;
            log("已写回原灯效值");
        } else {
            log("原灯效值没写回去,下次启动时再写回");
        }
    }
}

bool Edge63Link::payOwed() {
    // While the launch writes it back the next frame takes over.
    return OwedReports::payFirst(*core_.dev(), owed_, owedOnIface, *time_, 0,
                                 [this](const std::string& l) { log(l); }) ==
           OwedReports::FirstPay::done;
}

bool Edge63Link::owedAllowed(const OwedReport& r) {
    const auto& b = r.bytes;
    const size_t body = T::modeWrite.size() + T::modeLength;
    if (r.type != HidReportType::output || r.id != 0 || b.size() < body ||
        b.size() > OwedReports::kMaxBytes) {
        return false;
    }
    if (!std::equal(T::modeWrite.begin(), T::modeWrite.end(), b.begin())) return false;
    if (std::equal(T::modeSwitch.begin(), T::modeSwitch.end(), b.begin())) return false;
    return std::all_of(b.begin() + std::ptrdiff_t(body), b.end(), [](uint8_t v) { return v == 0; });
}

bool Edge63Link::owedOnIface(const std::vector<OwedReport>& reports,
                             const platform::HidDeviceInfo& iface) {
    const size_t n = iface.has(HidProperty::maxOutputReportSize) ? iface.maxOutputReportSize
                                                                 : size_t(kDefaultOutLen - 1);
    return reports.size() == 1 && reports[0].bytes.size() == n && owedAllowed(reports[0]);
}

OwedReports::Launch Edge63Link::owedLaunch(const AtkModel& model) {
    const std::vector<int> pids = model.pids;
    return {.key = model.tag + ".pendingBack",
            .tag = model.tag,
            .find =
                [pids]() -> platform::HidDeviceRef {
                    for (const int pid : pids) {
                        if (auto d = Atk::iface(pid)) return d;
                    }
                    return nullptr;
                },
            .allowed = owedOnIface,
            .gap = 0};
}

void Edge63Link::release() {
    (void)core_.write([this] {
        handBack();
        core_.drop();
        return true;
    });
}

}  // namespace ovik

namespace ovik::Atk {

platform::HidDeviceRef iface(int pid) {
    const auto found = HidFind::devices({.vendorId = uint32_t(vid),
                                         .productId = uint32_t(pid),
                                         .primaryUsagePage = AtkTable::usagePage,
                                         .primaryUsage = AtkTable::usage});
    return found.empty() ? nullptr : found.front();
}

bool isPresent(int pid) {
    return iface(pid) != nullptr;
}

}  // namespace ovik::Atk
