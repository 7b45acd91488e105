/*
 * Finds the lighting interface, verifies the keyboard and streams frames to it. The link core
 * opens the device that iface() picks and calls setUp, which must succeed before sendFrame goes
 * on. Every packet goes through ask, which applies the whitelist, sends and then runs the loop
 * until a matching reply arrives or time is up. Failures end in drop() and a delay before the next
 * attempt, and prev_ is cleared so the next frame is sent in full.
 */
#include "drivers/win60se/win60se_link.h"

#include <algorithm>
#include <cctype>
#include <random>

#include "boards/hid_find.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "drivers/win60se/win60se_proto.h"

namespace ovik {

namespace AulaWin60Se {

platform::HidDeviceRef iface() {
    const auto list = HidFind::devices({.vendorId = uint32_t(AulaWin60SeProto::vid),
                                        .productId = uint32_t(AulaWin60SeProto::pid),
                                        .primaryUsagePage = 0xFF00,
                                        .primaryUsage = 1});
    for (const auto& d : list) {
        const auto& info = d->info();
        // Interfaces that do not report their output size are skipped as well, since every packet
        // sent is 64 bytes.
        if (!info.has(platform::HidProperty::maxOutputReportSize) || info.maxOutputReportSize != 64)
            continue;
        std::string name = info.has(platform::HidProperty::product) ? info.product : std::string();
        const size_t a = name.find_first_not_of(" \t\r\n");
        const size_t b = name.find_last_not_of(" \t\r\n");
        name = a == std::string::npos ? std::string() : name.substr(a, b - a + 1);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        // A device without a product name is accepted on its ids and usage alone. Otherwise the
        // trimmed, upper-cased name must contain the product text, so " Aula Win 60 SE " matches.
        if (name.empty() || name.find(product) != std::string::npos) return d;
    }
    return nullptr;
}

bool isPresent() {
    return iface() != nullptr;
}

}  // namespace AulaWin60Se

namespace P = AulaWin60SeProto;
using platform::HidReportType;
using platform::HidResult;

// time_ and replies_ are declared before core_, so both exist when the core's settings and input
// hook are built from them.
AulaWin60SeLink::AulaWin60SeLink(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      core_({.tag = "aula-win60se",
             .time = time_,
             .retryGap = openGap,
             .openFail = "找不到 / 打不开灯光接口(38A6:291A FF00 / 1 × 64,先关掉 AULA HUB 网页)"},
            {.find = [] { return AulaWin60Se::iface(); },
             .opened = [this](platform::HidHandle& dev) { return setUp(dev); },
             .input = replies_.intake(*time_),
             .gone = [this] { prev_.clear(); }}) {
    stats_.reset(time_->now());
}

AulaWin60SeLink::~AulaWin60SeLink() = default;

std::string AulaWin60SeLink::hex(std::span<const uint8_t> bytes, size_t n) {
    std::string out;
    for (size_t i = 0; i < std::min(n, bytes.size()); ++i)
        out += (i ? " " : "") + format("%02X", bytes[i]);
    return out;
}

// Returns no if nothing went out, silent if it was sent but not answered in time, and answered
// with the reply.
AulaWin60SeLink::Ask AulaWin60SeLink::ask(const Bytes& pkt, double wait) {
    // Replies are matched on their first three bytes, which all pages of a frame share, so one
    // left over from an earlier page would pass for this answer.
    replies_.clear();
    platform::HidHandle* dev = core_.dev();
    if (!dev) return {};
    if (!P::allowed(pkt, sid_)) {
        log("白名单拦下一包,不发:" + hex(pkt, 8));
        return {};
    }
    const HidResult r = dev->setReport(HidReportType::output, 0, pkt);
    if (r != HidResult::ok) {
        core_.logSendFailed(r);
        return {};
    }
    const auto look = [&] {
        return replies_.find([&](const Bytes& rep) { return P::isReply(rep, pkt); });
    };
    const double deadline = time_->now() + wait;
    for (;;) {
        if (auto rep = look()) return {Sent::answered, *rep};
        // The device can also go away while the loop runs; waiting on would then be pointless.
        if (!(time_->now() < deadline) || !core_.dev()) break;
        // Slices of at most half a millisecond keep the measured round trip close to the real one.
        time_->runLoop(std::min(0.0005, deadline - time_->now()));
    }
    if (auto rep = look()) return {Sent::answered, *rep};
    return {Sent::silent, {}};
}

// Closes the interface and holds off the next attempt for checkPause. It always returns false, so
// setUp can return it directly; suffix is false when the text already mentions the retry.
bool AulaWin60SeLink::fail(const std::string& text, bool suffix) {
    log(suffix ? text + ",不推流,10 秒后再试" : text);
    drop();
    core_.retryAfter(checkPause);
    return false;
}

bool AulaWin60SeLink::setUp(platform::HidHandle& dev) {
    core_.setConnected(true);
    prev_.clear();
    // Lets the first frame after opening go out without pacing.
    frameAt_ = LinkTime::past;
    deadFrames_ = 0;
    {
        static thread_local std::mt19937 rng{std::random_device{}()};
        // The range 1 to 254 is the one P::allowed accepts; any other number would have every
        // packet held back.
        sid_ = uint8_t(std::uniform_int_distribution<int>(1, 254)(rng));
    }
    statMiss_ = statReplies_ = 0;
    statRtt_ = statRttMax_ = 0;
    stats_.reset(time_->now());

    std::vector<std::string> notes;
    for (uint8_t n = 1; n <= 3; ++n) {
        const Ask a = ask(P::ident(sid_, n), askWait);
        // Silence is tolerated here and only noted for the log; the SYNC and mask answers below
        // decide whether the keyboard is accepted.
        if (a.sent == Sent::no) return fail("握手 00 " + std::to_string(n) + " 发不出去");
        notes.push_back(a.sent == Sent::silent ? std::string("没回包") : hex(a.reply, 24));
    }
    const Ask s = ask(P::sync(sid_), askWait);
    if (s.sent != Sent::answered) return fail("01 01 SYNC 没回包,不推流,10 秒后再试", false);
    if (!P::syncOk(s.reply)) return fail("01 01 SYNC 行列不是 5 × 14(" + hex(s.reply, 56) + ")");
    for (uint8_t row = 0; row < P::rows; ++row) {
        const Ask m = ask(P::ledRow(sid_, row), askWait);
        if (m.sent != Sent::answered)
            return fail("05 02 读第 " + std::to_string(row) + " 行灯掩码没回包");
        // A differing mask means the LED numbers would not line up with the keys, so nothing is
        // streamed.
        if (!P::maskOk(m.reply, row))
            return fail("第 " + std::to_string(row) + " 行灯掩码和实测表不一样(" +
                        hex(m.reply, 19) + "),灯号会错位");
    }
    // Logged once per link object, so reconnects do not repeat it.
    if (!logged_) {
        logged_ = true;
        const auto& info = dev.info();
        const std::string product =
            info.has(platform::HidProperty::product) ? info.product : std::string("?");
        log(format(
            "已连上「%s」会话号 %d;识别 %s;SYNC %s;灯掩码核对通过(65 灯 19/19/19/8)。每帧 4 包 06 "
            "06 "
            "写、每包等回包(50ms)、30fps,停发即回原灯效",
            product.c_str(), int(sid_), (notes[0] + " | " + notes[1] + " | " + notes[2]).c_str(),
            hex(s.reply, 56).c_str()));
    }
    return true;
}

void AulaWin60SeLink::drop() {
    core_.drop();
    prev_.clear();
}

void AulaWin60SeLink::release() {
    (void)core_.write([this] {
        drop();
        return true;
    });
}

bool AulaWin60SeLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool AulaWin60SeLink::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;
    if (frameAt_ != LinkTime::past) {
        const double since = time_->now() - frameAt_;
        // Pacing runs from frame start to frame start: 10 ms after the last one, this waits about
        // 23 ms more.
        if (since < framePace) time_->pace(framePace - since);
    }
    frameAt_ = time_->now();
    auto packets = P::frame(sid_, frame);
    // An unchanged frame counts as sent without any traffic, but only for 0.3 seconds. After that
    // it is repeated, because the keyboard falls back to its own lighting when frames stop. After
    // a reconnect prev_ is empty and never equals the four packets.
    if (packets == prev_ && time_->now() - lastFull_ < sameGap) return true;
    int misses = 0;
    for (const Bytes& p : packets) {
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of pages that each wait for their answer outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) return false;
        const double t0 = time_->now();
        const Ask a = ask(p, pageWait);
        if (a.sent == Sent::no) {
            drop();
            core_.retryAfter(errorPause);
            return false;
        }
        if (a.sent == Sent::answered) {
            const double ms = (time_->now() - t0) * 1000;
            statRtt_ += ms;
            statRttMax_ = std::max(statRttMax_, ms);
            ++statReplies_;
        } else {
            // An unanswered page does not stop the frame; the remaining pages still go out.
            ++misses;
        }
    }
    prev_ = std::move(packets);
    lastFull_ = time_->now();
    statMiss_ += misses;
    // statMiss_ already includes this frame, so with two misses per frame the totals 2 and 4 are
    // logged and 6 is not. The statistics below reset it and allow the message again.
    if (misses > 0 && statMiss_ <= 5)
        log("这一帧 " + std::to_string(misses) + " / 4 包 50ms 内没回包,接着发");
    // Only frames without a single answer count, and one answer starts the count over. At four
    // waits of 50 ms each, thirty such frames take about 6 seconds.
    if (misses == P::pages) {
        if (++deadFrames_ >= deadLimit) {
            log("连续 30 帧没有回包,断开重连");
            drop();
            core_.retryAfter(errorPause);
            return false;
        }
    } else {
        deadFrames_ = 0;
    }
    if (const auto w = stats_.count(time_->now())) {
        // With no replies in the window the average is given as 0 to avoid dividing by zero.
        log(format("10 秒统计:%d 帧(%.1f 帧/秒),回包往返平均 %.2fms / 最大 %.2fms,超时 %d 包",
                   w->frames, w->rate(), statReplies_ ? statRtt_ / statReplies_ : 0.0,
                   statRttMax_, statMiss_));
        statMiss_ = statReplies_ = 0;
        statRtt_ = statRttMax_ = 0;
    }
    return true;
}

}  // namespace ovik
