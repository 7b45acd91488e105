#include "drivers/logitech/g813_link.h"

#include <cstdio>

#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/text_format.h"
#include "drivers/logitech/g813_proto.h"
#include "platform/threads/run_loop.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace {

void log(const std::string& text) {
    LightsLog::write("[g813] " + text);
}

}  // namespace

// --- Session -----------------------------------------------------------------

G813Session::G813Session(LinkTime& time)
    // The caller's time, not owned: it outlives the session.
    : G813Session(std::shared_ptr<LinkTime>(std::shared_ptr<LinkTime>{}, &time), nullptr) {}

G813Session::G813Session(std::shared_ptr<LinkTime> time, std::function<void()> quit)
    : timeRef_(std::move(time)),
      time_(*timeRef_),
      planner_(G813::zones()),
      core_({.tag = "g813",
             .time = timeRef_,
             .retryGap = G813Proto::openGap,
             .openFail = "找不到 / 打不开键盘",
             .quitHook = quit != nullptr,
             .debt = &owed_},
            {.find = [] { return findInterface(); },
             .opened = [this](platform::HidHandle&) { return setUp(); },
             .input = [this](std::span<const uint8_t> r) { onInput(r); },
             .gone =
                 [this] {
                     host_ = false;
                     loop_.reset();
                 },
             // The link's sender hands the keyboard back after its own last
             // frame.
             .quit = quit}) {
    reply_.reserve(HidppLong::inputBuffer);
}

G813Session::~G813Session() = default;

platform::HidDeviceRef G813Session::findInterface() {
    for (const auto& d : HidFind::devices(
             {.vendorId = uint32_t(G813Proto::vid), .productId = uint32_t(G813Proto::pid)})) {
        const auto& info = d->info();
        if (info.has(platform::HidProperty::maxOutputReportSize) &&
            info.maxOutputReportSize >= G813Proto::minOutputReport)
            return d;
    }
    return nullptr;
}

bool G813Session::write(std::span<const uint8_t> report, double* took) {
    if (!core_.dev()) return false;
    if (!G813Codec::allowed(report, pk_, ob_)) {
        log("白名单拦下一包,不发:" + HexDump::hex(report, 8));
        return false;
    }
    const double t0 = time_.now();
    const HidResult r = core_.dev()->setReport(HidReportType::output, HidppLong::reportId, report);
    if (took) *took = time_.now() - t0;
    if (r != HidResult::ok) {
        core_.sendFailed(r);
        return false;
    }
    return true;
}

void G813Session::onInput(std::span<const uint8_t> report) {
    if (!HidppCodec::isReply(report)) return;
    reply_.assign(report.begin(), report.end());
    if (report[2] == HidppLong::errorIndex) {
        ++errs_;
    } else if (report[2] == pk_) {
        ++acked_;
    }
    time_.wake();
}

bool G813Session::setUp() {
    loop_ = platform::RunLoop::current();
    pk_ = 0;
    ob_ = 0;
    // Looked up one after the other: each answer must name the root feature.
    const uint8_t pk = feature(HidppFeature::perKeyLighting);
    const uint8_t ob = feature(HidppFeature::onboardMode);
    if (pk != 0 && ob != 0) {
        pk_ = pk;
        ob_ = ob;
        core_.setConnected(true);
        host_ = false;
        prev_.clear();
        log("发送通道已连上");
        return true;
    }
    log("读不到逐键灯光功能(0x8081=" + std::to_string(pk) + " 0x8100=" + std::to_string(ob) + ")");
    return false;
}

void G813Session::drop() {
    core_.drop();
}

std::optional<std::vector<uint8_t>> G813Session::req(uint8_t index, uint8_t function,
                                                     std::span<const uint8_t> params) {
    if (!core_.dev()) return std::nullopt;
    reply_.clear();
    if (!write(G813Codec::packet(index, function, params))) return std::nullopt;
    const double deadline = time_.now() + G813Proto::replyWait;
    while (time_.now() < deadline) {
        time_.runLoop(G813Proto::replySlice);
        if (reply_.size() > 3 && (reply_[2] == index || reply_[2] == HidppLong::errorIndex))
            return reply_;
        if (!core_.dev()) return std::nullopt;  // unplugged while waiting
    }
    return std::nullopt;
}

uint8_t G813Session::feature(uint16_t id) {
    const uint8_t p[2] = {uint8_t(id >> 8), uint8_t(id & 0xFF)};
    const auto reply = req(HidppFeature::rootIndex, HidppFeature::rootGetFeature, p);
    return reply ? G813Codec::featureIndexOf(*reply) : 0;
}

bool G813Session::fire(const G813Codec::Report& report) {
    // Once the quit began the rest of the frame is left out: the sender's
    // hand-back follows the report on its way, not a whole slow frame.
    if (!core_.dev() || core_.quitting()) return false;
    const double t0 = time_.now();
    const double deadline = t0 + G813Proto::windowWait;
    while (inFlight() >= G813Proto::window && time_.now() < deadline) {
        time_.runLoop(G813Proto::windowSlice);
        if (!core_.dev() || core_.quitting()) return false;
    }
    stWait_ += time_.now() - t0;
    if (inFlight() >= G813Proto::window) {
        // A lost answer may hold the stream up this long, never longer.
        acked_ = sent_ - errs_;
        ++stTimeout_;
    }
    double took = 0;
    const bool ok = write(report, &took);
    stSet_ += took;
    if (!ok) return false;
    ++sent_;
    time_.runLoop(0);  // count the answers already queued
    return true;
}

void G813Session::push(std::span<const uint8_t> frame) {
    (void)core_.write([&] {
        pushFrame(frame);
        return true;
    });
}

void G813Session::pushFrame(std::span<const uint8_t> frame) {
    const double t0 = time_.now();
    const auto finish = [&](bool ok) {
        lastOk_.store(ok, std::memory_order_release);
        stSend_ += time_.now() - t0;
    };
    // A frame that starts after the quit began takes nothing over.
    if (core_.quitting() || !core_.ensureOpen()) return finish(false);
    if (const auto here = platform::RunLoop::current(); loop_ != here) {
        // A new sender took over the open interface: its replies come here
        // now.
        loop_ = here;
        core_.dev()->schedule(loop_);
    }
    if (!host_) {
        // The last run left the keyboard under host control: it goes back
        // first. The next frame tries again while the launch has it.
        if (!payOwed()) return finish(false);
        // Kept before the switch, so that a hand-back cut short anywhere from
        // here on is finished at the next start.
        (void)OwedReports::keep(owed_, {owedReport(ob_)});
        const uint8_t mode[1] = {HidppFeature::modeHost};
        const auto reply = req(ob_, HidppFeature::setMode, mode);
        if (!reply) {
            log("切电脑控制没应答");
            drop();
            return finish(false);
        }
        if (HidppCodec::isError(*reply)) {
            // A refusal is no host control: frames would go nowhere.
            log("切电脑控制被键盘拒绝");
            drop();
            return finish(false);
        }
        host_ = true;
        core_.setTakenOver(true);
        prev_.clear();
        sent_ = acked_ = errs_ = 0;
    }
    time_.runLoop(0);
    const double now = time_.now();
    const bool full = prev_.size() != frame.size() || now - lastFull_ > G813Proto::fullRefresh;
    if (full) lastFull_ = now;
    if (prev_.size() != frame.size()) prev_.assign(frame.size(), 0);

    const auto& reports = planner_.plan(frame, prev_, full, pk_);
    if (reports.empty()) return finish(true);  // nothing changed: not even an end of frame
    for (const auto& r : reports) {
        // A failed write closed the interface; after the reopen, host
        // control starts again with every key.
        if (!fire(r)) return finish(false);
    }
    (void)fire(G813Codec::frameEnd(pk_));
    ++stN_;
    stats(now);
    finish(true);
}

void G813Session::stats(double now) {
    if (now - stStart_ < G813Proto::statPeriod) return;
    if (stStart_ > 0) {
        const double el = now - stStart_;
        log(format(
            "节奏 %.1f 帧/秒  发 %d 包  应答 %d  出错 %d  发送耗时 %.0f%%  其中写报文 %.0f%%  "
            "等应答 %.0f%%  超时 %d",
            stN_ / el, sent_, acked_, errs_, stSend_ / el * 100, stSet_ / el * 100,
            stWait_ / el * 100, stTimeout_));
    }
    stSend_ = stSet_ = stWait_ = 0;
    stTimeout_ = 0;
    stStart_ = now;
    stN_ = 0;
}

bool G813Session::doRelease() {
    bool given = false;
    (void)core_.write([&] {
        if (!host_ || !core_.dev()) return true;
        const uint8_t mode[1] = {HidppFeature::modeOnboard};
        (void)req(ob_, HidppFeature::setMode, mode);
        // Its reply does not matter; a failed write or a removal closed the
        // interface.
        given = core_.dev() != nullptr;
        host_ = false;
        core_.setTakenOver(false);
        prev_.clear();
        if (given) {
            owed_.clear();
            log("已切回键盘自带灯效");
        } else {
            log("切回键盘自带灯效没写出去,下次启动再切回");
        }
        return true;
    });
    return given;
}

OwedReport G813Session::owedReport(uint8_t ob) {
    const auto r = G813Codec::setMode(ob, HidppFeature::modeOnboard);
    return {.type = HidReportType::output,
            .id = HidppLong::reportId,
            .bytes = std::vector<uint8_t>(r.begin(), r.end())};
}

OwedReports::Allowed G813Session::owedAllowed(uint8_t ob) {
    return [ob](const OwedReport& r) {
        return ob != 0 && r == owedReport(ob) && G813Codec::allowed(r.bytes, 0, ob);
    };
}

bool G813Session::payOwed() {
    return lastRun_.pay(core_.dev(), owed_, owedAllowed(ob_), time_, 0, log);
}

void G813Session::finishOwedAtLaunch() {
    // Each keyboard owing pays its own debt.
    for (const std::string& owner : OwedHandBack::owing(kOwedKey)) finishOwedOf(owner);
}

void G813Session::finishOwedOf(const std::string& owner) {
    const OwedHandBack owed(kOwedKey);
    if (!owner.empty()) owed.bindTo(owner);
    const ExchangeTurns::Turn turn = owed.launchTurn();
    // A take-over has, or had, the turn: the debt is its own.
    if (!turn || !owed.stored()) return;
    platform::HidDeviceRef d;
    {
        // Only the owing keyboard's interfaces are looked at: another G813
        // is never written this one's debt.
        std::optional<HidFind::OnlyWhere> only;
        if (!owner.empty()) {
            only.emplace([owner](const platform::HidDeviceInfo& info) {
                return OwedHandBack::deviceName(info) == owner;
            });
        }
        d = findInterface();
    }
    const platform::HidHandleRef h = d ? platform::hidOpen(d) : nullptr;
    if (!h) {
        log("上次退出没交还完,键盘不在,等连上后再切回它自带的灯效");
        return;
    }
    // The board key's debt that named no keyboard is this one's.
    if (owner.empty()) owed.bind(h->info());
    LinkTime& time = *LinkTime::system();
    const uint8_t ob = onboardIndexOf(*h, time);
    if (ob != 0) {
        (void)OwedReports::pay(*h, owed, owedAllowed(ob), time, 0, log);
    } else {
        log("上次退出没交还完,键盘没答出板载模式功能,等下次再切回");
    }
    h->close();
}

uint8_t G813Session::onboardIndexOf(platform::HidHandle& h, LinkTime& time) {
    auto got = std::make_shared<std::vector<uint8_t>>();
    h.setInputCallback([got, &time](uint8_t, std::span<const uint8_t> r) {
        if (r.size() > 4 && r[2] == HidppFeature::rootIndex && got->empty()) {
            got->assign(r.begin(), r.end());
            time.wake();
        }
    });
    h.schedule(platform::RunLoop::current());
    uint8_t index = 0;
    const auto ask = G813Codec::lookup(HidppFeature::onboardMode);
    if (G813Codec::allowed(ask, 0, 0) &&
        h.setReport(HidReportType::output, HidppLong::reportId, ask) == HidResult::ok) {
        const double deadline = time.now() + G813Proto::replyWait;
        while (got->empty() && time.now() < deadline) time.runLoop(0.005);
        if (!got->empty()) index = G813Codec::featureIndexOf(*got);
    }
    h.unschedule();
    return index;
}

void G813Session::restoreOnboard(LinkTime& time) {
    const OwedHandBack owed(kOwedKey);
    const auto d = findInterface();
    const platform::HidHandleRef h = d ? platform::hidOpen(d) : nullptr;
    bool given = false;
    if (h) {
        // What is cleared below is that keyboard's own debt.
        owed.bind(h->info());
        const uint8_t index = onboardIndexOf(*h, time);
        if (index != 0) {
            const auto back = G813Codec::setMode(index, HidppFeature::modeOnboard);
            given = G813Codec::allowed(back, 0, index) &&
                    h->setReport(HidReportType::output, HidppLong::reportId, back) == HidResult::ok;
        }
        h->close();
    }
    if (given) {
        owed.clear();
    } else if (owed.stored()) {
        log("切回键盘自带灯效没写出去,下次启动再切回");
    }
}

// --- Link --------------------------------------------------------------------

G813Link::G813Link(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      sender_("g813.send", {.frame = [this](const Frame& f) { session_.push(f); },
                            .handBack = [this] { handBack(); }}),
      session_(time_, [this] {
          quit();
          // One hand-back per keyboard: the sender's when it gave the
          // keyboard back or is still on it, else one through a handle of
          // our own.
          const LastBack last = lastBack_.load(std::memory_order_acquire);
          if (last == LastBack::none || last == LastBack::nothingToGive) {
              G813Session::restoreOnboard(*time_);
          }
      }) {}

G813Link::~G813Link() {
    letGo_.store(true, std::memory_order_release);
    sender_.stop();
}

void G813Link::handBack() {
    if (letGo_.load(std::memory_order_acquire)) {
        lastBack_.store(LastBack::running, std::memory_order_release);
    }
    // Hand back before the sender goes: no keyboard is left on our last
    // frame. A release keeps the interface for the next frame.
    const bool given = session_.doRelease();
    if (!letGo_.load(std::memory_order_acquire)) return;
    session_.drop();
    lastBack_.store(given ? LastBack::given : LastBack::nothingToGive,
                    std::memory_order_release);
}

bool G813Link::send(const Frame& frame) {
    if (!sender_.send(frame)) return false;
    return session_.lastOk();
}

void G813Link::release() {
    sender_.release();
}

bool G813Link::waitIdle(double maxSeconds) {
    return sender_.waitIdle(maxSeconds);
}

void G813Link::quit() {
    letGo_.store(true, std::memory_order_release);
    sender_.quit();
}

namespace G813 {

bool isPresent() {
    return !HidFind::devices({.vendorId = uint32_t(vid), .productId = uint32_t(pid)}).empty();
}

}  // namespace G813

}  // namespace ovik
