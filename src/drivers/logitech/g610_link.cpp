#include "drivers/logitech/g610_link.h"

#include <cstdio>

#include "drivers/common/io_fail.h"
#include "boards/lights_log.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/common/link_time.h"
#include "drivers/common/hex_dump.h"
#include "drivers/logitech/g610.h"
#include "platform/ovik_run.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace {

void log(const std::string& text) {
    LightsLog::write("[g610] " + text);
}

}  // namespace

G610Link::G610Link(int pid, platform::Clock& clock)
    : pid_(pid), clock_(clock), lastTry_(LinkTime::past), lastFull_(LinkTime::past) {
    const size_t n = G610::main().size() + G610::media().size();
    levels_.reserve(n);
    prev_.reserve(n);
    keyEntries_.reserve(G610::main().size());
    mediaEntries_.reserve(G610::media().size());
    // Developer snapshots never touch a keyboard, not even at quit.
    if (!platform::OvikRun::snapshot()) {
        // The quit hands back once the frame or release on its way let its
        // pass go.
        quitHook_ = QuitHandBack::enrol("g610", fence_, [this] { quit(); });
    }
}

G610Link::~G610Link() {
    quitHook_.reset();
    drop();
}

G610Link::State G610Link::state() const {
    return state_.load(std::memory_order_acquire);
}

void G610Link::setState(State s) {
    state_.store(s, std::memory_order_release);
    connected_.store(s == State::open, std::memory_order_release);
}

bool G610Link::ensureOpen() {
    if (big_) return true;
    const double now = clock_.now();
    if (!(now - lastTry_ > G610Proto::openGap)) return false;
    lastTry_ = now;
    const auto bigDev = G610::iface(pid_, G610Proto::usageBig);
    const auto smallDev = G610::iface(pid_, G610Proto::usageSmall);
    platform::HidHandleRef b, s;
    if (bigDev && smallDev) {
        b = platform::hidOpen(bigDev);
        // Both collections usually sit on one interface: one handle serves both.
        if (b) s = smallDev == bigDev ? b : platform::hidOpen(smallDev);
    }
    if (!b || !s) {
        if (b) b->close();
        if (connected() || !loggedFail_) {
            log("找不到 / 打不开灯光接口(先退出 G HUB)");
            loggedFail_ = true;
        }
        connected_.store(false, std::memory_order_release);
        return false;
    }
    big_ = std::move(b);
    small_ = std::move(s);
    setState(State::open);
    loggedFail_ = false;
    prev_.clear();
    log("灯光接口已连上");
    return true;
}

void G610Link::drop() {
    if (big_) big_->close();
    if (small_ && small_ != big_) small_->close();
    big_.reset();
    small_.reset();
    if (state_ == State::open) setState(State::closed);
    connected_.store(false, std::memory_order_release);
}

bool G610Link::writeReport(std::span<const uint8_t> report) {
    if (!G610Codec::allowed(report)) {
        log("白名单拦下一包,不发:" + HexDump::hex(report, 8));
        return false;
    }
    const bool isGroup = !report.empty() && report[0] == G610Proto::groupReportId;
    const platform::HidHandleRef& to = isGroup ? big_ : small_;
    if (!to) return false;
    const HidResult r = to->setReport(HidReportType::output, report[0], report);
    if (r != HidResult::ok) {
        char text[64];
        std::snprintf(text, sizeof text, "发送失败 %s,断开重连",
                      ioFailText(r).c_str());
        log(text);
        drop();
        return false;
    }
    return true;
}

bool G610Link::group(uint8_t g, const Entries& entries) {
    if (!big_) return false;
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
    if (!small_) return false;
    // The keys are set; whether the apply lands shows on the next full refresh.
    (void)writeReport(G610Codec::applyReport());
    return true;
}

bool G610Link::send(const Frame& frame) {
    return fence_->pass([&] { return sendFrame(frame); });
}

bool G610Link::sendFrame(const Frame& frame) {
    if (state() == State::quit) return false;
    if (!ensureOpen()) return false;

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

    const double now = clock_.now();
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

void G610Link::releaseLocked() {
    if (big_) {
        Entries keys, media;
        for (const KeySlot& k : G610::main())
            keys.push_back({uint8_t(k.code), G610Proto::releaseLevel});
        for (const G610::MediaKey& m : G610::media())
            media.push_back({m.code, G610Proto::releaseLevel});
        (void)write(keys, media);
        log("停止:全部键写回最亮白光");
    }
    prev_.clear();
    drop();
}

void G610Link::release() {
    (void)fence_->pass([this] {
        releaseLocked();
        return true;
    });
}

void G610Link::quit() {
    // No frame or release starts after this; the quit runs it once the last
    // one let its pass go (a direct call closes the fence here).
    fence_->close();
    if (state() == State::quit) return;
    releaseLocked();
    setState(State::quit);
}

}  // namespace ovik
