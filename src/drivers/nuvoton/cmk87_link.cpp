/*
 * Streams colour frames to a Nuvoton keyboard and gives it its own effect back afterwards. send()
 * runs sendFrame() inside core_.write(); that opens the device, settles a hand-back left from an
 * earlier run, switches to real-time mode and sends the blocks that changed. Every packet of a
 * frame goes through write(), which checks the whitelist and waits briefly for an input report.
 * state_ says whether the keyboard is in real-time mode, prev_ what it was last sent, and owed_
 * keeps the hand-back on record until a switch back succeeds.
 */
#include "drivers/nuvoton/cmk87_link.h"

#include <algorithm>
#include <array>

#include "drivers/common/hex_dump.h"
#include "drivers/nuvoton/cmk87_catalog.h"
#include "drivers/nuvoton/nuvoton_catalog.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

CMK87Link::CMK87Link(Options options, std::shared_ptr<LinkTime> time)
    : o_(std::move(options)),
      time_(std::move(time)),
      owed_(o_.tag + ".pendingBack"),
      core_({.tag = o_.tag,
             .time = time_,
             .retryGap = kOpenGap,
             .openFail = "找不到 / 打不开灯光接口",
             // The family hands back every keyboard at once (hookQuit).
             .quitHook = false,
             .fence = CMK87::fence(),
             .debt = &owed_},
            {.find = [this] { return find(); },
             .opened =
                 [this](platform::HidHandle&) {
                     setState(State::open);
                     prev_.clear();
                     log("灯光接口已连上");
                     return true;
                 },
             .input =
                 [this](std::span<const uint8_t>) {
                     // Any input report counts as an acknowledgement; its content is not looked
                     // at. write() watches this counter from inside runLoop().
                     ++acks_;
                     time_->wake();
                 },
             .gone =
                 [this] {
                     // Once closed, the next sendFrame() treats the link as inactive, so it
                     // settles the debt and switches real-time mode on again before sending
                     // colours.
                     state_ = State::closed;
                     prev_.clear();
                 }}) {
    out_.reserve(NuvotonProto::ledBytes);
    prev_.reserve(NuvotonProto::ledBytes);
    // Only a link that accepts any product registers its ids; the others are covered by the fixed
    // ids in restoreOnboard().
    CMK87::hookQuit(o_.anyProduct ? std::optional(std::pair{o_.vid, o_.pid}) : std::nullopt);
}

CMK87Link::~CMK87Link() {
    // Not once the quit has begun: its hand-back is the last word.
    (void)core_.write([this] {
        // Sent directly rather than through write(), so destruction does not wait for an
        // acknowledgement. If the report fails, the debt stays recorded.
        if (core_.dev() && state_ == State::realTime) {
            const uint8_t off = NuvotonProto::realTimeOff;
            if (const auto r =
                    NuvotonProto::build(NuvotonProto::realTime, 0, 0, std::span(&off, 1)))
                if (core_.dev()->setReport(HidReportType::output, NuvotonProto::reportId, *r) ==
                    HidResult::ok)
                    owed_.clear();
        }
        return true;
    });
}

OwedReport CMK87Link::owedReport() {
    const uint8_t off = NuvotonProto::realTimeOff;
    const auto r = NuvotonProto::build(NuvotonProto::realTime, 0, 0, std::span(&off, 1));
    return {.type = HidReportType::output,
            .id = NuvotonProto::reportId,
            .bytes = r ? std::vector<uint8_t>(r->begin(), r->end()) : std::vector<uint8_t>{}};
}

bool CMK87Link::owedAllowed(const OwedReport& r) {
    // A kept report is replayed only if it is exactly the switch back. The empty check matters
    // because owedReport() is itself empty when build() fails, and two empty reports would compare
    // equal.
    return !r.bytes.empty() && r == owedReport() && NuvotonProto::allowed(r.bytes);
}

bool CMK87Link::payOwed() {
    return lastRun_.pay(core_.dev(), owed_, &CMK87Link::owedAllowed, *time_, 0,
                        [this](const std::string& line) { log(line); });
}

platform::HidDeviceRef CMK87Link::find() const {
    return o_.iface        ? o_.iface()
           : o_.anyProduct ? Nuvoton::iface(o_.vid, o_.pid)
                           : CMK87::vendorIface(o_.vid, o_.pid);
}

void CMK87Link::setState(State s) {
    state_ = s;
    // An open link counts as connected but not as taken over; only real-time mode counts as both.
    core_.setTakenOver(s == State::realTime);
    core_.setConnected(s != State::closed);
}

bool CMK87Link::write(uint8_t command, uint8_t bank, uint8_t index, std::span<const uint8_t> data) {
    if (!core_.dev()) return false;
    // Once the quit began the rest of a frame is left out: the family's
    // hand-back follows the packet on its way, not a whole slow frame.
    if (core_.quitting()) return false;
    const auto report = NuvotonProto::build(command, bank, index, data);
    if (!report || !NuvotonProto::allowed(*report)) {
        std::array<uint8_t, 6> head{NuvotonProto::reportId,
                                    command,
                                    bank,
                                    0,
                                    index,
                                    uint8_t(std::min<size_t>(data.size(), 255))};
        log("白名单拦下一包,不发:" + HexDump::hex(head, head.size()));
        return false;
    }
    // Read before sending, so an acknowledgement that arrives during setReport() is not missed and
    // waited for in vain.
    const int before = acks_;
    const HidResult r =
        core_.dev()->setReport(HidReportType::output, NuvotonProto::reportId, *report);
    if (r != HidResult::ok) {
        core_.sendFailed(r);
        return false;
    }
    const double deadline = time_->now() + kAckWait;
    // The wait only paces the packets: running out of time still returns true, so success means
    // the report was accepted for sending, not that the keyboard answered. A lost device or a
    // beginning quit ends the wait early.
    while (acks_ == before && core_.dev() && time_->now() < deadline && !core_.quitting())
        time_->runLoop(kAckSlice);
    return true;
}

bool CMK87Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool CMK87Link::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;

    const bool wasActive = state_ == State::realTime;
    // Real-time mode is also switched on again while active once kKeepAlive has passed; the debt
    // steps below belong to the first switch only. If payOwed() fails, the frame stops there,
    // before the old record is replaced and the mode is switched.
    if (!wasActive || time_->now() - lastAlive_ > kKeepAlive) {
        if (!wasActive) {
            prev_.clear();
            // The last run left the keyboard in real-time mode: its own
            // effect goes back first. Kept before the switch, so that a
            // hand-back cut short from here on is finished at the next start.
            if (!payOwed()) return false;
            (void)OwedReports::keep(owed_, {owedReport()});
            CMK87::noteOwed(core_.dev()->device()->info().registryId, o_.tag);
        }
        const uint8_t on = NuvotonProto::realTimeOn;
        if (!write(NuvotonProto::realTime, 0, 0, std::span(&on, 1))) return false;
        if (!wasActive) log("进入实时灯效模式");
        setState(State::realTime);
        lastAlive_ = time_->now();
    }

    NuvotonProto::fillLeds(frame, o_.extra, out_);
    // An unchanged frame counts as sent until kSameGap has passed. After that the loop below may
    // skip every block, but the two black blocks still go out and renew lastSent_.
    if (out_ == prev_ && time_->now() - lastSent_ < kSameGap) return true;

    // A cleared prev_ has the wrong size and so forces a full frame. This also protects the
    // comparison in the loop, which indexes prev_ and is reached only when its size is right.
    bool full = prev_.size() != NuvotonProto::ledBytes;
    if (full || time_->now() - lastFull_ > kFullEvery) {
        full = true;
        lastFull_ = time_->now();
    }
    for (size_t j = 0; j < NuvotonProto::blocks; ++j) {
        const size_t from = NuvotonProto::blockBytes * j;
        // The last block may be shorter than blockBytes; the minimum keeps the span inside out_.
        const size_t n = std::min(NuvotonProto::blockBytes, NuvotonProto::ledBytes - from);
        const auto block = std::span<const uint8_t>(out_).subspan(from, n);
        if (!full && std::equal(block.begin(), block.end(), prev_.begin() + std::ptrdiff_t(from)))
            continue;
        if (!write(NuvotonProto::colourBlock, 0, uint8_t(j), block)) return false;
    }
    prev_ = out_;
    static constexpr std::array<uint8_t, NuvotonProto::blackFirstBytes> black{};
    if (!write(NuvotonProto::colourBlock, NuvotonProto::blackBank, 0,
               std::span(black).first(NuvotonProto::blackFirstBytes)) ||
        !write(NuvotonProto::colourBlock, NuvotonProto::blackBank, 1,
               std::span(black).first(NuvotonProto::blackSecondBytes))) {
        return false;
    }
    lastSent_ = time_->now();
    return true;
}

void CMK87Link::release() {
    (void)core_.write([this] {
        handBackNow();
        return true;
    });
}

void CMK87Link::handBackNow() {
    // Outside real-time mode there is nothing to give back, so a repeated release() sends nothing.
    // The caller must already be inside core_.write().
    if (state_ != State::realTime || !core_.dev()) return;
    const uint8_t off = NuvotonProto::realTimeOff;
    const bool given = write(NuvotonProto::realTime, 0, 0, std::span(&off, 1));
    // The device is checked again because it may have gone during write(); setting the state to
    // open then would report a lost keyboard as connected.
    if (core_.dev()) setState(State::open);
    // The debt is cleared only after a successful send. write() also refuses once the quit has
    // begun, and the record then remains for the family's hand-back or for payOwed() at the next
    // start.
    if (given) {
        owed_.clear();
        log("已切回键盘自带灯效");
    } else {
        log("切回键盘自带灯效没写出去,下次启动再切回");
    }
}

}  // namespace ovik
