/*
 * Sends frames to the IPI-chip keyboards; the flags choose which interface is looked for. core_
 * opens it and calls setUp, which for the ipi_ boards first needs a single output report id and a
 * successful probe. Each send then turns the frame into a payload, skips it when it repeats the
 * last one within kSameGap, and writes it as packets. Refusals and failed writes are passed to
 * core_, which owns the device. Replies are taken in only while probe runs.
 */
#include "drivers/ipi/k98pro_link.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "drivers/common/text_format.h"
#include "drivers/ipi/ipi_link.h"

namespace ovik {

using platform::HidProperty;
using platform::HidReportType;
using platform::HidResult;

namespace {

// A record holds the id in one byte, so slots outside 1 to 255 are left out. The set sorts and
// removes repeats: slots 5, 0, 300, 2, 5 give 2, 5.
std::vector<int> idsOf(const KeySlots& keys) {
    std::set<int> s;
    for (const KeySlot& k : keys) {
        if (k.slot >= 1 && k.slot <= 255) s.insert(int(k.slot));
    }
    return {s.begin(), s.end()};
}

// "len n" and the first k data bytes in lower-case hex, or "无回包".
std::string hx(const std::optional<K98Pro::Reply>& r, size_t k) {
    if (!r) return "无回包";
    std::string out = "len " + std::to_string(r->n);
    // A reply with fewer than k data bytes prints just those it has.
    for (size_t i = 0; i < std::min(k, r->d.size()); ++i) out += format(" %02x", unsigned(r->d[i]));
    return out;
}

}  // namespace

// The flags widen one another: hero84 alone also sets hero_ and ipi_. Members are initialised in
// the order of their declaration, so the ones that core_'s settings read, such as tag_, time_,
// hero_ and ipi_, must be declared before it.
K98ProLink::K98ProLink(const KeySlots& keys, std::string tag, bool ipi, bool hero, bool a75,
                       bool hero84, std::shared_ptr<LinkTime> time)
    : tag_(std::move(tag)),
      ids_(idsOf(keys)),
      ipi_(ipi || hero || a75 || hero84),
      hero_(hero || hero84),
      a75_(a75),
      h84_(hero84),
      time_(std::move(time)),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = kOpenGap,
             .openFail = std::string("找不到 / 打不开灯光接口(要用有线连接,先关掉") +
                         (hero_  ? "狼蛛官方驱动"
                          : ipi_ ? "官方网页驱动"
                                 : " GS HUB 网页驱动") +
                         ")"},
            {.find = [this] { return findIface(); },
             .opened = [this](platform::HidHandle& h) { return setUp(h); },
             .input =
                 [this, in = replies_.intake(*time_, inLen_)](std::span<const uint8_t> r) {
                     if (probing_) in(r);
                 },
             .gone = [this] { state_ = State::closed; }}) {
    records_.reserve(ids_.size());
}

K98ProLink::~K98ProLink() = default;

platform::HidDeviceRef K98ProLink::findIface() const {
    // The order matters: h84_ comes before hero_, which is set for the HERO 84 too, and ipi_ comes
    // last because the other flags set it as well.
    if (a75_) return Aurora75pp::iface();
    if (h84_) return Hero84::iface();
    if (hero_) return Hero68::iface();
    if (ipi_) return Aurora65::iface();
    return K98Pro::iface();
}

void K98ProLink::refuse(const std::string& why) {
    // Attempts repeat, so a reason is logged only when it differs from the last one.
    if (why != refusedWhy_) log(why + ";30 秒后再试");
    refusedWhy_ = why;
    // The core closes the interface; the next attempt waits out the refusal.
    core_.retryAfter(kRefuseGap);
}

bool K98ProLink::setUp(platform::HidHandle& h) {
    if (ipi_) {
        const std::optional<uint8_t> rid = Aurora65::rid(h.info());
        if (!rid) {
            refuse("描述符里读不到唯一的 Output report ID,不发");
            return false;
        }
        rid_ = *rid;
        if (const auto why = probe(h)) {
            refuse(*why);
            return false;
        }
    }
    state_ = State::open;
    core_.setConnected(true);
    // Forgets the last payload, so the first frame after a reconnect is written even when it
    // equals the one before.
    prev_.clear();
    log(ipi_ ? "灯光接口已连上(report " + std::to_string(rid_) + ")" : "灯光接口已连上");
    return true;
}

std::optional<std::string> K98ProLink::probe(platform::HidHandle& h) {
    const platform::HidDeviceInfo& info = h.info();
    const size_t reported =
        info.has(HidProperty::maxInputReportSize) ? info.maxInputReportSize : kMinInput;
    inLen_ = std::clamp(reported, kMinInput, kMaxInput);
    probing_ = true;

    // The returns below all go through finish, which stops the intake and empties the queue. None
    // means accepted; a text is the reason for the refusal.
    const auto finish = [&](std::optional<std::string> why) {
        probing_ = false;
        replies_.clear();
        return why;
    };

    static constexpr uint8_t six[6] = {0, 0, 0, 0, 0, 0};
    static constexpr uint8_t two[2] = {0, 0};
    const std::optional<uint64_t> uuid = K98Pro::uuid(query(h, K98Pro::paramModel, six));
    if (!uuid) return finish("82 01 读型号没回包(官方驱动开着?),不发颜色");
    const bool a65 = aligned();
    // Only an aligned() board is held to one model id; the others just have theirs logged.
    if (a65 && *uuid != Aurora65::uuid) {
        return finish(
            format("uuid 0x%012llX 不是极光65(0x110000000010),这把 IPI 键盘还没适配,不发颜色",
                   static_cast<unsigned long long>(*uuid)));
    }
    // A missing reply to these three does not end the probe here: the version prints as "?", and
    // decide judges the other two.
    const auto ver = query(h, K98Pro::paramFirmware, two);
    const auto cap = query(h, K98Pro::paramCapability, {});
    const auto light = query(h, K98Pro::paramLightState, {});

    const auto verBody = K98Pro::body(ver);
    // Low byte first: body bytes 34 12 give 0x34 + 256 * 0x12, printed as 0x1234.
    const std::string fw = verBody && verBody->size() >= 2
                               ? format("0x%04X", unsigned((*verBody)[0] + 256 * (*verBody)[1]))
                               : "?";
    const std::string tail = "、固件 " + fw + ";82 0F " + hx(cap, 16) + ";82 09 " + hx(light, 24);
    if (a65) {
        log("uuid 0x110000000010(极光65)" + tail);
    } else {
        log(format("uuid 0x%012llX", static_cast<unsigned long long>(*uuid)) + tail);
    }

    const K98Pro::Rt rt = K98Pro::decide(cap, light);
    switch (rt.kind) {
        case K98Pro::Rt::Kind::cap:
            log("82 0F bit0 = 支持 08 01");
            return finish(std::nullopt);
        case K98Pro::Rt::Kind::rhythm:
            log(std::string("82 0F 没有 bit0,82 09 data[17] ≥ 1(官方律动开关),推 08 01") +
                (a65 ? "(极光65 在测试版上这样亮过)" : "(HERO 与极光75 PRO+ 在测试版上这样亮过)"));
            return finish(std::nullopt);
        case K98Pro::Rt::Kind::capEmpty:
            log("82 0F 回包长度 0 且全 0,试推 08 01");
            return finish(std::nullopt);
        case K98Pro::Rt::Kind::no:
            break;
    }
    return finish(rt.why + ",不发颜色");
}

// Sends one query and waits up to kReplyWindow for its reply. None stands for no packet, a failed
// write or no matching reply in time.
std::optional<K98Pro::Reply> K98ProLink::query(platform::HidHandle& h, uint8_t param,
                                               std::span<const uint8_t> data) {
    const auto packets = K98Pro::packets(K98Pro::cmdQuery, param, data, rid_);
    if (packets.empty()) return std::nullopt;
    // A late reply to an earlier query with the same parameter must not be taken for this one's.
    replies_.clear();
    if (h.setReport(HidReportType::output, rid_, packets.front()) != HidResult::ok) {
        return std::nullopt;
    }
    const double deadline = time_->now() + kReplyWindow;
    while (time_->now() < deadline) {
        time_->runLoop(std::min(kReplySlice, deadline - time_->now()));
        const auto answers = [&](const ReplyQueue::Bytes& r) {
            return K98Pro::reply(r, K98Pro::cmdQuery, param, rid_).has_value();
        };
        if (const auto r = replies_.find(answers))
            return K98Pro::reply(*r, K98Pro::cmdQuery, param, rid_);
    }
    return std::nullopt;
}

bool K98ProLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool K98ProLink::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;

    if (aligned()) {
        records_.clear();
        for (int id : ids_) {
            K98Pro::LedRecord r{uint8_t(id), {}};
            // Id 10 takes frame bytes 30 to 32. An id past the end of the frame stays black.
            const size_t at = size_t(id) * 3;
            if (at + 2 < frame.size())
                std::copy_n(frame.begin() + std::ptrdiff_t(at), 3, r.c.begin());
            records_.push_back(r);
        }
        payload_ = K98Pro::ipiData(records_);
    } else {
        K98Pro::colourTable(frame, ids_, deepest(), payload_);
        if (deepest() > 3 && payload_.size() > 255) {
            // Too many colours even at the coarsest step: the keyboard keeps
            // the last frame it took, and this one is not shown.
            return false;
        }
    }

    const double now = time_->now();
    // An unchanged payload counts as sent. lastSent_ is left alone, so while frames keep coming it
    // is written again once kSameGap has passed.
    if (payload_ == prev_ && now - lastSent_ < kSameGap) return true;

    const auto packets = K98Pro::packets(K98Pro::cmdLight, K98Pro::paramFrame, payload_, rid_);
    if (packets.empty()) return false;
    for (const K98Pro::Packet& p : packets) {
        // Once the quit began the rest of the message stays out, as after a
        // failed write: on a slow hub a frame of many packets outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) return false;
        const HidResult r = core_.dev()->setReport(HidReportType::output, rid_, p);
        if (r != HidResult::ok) {
            core_.sendFailed(r);
            return false;
        }
    }
    // Set only after the last packet, so a frame cut short is not taken for sent when it comes
    // again.
    prev_ = payload_;
    lastSent_ = now;
    return true;
}

// Writes no report of its own: it drops the device, inside core_.write as the frames are.
void K98ProLink::release() {
    (void)core_.write([this] {
        core_.drop();
        return true;
    });
}

}  // namespace ovik
