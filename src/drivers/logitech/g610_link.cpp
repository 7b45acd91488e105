#include "drivers/logitech/g610_link.h"

#include <algorithm>
#include <optional>
#include <string>

#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/link_time.h"
#include "drivers/logitech/g610_proto.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace {

constexpr const char* kOpenFail = "找不到 / 打不开灯光接口(先退出 G HUB)";

// The two collections as one: a key-group report goes to the 0x0604 one, an
// apply report to the 0x0602 one (the same handle when they share it), so a
// debt kept as one run of reports is paid across both, in order.
class CollectionPair final : public platform::HidHandle {
  public:
    CollectionPair(platform::HidHandle& big, platform::HidHandle* small)
        : HidHandle(big.device()), big_(big), small_(small ? *small : big) {}
    ~CollectionPair() override { close(); }

    HidResult setReport(HidReportType type, uint8_t reportId, std::span<const uint8_t> bytes,
                        double timeout) override {
        platform::HidHandle& to = reportId == G610Proto::groupReportId ? big_ : small_;
        return to.setReport(type, reportId, bytes, timeout);
    }
    platform::HidRead getReport(HidReportType, uint8_t, std::span<uint8_t>, double) override {
        return {.result = HidResult::error};
    }

  private:
    // The handles are their owners' to close.
    void closeDevice() override {}

    platform::HidHandle& big_;
    platform::HidHandle& small_;
};

}  // namespace

G610Link::G610Link(int pid, platform::Clock& clock)
    : pid_(pid),
      lastFull_(LinkTime::past),
      core_({.tag = "g610",
             .time = LinkTime::on(clock),
             .retryGap = G610Proto::openGap,
             .openFail = kOpenFail,
             // No input; a lost keyboard shows in its failed writes.
             .inputInPlace = true,
             .debt = &owed_},
            {.find =
                 [this]() -> platform::HidDeviceRef {
                     // Both collections must be there.
                     if (!G610::iface(pid_, G610Proto::usageSmall)) return nullptr;
                     return G610::iface(pid_, G610Proto::usageBig);
                 },
             .opened = [this](platform::HidHandle& big) { return setUp(big); },
             .gone =
                 [this] {
                     if (small_) small_->close();
                     small_.reset();
                 },
             .handBack = [this](platform::HidHandle&) { handBack(); },
             // Written to and not yet given full white, even when a failed
             // frame closed the interface since.
             .owed = [this] { return owes_; }}) {
    const size_t n = G610::main().size() + G610::media().size();
    levels_.reserve(n);
    prev_.reserve(n);
    keyEntries_.reserve(G610::main().size());
    mediaEntries_.reserve(G610::media().size());
}

G610Link::~G610Link() = default;

G610Link::State G610Link::state() const {
    if (core_.quitting()) return State::quit;
    return core_.connected() ? State::open : State::closed;
}

bool G610Link::setUp(platform::HidHandle&) {
    const auto bigDev = G610::iface(pid_, G610Proto::usageBig);
    const auto smallDev = G610::iface(pid_, G610Proto::usageSmall);
    // Both collections usually sit on one interface: one handle serves both.
    if (smallDev && smallDev != bigDev) {
        small_ = platform::hidOpen(smallDev);
        if (!small_) {
            if (!loggedSmall_) core_.log(kOpenFail);
            loggedSmall_ = true;
            return false;
        }
        // A frame's apply report is cut by the quit as its key groups are.
        core_.hold(*small_);
    } else if (!smallDev) {
        return false;
    }
    loggedSmall_ = false;
    // Opened again by the quit only to write full white.
    if (core_.quitting()) return true;
    // A hand-back the last run cut short goes out before anything else; the
    // full white is owed from here on.
    if (!paidOwed_) {
        if (!payOwed()) return false;
        paidOwed_ = true;
    }
    (void)OwedReports::keep(owed_, owedReports());
    owes_ = true;
    core_.setTakenOver(true);
    prev_.clear();
    core_.log("灯光接口已连上");
    return true;
}

bool G610Link::writeReport(std::span<const uint8_t> report) {
    if (!G610Codec::allowed(report)) {
        core_.log("白名单拦下一包,不发:" + HexDump::hex(report, 8));
        return false;
    }
    const bool isGroup = !report.empty() && report[0] == G610Proto::groupReportId;
    platform::HidHandle* const to = isGroup || !small_ ? core_.dev() : small_.get();
    if (!to) return false;
    const HidResult r = to->setReport(HidReportType::output, report[0], report);
    if (r != HidResult::ok) {
        core_.sendFailed(r);
        return false;
    }
    return true;
}

bool G610Link::group(uint8_t g, const Entries& entries) {
    if (!core_.dev()) return false;
    const size_t per = G610Proto::entriesPerReport;
    for (size_t at = 0; at < entries.size(); at += per) {
        const size_t n = std::min(per, entries.size() - at);
        const auto report = G610Codec::groupReport(g, std::span(entries).subspan(at, n));
        if (!writeReport(report)) return false;
    }
    return true;
}

bool G610Link::write(const Entries& keys, const Entries& media) {
    if (!group(G610Proto::groupKeys, keys)) return false;
    if (!media.empty() && !group(G610Proto::groupMedia, media)) return false;
    if (!core_.dev()) return false;
    // The keys are set; whether the apply lands shows on the next full refresh.
    (void)writeReport(G610Codec::applyReport());
    return true;
}

bool G610Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool G610Link::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;

    const KeySlots& keys = G610::main();
    const auto& media = G610::media();
    levels_.clear();
    const auto levelAt = [&frame](int64_t slot) -> uint8_t {
        const size_t at = size_t(slot) * 3;
        if (slot < 0 || at + 2 >= frame.size()) return 0;
        return G610::level(frame[at], frame[at + 1], frame[at + 2]);
    };
    for (const KeySlot& k : keys) levels_.push_back(levelAt(k.slot));
    for (const G610::MediaKey& m : media) levels_.push_back(levelAt(m.slot));

    const double now = core_.time().now();
    const bool full = prev_.size() != levels_.size() || now - lastFull_ > G610Proto::fullRefresh;
    keyEntries_.clear();
    mediaEntries_.clear();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (full || levels_[i] != prev_[i])
            keyEntries_.push_back({uint8_t(keys[i].code), levels_[i]});
    }
    for (size_t i = 0; i < media.size(); ++i) {
        const size_t at = keys.size() + i;
        if (full || levels_[at] != prev_[at]) mediaEntries_.push_back({media[i].code, levels_[at]});
    }
    if (!keyEntries_.empty() || !mediaEntries_.empty()) {
        // A failed write keeps `prev_`, so the same keys go out again.
        if (!write(keyEntries_, mediaEntries_)) return false;
    }
    if (full) lastFull_ = now;
    prev_.assign(levels_.begin(), levels_.end());
    return true;
}

void G610Link::handBack() {
    if (core_.dev()) {
        // The same reports as kept owed, apply last; written whole, nothing
        // is owed any more.
        bool whole = true;
        for (const OwedReport& r : owedReports()) {
            if (!core_.dev() || !writeReport(r.bytes)) {
                whole = false;
                break;
            }
        }
        if (whole) {
            owed_.clear();
            owes_ = false;
            core_.log("停止:全部键写回最亮白光");
        } else {
            core_.log("停止:全部键写回最亮白光没写完,下次启动时再写回");
        }
    }
    prev_.clear();
    core_.drop();
}

const std::vector<OwedReport>& G610Link::owedReports() {
    static const std::vector<OwedReport> reports = [] {
        Entries keys, media;
        for (const KeySlot& k : G610::main())
            keys.push_back({uint8_t(k.code), G610Proto::releaseLevel});
        for (const G610::MediaKey& m : G610::media())
            media.push_back({m.code, G610Proto::releaseLevel});
        std::vector<OwedReport> out;
        const auto add = [&out](std::span<const uint8_t> r) {
            out.push_back({.type = HidReportType::output, .id = r[0], .bytes = {r.begin(), r.end()}});
        };
        const size_t per = G610Proto::entriesPerReport;
        for (const auto& [g, entries] : {std::pair{G610Proto::groupKeys, &keys},
                                         std::pair{G610Proto::groupMedia, &media}}) {
            for (size_t at = 0; at < entries->size(); at += per) {
                const size_t n = std::min(per, entries->size() - at);
                add(G610Codec::groupReport(g, std::span(*entries).subspan(at, n)));
            }
        }
        add(G610Codec::applyReport());
        return out;
    }();
    return reports;
}

bool G610Link::owedAllowed(const OwedReport& r) {
    const auto& all = owedReports();
    return std::find(all.begin(), all.end(), r) != all.end();
}

bool G610Link::payOwed() {
    if (!owed_.present()) return true;
    const ExchangeTurns::Turn turn = owed_.turn();
    // The launch is writing it back just now: a later open takes over.
    if (!turn || !core_.dev()) return false;
    CollectionPair both(*core_.dev(), small_.get());
    return OwedReports::pay(both, owed_, owedAllowed, core_.time(), 0,
                            [this](const std::string& l) { core_.log(l); });
}

void G610Link::finishOwedAtLaunch() {
    // Each keyboard owing pays its own debt, on either product id.
    for (const std::string& owner : OwedHandBack::owing(kOwedKey)) finishOwedOf(owner);
}

void G610Link::finishOwedOf(const std::string& owner) {
    const OwedHandBack owed(kOwedKey);
    if (!owner.empty()) owed.bindTo(owner);
    const ExchangeTurns::Turn turn = owed.launchTurn();
    // A take-over has, or had, the turn: the debt is its own.
    if (!turn || !owed.stored()) return;
    const auto log = [](const std::string& line) { LightsLog::write("[g610] " + line); };
    // Only the owing keyboard's collections are looked at: another G610 is
    // never written this one's debt.
    std::optional<HidFind::OnlyWhere> only;
    if (!owner.empty()) {
        only.emplace([owner](const platform::HidDeviceInfo& info) {
            return OwedHandBack::deviceName(info) == owner;
        });
    }
    // A keyboard another user of its interface is asking just then is not
    // found at once: it is looked for a few times before the take-over is
    // left to pay.
    constexpr int kLooks = 4;
    constexpr double kLookGap = 0.5;
    for (int look = 0; look < kLooks; ++look) {
        if (look > 0) LinkTime::system()->sleep(kLookGap);
        for (const int pid : {G610Proto::pidWired, G610Proto::pidOther}) {
            const auto bigDev = G610::iface(pid, G610Proto::usageBig);
            const auto smallDev = G610::iface(pid, G610Proto::usageSmall);
            if (!bigDev || !smallDev) continue;
            const platform::HidHandleRef big = platform::hidOpen(bigDev);
            const platform::HidHandleRef small =
                smallDev == bigDev || !big ? nullptr : platform::hidOpen(smallDev);
            if (big && (small || smallDev == bigDev)) {
                // The board key's debt that named no keyboard is this one's.
                if (owner.empty()) owed.bind(big->info());
                CollectionPair both(*big, small.get());
                (void)OwedReports::pay(both, owed, owedAllowed, *LinkTime::system(), 0, log);
            }
            if (small) small->close();
            if (big) big->close();
            if (big && (small || smallDev == bigDev)) return;
        }
    }
    log("上次退出没交还完,键盘不在,等连上后再写回它自己的灯光");
}

void G610Link::release() {
    (void)core_.write([this] {
        handBack();
        return true;
    });
}

namespace G610 {

platform::HidDeviceRef iface(int pid, uint32_t usage) {
    const auto found = HidFind::devices({.vendorId = uint32_t(vid),
                                         .productId = uint32_t(pid),
                                         .deviceUsagePage = G610Proto::usagePage,
                                         .deviceUsage = usage});
    return found.empty() ? nullptr : found.front();
}

bool isPresent(int pid) {
    return iface(pid, G610Proto::usageBig) != nullptr;
}

}  // namespace G610

}  // namespace ovik
