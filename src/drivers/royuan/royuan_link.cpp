#include "drivers/royuan/royuan_link.h"

#include <algorithm>

#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/hid_helpers.h"

namespace ovik {

namespace {

platform::HidDeviceRef first(const RoyuanMono::Id& id, bool primary) {
    platform::HidMatch m;
    m.vendorId = uint32_t(id.vid);
    m.productId = uint32_t(id.pid);
    if (primary) {
        m.primaryUsagePage = id.page;
        m.primaryUsage = id.usage;
    } else {
        m.deviceUsagePage = id.page;
        m.deviceUsage = id.usage;
    }
    const auto list = HidFind::devices(m);
    return list.empty() ? nullptr : list.front();
}

}  // namespace

namespace RoyuanMono {

platform::HidDeviceRef iface() {
    for (const Id& id : ids()) {
        if (auto d = first(id, true)) return d;
        if (auto d = first(id, false)) return d;
    }
    return nullptr;
}

std::pair<int, int> found() {
    static const std::pair<int, int> f = [] {
        const auto d = iface();
        if (!d) return std::pair<int, int>{0x3151, 0x4010};
        return std::pair<int, int>{int(d->info().vendorId), int(d->info().productId)};
    }();
    return f;
}

}  // namespace RoyuanMono

RoyuanMonoLink::RoyuanMonoLink(Finder find, std::string tag, std::shared_ptr<LinkTime> time)
    : find_(std::move(find)),
      tag_(std::move(tag)),
      time_(std::move(time)),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口",
             // The keyboard sends nothing; a lost one fails the next write.
             .inputInPlace = true,
             .debt = &debt_},
            {.find = find_,
             .opened = [this](platform::HidHandle&) { return setUp(); },
             .handBack = [this](platform::HidHandle& dev) { writeBack(dev); },
             // Its own setting read and not yet written back, even when a
             // failed write closed the interface since.
             .owed = [this] { return orig_.has_value(); }}) {}

RoyuanMonoLink::~RoyuanMonoLink() = default;

void RoyuanMonoLink::log(const std::string& m) const {
    LightsLog::write("[" + tag_ + m);
}

platform::HidResult RoyuanMonoLink::write(const Bytes& body) {
    platform::HidHandle* dev = core_.dev();
    if (!dev) return platform::HidResult::notOpen;
    return dev->setReport(platform::HidReportType::feature, 0, RoyuanMono::packet(body));
}

bool RoyuanMonoLink::setUp() {
    // Opened again by the quit only to write the setting back.
    if (core_.quitting()) return true;
    prev_.reset();
    // A restore still owed goes first: the setting read next is then the
    // keyboard's own and not the direct colour we left it in.
    if (!payDebt()) return false;
    std::optional<Bytes> orig;
    if (write(RoyuanMono::readSetting) == platform::HidResult::ok) {
        time_->sleep(0.02);
        Bytes buf(64, 0);
        const auto r = core_.dev()->getReport(platform::HidReportType::feature, 0, buf);
        const size_t got = std::min(r.length, buf.size());
        if (r.result == platform::HidResult::ok &&
            (orig = RoyuanMono::setting(std::span<const uint8_t>(buf).first(got)))) {
            log("] 原灯效 模式 " + std::to_string((*orig)[1]) + " 速度 " +
                std::to_string((*orig)[2]) + " 亮度 " + std::to_string((*orig)[3]));
        } else {
            log("] 读不到原灯效(停止后可能要手动切回)");
        }
    }
    orig_ = orig;
    // Kept before the switch, so that a hand-back cut short anywhere from
    // here on is finished at the next start.
    if (orig_) {
        (void)OwedReports::keep(debt_,
                                {{.type = platform::HidReportType::feature,
                                  .id = 0,
                                  .bytes = RoyuanMono::packet(RoyuanMono::restore(*orig_))}});
    }
    const auto r = write(RoyuanMono::directMode);
    if (r == platform::HidResult::ok) {
        prev_.reset();
        core_.setTakenOver(true);
        log("] 灯光接口已连上,切到整板直控");
        return true;
    }
    core_.logSendFailedBecause(HidHelpers::HidFail::of(r).text());
    return false;
}

bool RoyuanMonoLink::send(const Frame& frame) {
    return core_.write([&] {
        if (!core_.ensureOpen()) return false;
        if (frame.size() < 3) return true;
        const Bytes c(frame.begin(), frame.begin() + 3);
        if (prev_ && *prev_ == c && time_->now() - lastSent_ < 0.5) return true;
        const auto r = write(RoyuanMono::colour(c[0], c[1], c[2]));
        if (r == platform::HidResult::ok) {
            prev_ = c;
            lastSent_ = time_->now();
            return true;
        }
        core_.logSendFailedBecause(HidHelpers::HidFail::of(r).text());
        core_.drop();
        return false;
    });
}

void RoyuanMonoLink::release() {
    (void)core_.write([this] {
        if (platform::HidHandle* dev = core_.dev()) writeBack(*dev, true);
        orig_.reset();
        core_.drop();
        return true;
    });
}

void RoyuanMonoLink::writeBack(platform::HidHandle& dev, bool note) {
    if (!orig_) return;
    const platform::HidResult r = dev.setReport(platform::HidReportType::feature, 0,
                                                RoyuanMono::packet(RoyuanMono::restore(*orig_)));
    if (r != platform::HidResult::ok) {
        // Kept on disk for the next start.
        log("] 写回原灯效失败:" + HidHelpers::HidFail::of(r).text() + ",下次启动再写回");
        return;
    }
    debt_.clear();
    if (note) log("] 已写回原灯效");
}

bool RoyuanMonoLink::payDebt() {
    if (!debt_.present()) return true;
    const ExchangeTurns::Turn turn = debt_.turn();
    // The launch is writing it back just now: a later open takes over.
    if (!turn || !core_.dev()) return false;
    return OwedReports::pay(*core_.dev(), debt_, RoyuanMono::owedList, *time_, 0,
                            [this](const std::string& line) { log("] " + line); });
}

}  // namespace ovik
