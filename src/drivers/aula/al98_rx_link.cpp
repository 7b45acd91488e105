#include "drivers/aula/al98_rx_link.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "boards/hid_find.h"
#include "drivers/aula/aula_catalog.h"
#include "drivers/aula/aula_wired_link.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/report_inbox.h"
#include "drivers/common/scan_diag.h"
#include "drivers/common/text_format.h"
#include "drivers/common/text_trim.h"
#include "platform/threads/run_loop.h"

namespace ovik {

// The receiver's statistics windows are the link core's.
static_assert(AL98Rx::statEvery == FrameWindows::kWindow &&
              AL98Rx::statLinesMax == FrameRateLines::kLines);

AL98RxLink::AL98RxLink(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      stream_({AL98Rx::framePeriod, AL98Rx::packetGap, AL98Rx::keepAlive}, *time_),
      stats_(time_->now()),
      port_({.tag = "al98pro-24g",
             .time = time_,
             .retryGap = AL98Rx::openGap,
             .missing = "找不到 / 打不开接收器灯光接口(0C45:FEFC 0xFF80 / 1,产品名要带 AL98)",
             .allowed = &AL98Rx::allowed,
             .failNote = ",停发 3 秒再重连"},
            {.find = [] { return AL98Rx::iface(); },
             // A battery scan talking to the receiver has it; try again in a
             // second.
             .mayOpen =
                 [this] {
                     claimed_ = AL98Rx::linkOpening();
                     return claimed_;
                 },
             .opened = [this](platform::HidHandle& dev) { return opened(dev); },
             .reply =
                 [this](std::span<const uint8_t> r) {
                     if (auto level = AL98Rx::pct(r)) AL98Rx::note(*level, time_->now());
                 },
             .gone = [this] { closed(); }}) {}

AL98RxLink::~AL98RxLink() {
    // A link that goes away while streaming must not leave the battery scan
    // believing the receiver is still taken. The quit never touches the
    // claim, and the port closes the receiver after this.
    unclaim();
}

bool AL98RxLink::write(std::span<const uint8_t> packet) {
    return port_.write(packet);
}

void AL98RxLink::unclaim() {
    if (!claimed_) return;
    claimed_ = false;
    AL98Rx::linkClosed();
}

bool AL98RxLink::opened(platform::HidHandle& dev) {
    stream_.restart();        // the next frame goes out whole, at once ...
    batAt_ = LinkTime::past;  // ... followed by a battery query
    state_ = State::streaming;
    stats_.reset(time_->now());

    if (!logged_) {
        logged_ = true;
        const std::string name = dev.info().text("Product").value_or("?");
        port_.log(
            format("打开接收器灯光接口 %04X:%04X 「%s」,AA 35 RGB565 × 8 包,按 keyList "
                   "顺序,50ms 一帧,不等回包",
                   AL98Rx::vid, AL98Rx::pid, name.c_str()));
        const int before = port_.replies();
        const double deadline = time_->now() + AL98Rx::infoWait;
        if (write(AL98Rx::info)) {
            if (!port_.awaitReply(before, deadline, AL98Rx::replySlice)) {
                port_.log("设备信息没有回包");
            } else {
                port_.log("设备信息回包(" + std::to_string(port_.reply().size()) +
                          " 字节):" + HexDump::hex(port_.reply(), 32));
            }
        }
    }
    return true;
}

bool AL98RxLink::send(const Frame& frame) {
    return port_.run([&] { return sendFrame(frame); });
}

bool AL98RxLink::sendFrame(const Frame& frame) {
    if (!port_.core().ensureOpen()) {
        // Claimed for an open that failed: the scan may have the receiver again.
        unclaim();
        return false;
    }

    stream_.paceFrame();
    const AA35::Packets packets = AL98Rx::frame(frame);
    if (stream_.unchanged(packets)) return true;
    if (!stream_.write(packets, port_)) return fail();

    if (time_->now() - batAt_ >= AL98Rx::batteryEvery) {
        batAt_ = time_->now();
        time_->pace(AL98Rx::packetGap);
        // The answer comes later, through the input callback.
        if (!write(AL98Rx::battery)) return fail();
    }

    if (const auto line = stats_.count(time_->now())) {
        port_.log(line->head());
    }
    return true;
}

bool AL98RxLink::fail() {
    port_.close();
    port_.block(AL98Rx::failBlock);
    return false;
}

void AL98RxLink::release() {
    (void)port_.run([this] {
        port_.close();
        return true;
    });
    // Also without a device and after the quit.
    claimed_ = false;
    AL98Rx::linkClosed();
}

void AL98RxLink::closed() {
    state_ = State::closed;
    stream_.restart();
    // At quit the scan's claim stays: the quit waits on no lock a scan holds
    // across its exchange, and nothing reads the receiver after it.
    if (!port_.quitting()) unclaim();
}

}  // namespace ovik

namespace ovik::AL98Rx {

namespace {

// The shared receiver state. A scan marks its exchange with the receiver
// under `batLock` and talks to it outside: a link that lets the receiver go
// (the quit's hand-back among them) never waits on a scan's device I/O.
struct Shared {
    std::mutex scanLock;  // serialises the scans; taken by nothing else
    std::mutex batLock;  // guards linkOpen, scanning, lastPct, lastAt; never held across device I/O
    bool linkOpen = false;
    bool scanning = false;  // a scan talks to the receiver: the link does not open
    std::optional<int> lastPct;
    double lastAt = -1e18;  // the distant past
    ScanDiag diag;
};

Shared& shared() {
    static Shared s;
    return s;
}

Reading reading(int pct, double updated) {
    return Reading{.name = "AL98 PRO",
                   .percent = pct,
                   .detail = std::nullopt,
                   .isMouse = false,
                   .estimated = false,
                   .updated = updated,
                   .stale = false,
                   .source = Reading::Source::aula};
}

}  // namespace

platform::HidDeviceRef iface() {
    const platform::HidMatch m{
        .vendorId = vid, .productId = pid, .primaryUsagePage = usagePage, .primaryUsage = usage};
    for (const auto& d : HidFind::devices(m)) {
        const auto& info = d->info();
        const auto out = info.number("MaxOutputReportSize");
        if (upper(info.text("Product").value_or("")).find(productPart) == std::string::npos) {
            continue;
        }
        if (out && *out >= int64_t(len)) return d;
    }
    return nullptr;
}

bool isPresent() {
    return iface() != nullptr && !AL98Pro::isPresent();
}

void note(int pct, double at) {
    Shared& s = shared();
    std::lock_guard lock(s.batLock);
    s.lastPct = pct;
    s.lastAt = at;
}

Level lastLevel() {
    Shared& s = shared();
    std::lock_guard lock(s.batLock);
    return Level{s.lastPct, s.lastAt};
}

bool linkOpening() {
    Shared& s = shared();
    std::unique_lock lock(s.batLock, std::try_to_lock);
    if (!lock.owns_lock() || s.scanning) return false;
    s.linkOpen = true;
    return true;
}

void linkClosed() {
    Shared& s = shared();
    std::lock_guard lock(s.batLock);
    s.linkOpen = false;
}

std::vector<Reading> scan(LinkTime& time) {
    Shared& s = shared();
    if (!isPresent()) {
        setDiag("没有 AL98 PRO 2.4G 接收器(或插着有线)");
        return {};
    }
    const std::lock_guard one(s.scanLock);
    bool streaming = false;
    std::optional<int> linkPct;
    double linkAt = 0;
    {
        std::lock_guard lock(s.batLock);
        streaming = s.linkOpen;
        linkPct = s.lastPct;
        linkAt = s.lastAt;
        if (!streaming) s.scanning = true;
    }
    if (streaming) {
        if (!linkPct || time.now() - linkAt >= linkLevelFresh) {
            setDiag("灯效推流中,还没有链路顺带读到的电量");
            return {};
        }
        setDiag("灯效推流中,用链路读到的电量" + std::to_string(*linkPct) + "%");
        return {reading(*linkPct, linkAt)};
    }
    // Marked as scanning: the lighting link cannot open meanwhile.
    const struct Scanned {
        Shared& s;
        ~Scanned() {
            std::lock_guard lock(s.batLock);
            s.scanning = false;
        }
    } scanned{s};
    const platform::HidDeviceRef dev = iface();
    std::unique_ptr<ReportInbox> inbox = dev ? ReportInbox::open(dev, time) : nullptr;
    if (!inbox) {
        setDiag("打开接口失败");
        return {};
    }

    std::vector<std::string> lines;
    std::vector<Reading> result;
    for (int n = 1; n <= scanTries; ++n) {
        inbox->clear();
        if (!allowed(battery) || inbox->handle().setReport(platform::HidReportType::output, 0,
                                                           battery) != platform::HidResult::ok) {
            lines.push_back("发送失败");
            break;
        }
        const double deadline = time.now() + scanReplyWait;
        std::optional<int> level;
        for (;;) {
            for (const auto& r : inbox->wait(scanSlice)) {
                if ((level = pct(r))) break;
            }
            if (level || time.now() >= deadline) break;
        }
        if (level) {
            lines.push_back("电量" + std::to_string(*level) + "%");
            const double at = time.now();
            note(*level, at);
            result.push_back(reading(*level, at));
            break;
        }
        lines.push_back("第" + std::to_string(n) + "次无应答");
    }

    inbox.reset();
    shared().diag.set(lines);
    return result;
}

std::string diag() { return shared().diag.text(); }

void setDiag(std::string text) { shared().diag.set(std::move(text)); }

ReceiverQuery receiverQuery() {
    return {
        .sleeper =
            [](const KeyActivity&) {
                const Board& b = *catalog::al98pro24g();
                return IdleSubject{b.id, b.idle};
            },
        .prepare = {},
        .scan = [] { return scan(); },
        .setDiag = [](std::string t) { setDiag(std::move(t)); },
    };
}

}  // namespace ovik::AL98Rx
