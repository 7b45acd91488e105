#include "drivers/ex60/ex60_link.h"

#include <algorithm>

#include "drivers/common/io_fail.h"
#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/text_format.h"
#include "platform/files/settings.h"
#include "platform/threads/run_loop.h"

namespace ovik {

namespace EX60 {

namespace {
std::atomic<double>& until() {
    static std::atomic<double> u{0};
    return u;
}
}  // namespace

double noteUntil() {
    return until().load();
}

void setNoteUntil(double t) {
    until().store(t);
}

platform::HidDeviceRef iface() {
    const auto list = HidFind::devices({.vendorId = uint32_t(vid),
                                        .productId = uint32_t(pid),
                                        .primaryUsagePage = 0xFF60,
                                        .primaryUsage = 0x61});
    return list.empty() ? nullptr : list.front();
}

bool isPresent() {
    return iface() != nullptr;
}

}  // namespace EX60

using platform::HidReportType;
using platform::HidResult;

namespace {

// The reports that pay an owed hand-back: its colours in writes of `per`
// LEDs, as the take-over read them, then the switch back when owed.
std::vector<EX60::Bytes> owedWrites(const EX60::Owed& owed, int per) {
    std::vector<EX60::Bytes> out;
    for (int first = 0; first < EX60::leds; first += per) {
        const int n = std::min(EX60::leds - first, per);
        out.push_back(EX60::restoreWrite(
            first, std::span(owed.colours).subspan(size_t(3 * first), size_t(3 * n))));
    }
    if (owed.switched) out.push_back({0x6B});
    return out;
}

int perOf(int outLen) {
    return std::clamp((outLen - 4) / 3, 1, 9);
}

// Writes what a cut hand-back owes on `dev`; false at the first write that
// fails. What is stored but cannot be read (no text, or a text the link
// never writes) is set aside as it is, never written.
bool payOwed(platform::HidHandle& dev, const OwedHandBack& owed, int outLen,
             const std::function<void(const std::string&)>& log) {
    // Named once: clearing it may move the key's name to another keyboard's.
    const std::string key = owed.key();
    if (!platform::settings().contains(key)) return true;
    const std::optional<std::string> text = platform::settings().text(key);
    const std::optional<EX60::Owed> debt = text ? EX60::parseOwed(*text) : std::nullopt;
    if (!debt) {
        log("上次没交还完的原自定义色看不懂,不写(原文另存为 " + key + ".damaged)");
        platform::settings().setValue(key + ".damaged", platform::settings().value(key));
        owed.clear();
        return true;
    }
    for (const EX60::Bytes& p : owedWrites(*debt, perOf(outLen))) {
        if (!EX60::allowed(p[0]) || writePadded(dev, p, size_t(outLen)) != HidResult::ok) {
            log("上次退出没交还完:写回原自定义色失败,下次再写");
            return false;
        }
    }
    owed.clear();
    log(debt->switched ? "上次退出没交还完:已写回原自定义色,已切回原灯效(6B)"
                       : "上次退出没交还完:已写回原自定义色");
    return true;
}

}  // namespace

void EX60Link::finishOwedAtLaunch() {
    // Each keyboard owing is written its own colours.
    for (const std::string& owner : OwedHandBack::owing(kOwedKey)) finishOwedOf(owner);
}

void EX60Link::finishOwedOf(const std::string& owner) {
    const OwedHandBack owed(kOwedKey);
    if (!owner.empty()) owed.bindTo(owner);
    const ExchangeTurns::Turn turn = owed.launchTurn();
    // A take-over has, or had, the turn: the debt is its own.
    if (!turn || !owed.present()) return;
    platform::HidDeviceRef d;
    {
        // Only the owing keyboard is looked at: another EX60 is never
        // written this one's colours.
        std::optional<HidFind::OnlyWhere> only;
        if (!owner.empty()) {
            only.emplace([owner](const platform::HidDeviceInfo& info) {
                return OwedHandBack::deviceName(info) == owner;
            });
        }
        d = EX60::iface();
    }
    const platform::HidHandleRef h = d ? platform::hidOpen(d) : nullptr;
    const auto log = [](const std::string& line) { LightsLog::write("[ex60] " + line); };
    if (!h) {
        log("上次退出没交还完,键盘不在,等连上后再写回原自定义色");
        return;
    }
    // The board key's debt that named no keyboard is this one's.
    if (owner.empty()) owed.bind(h->info());
    const auto& info = h->info();
    const int outLen =
        info.has(platform::HidProperty::maxOutputReportSize) ? int(info.maxOutputReportSize) : 32;
    (void)payOwed(*h, owed, outLen, log);
    h->close();
}

bool EX60Link::finishOwed() {
    if (!owed_.present()) return true;
    const ExchangeTurns::Turn turn = owed_.turn();
    // The launch is writing it back just now: the next frame takes over.
    if (!turn) return false;
    return payOwed(*core_.dev(), owed_, outLen_, [this](const std::string& l) { log(l); });
}

EX60Link::EX60Link(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      core_({.tag = "ex60",
             .time = time_,
             .retryGap = openGap,
             .openFail = "找不到 / 打不开灯光接口(要用 USB 线连接,先关掉骇石 HACKLITH HUB 网页)",
             .debt = &owed_},
            {.find = [] { return EX60::iface(); },
             .opened = [this](platform::HidHandle& dev) { return setUp(dev); },
             .input = replies_.intake(*time_, inLen_),
             // The kept colours stay for the hand-back once it is back.
             .gone = [this] { music_ = false; },
             .handBack = [this](platform::HidHandle&) { handBack(); },
             .owed = [this] { return saved_.has_value() || switched_; }}) {}

EX60Link::~EX60Link() = default;

std::string EX60Link::hex(std::span<const uint8_t> bytes, size_t max) {
    std::string out;
    for (size_t i = 0; i < std::min(max, bytes.size()); ++i)
        out += (i ? " " : "") + format("%02X", bytes[i]);
    return out;
}

bool EX60Link::write(std::span<const uint8_t> p) {
    if (p.empty() || !EX60::allowed(p[0])) {
        log(format("拒绝发送 0x%02X(不在白名单)", p.empty() ? 0 : p[0]));
        return false;
    }
    if (!core_.dev()) return false;
    const HidResult r = writePadded(*core_.dev(), p, size_t(outLen_));
    if (r != HidResult::ok) {
        core_.logSendFailed(r);
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> EX60Link::query(const Bytes& packet, size_t match) {
    replies_.clear();
    if (!write(packet)) return std::nullopt;
    const auto look = [&] {
        return replies_.find([&](const Bytes& r) {
            return r.size() >= match &&
                   std::equal(packet.begin(), packet.begin() + std::ptrdiff_t(match), r.begin());
        });
    };
    const double deadline = time_->now() + replyWait;
    while (time_->now() < deadline) {
        time_->runLoop(std::min(replySlice, deadline - time_->now()));
        if (auto r = look()) return r;
        if (!core_.dev()) return std::nullopt;
    }
    return look();
}

bool EX60Link::setUp(platform::HidHandle& dev) {
    music_ = false;
    const auto& info = dev.info();
    outLen_ =
        info.has(platform::HidProperty::maxOutputReportSize) ? int(info.maxOutputReportSize) : 32;
    per_ = std::clamp((outLen_ - 4) / 3, 1, 9);
    const size_t in =
        info.has(platform::HidProperty::maxInputReportSize) ? info.maxInputReportSize : 32;
    inLen_ = std::max(inLen_, in);
    core_.setConnected(true);
    if (!logged_) {
        logged_ = true;
        const auto v = query({0x01}, 1);
        const auto hw = query({0xF6}, 1);
        const std::string product =
            info.has(platform::HidProperty::product) ? info.product : std::string("?");
        log(format(
            "打开灯光接口 %04X:%04X 「%s」 输出 %d 字节·输入 %d 字节,每包 %d 灯;版本 %s / 硬件 %s",
            EX60::vid, EX60::pid, product.c_str(), outLen_, int(in), per_,
            v ? hex(*v, 16).c_str() : "没有回包", hw ? hex(*hw, 24).c_str() : "没有回包"));
    }
    return true;
}

bool EX60Link::start() {
    if (time_->now() < failUntil_) return false;
    // The last run left the keyboard our colours: they go back first, or the
    // take-over would keep them as its own.
    if (!saved_ && !finishOwed()) return false;
    if (!saved_) {
        std::vector<Saved> list;
        for (int first = 0; first < EX60::leds;) {
            const int n = std::min(EX60::leds - first, per_);
            const auto r = query({0x5E, 0x00, uint8_t(first), uint8_t(n)}, 3);
            if (!r || r->size() < size_t(3 * n + 4) || (*r)[3] != n) {
                log("读原自定义色失败 @" + std::to_string(first) + ",不开始灯效(没法写回原色)");
                failUntil_ = time_->now() + refuseGap;
                return false;
            }
            list.push_back({first, Bytes(r->begin() + 4, r->begin() + 4 + 3 * n)});
            first += n;
        }
        saved_ = std::move(list);
        log("已存下原自定义色(首包 " + hex(saved_->front().b, 27) + ")");
    } else {
        log("沿用第一次接管时存下的原自定义色(上次没写回就断开了),不重读");
    }
    // Kept before the switch, so that a hand-back cut short anywhere from
    // here on is finished at the next start.
    Bytes own;
    for (const Saved& s : *saved_) own.insert(own.end(), s.b.begin(), s.b.end());
    const bool whole = own.size() == size_t(3 * EX60::leds);
    if (whole) owed_.keep(EX60::owedText({.switched = true, .colours = own}));
    const uint8_t custom[1] = {0x6A};
    if (!write(custom)) {
        if (whole) owed_.keep(EX60::owedText({.switched = switched_, .colours = own}));
        core_.drop();
        return false;
    }
    music_ = true;
    switched_ = true;
    core_.setTakenOver(true);
    EX60::setNoteUntil(time_->now() + 8);
    log("已切到自定义灯效(6A);若板载当前是 13 号灯效,固件不切,会不亮");
    return true;
}

bool EX60Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool EX60Link::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;
    if (!saved_ || !music_) {
        if (!start()) return false;
        prevLeds_.clear();
    }
    Bytes buf = EX60::ledColours(frame, EX60::map().extra);
    const double now = time_->now();
    if (buf == prevLeds_ && now - prevAt_ < sameGap) return true;
    for (const Bytes& p : EX60::colourWrites(buf, per_)) {
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many packets outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) return false;
        if (!write(p)) {
            core_.drop();
            prevLeds_.clear();
            return false;
        }
    }
    prevLeds_ = std::move(buf);
    prevAt_ = now;
    return true;
}

void EX60Link::release() {
    (void)core_.write([this] {
        handBack();
        return true;
    });
}

void EX60Link::handBack() {
    EX60::setNoteUntil(0);
    // Colours kept from a take-over mean the keyboard holds ours: give them
    // back even when a failed frame closed the interface in between.
    if (saved_ && !core_.dev()) (void)core_.openNow();
    if (core_.dev()) {
        bool paid = true;
        if (saved_) {
            bool ok = true;
            for (const Saved& s : *saved_) {
                if (!write(EX60::restoreWrite(s.id, s.b))) {
                    ok = false;
                    break;
                }
            }
            log(ok ? "已写回原自定义色" : "写回原自定义色失败");
            paid = ok;
            saved_.reset();
        }
        if (switched_) {
            const uint8_t back[1] = {0x6B};
            if (write(back)) {
                log("已切回原灯效(6B)");
            } else {
                paid = false;
            }
            switched_ = false;
        }
        // Written in full: nothing is owed any more. Otherwise the stored
        // colours stay for the next start.
        if (paid) owed_.clear();
    }
    core_.drop();
    prevLeds_.clear();
}

}  // namespace ovik
