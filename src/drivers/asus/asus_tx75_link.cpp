#include "drivers/asus/asus_tx75_link.h"

#include <algorithm>

#include "drivers/asus/asus_aura_link.h"
#include "drivers/common/io_fail.h"
#include "boards/lights_log.h"
#include "drivers/common/text_format.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace Tx75 {

const std::vector<int>& leds() {
    static const std::vector<int> l = [] {
        const std::set<std::pair<int, int>> empty = {{0, 14}, {3, 13}, {4, 2}, {5, 4},
                                                     {5, 5},  {5, 6},  {5, 8}, {5, 9}};
        std::vector<int> out;
        for (int col = 0; col <= 16; ++col) {
            for (int row = 0; row < 6; ++row) {
                if (!empty.count({row, col})) out.push_back(8 * col + row);
            }
        }
        return out;
    }();
    return l;
}

const std::set<int>& ledSet() {
    static const std::set<int> s(leds().begin(), leds().end());
    return s;
}

platform::HidDeviceRef iface() {
    return AuraKb::iface(pid);
}

std::vector<uint8_t> mode(bool on) {
    std::vector<uint8_t> p(64, 0);
    p[0] = 0x74;
    p[4] = on ? 0x01 : 0x00;
    return p;
}

std::vector<std::vector<uint8_t>> packets(std::span<const int> list, std::span<const uint8_t> frame,
                                          const std::map<int, int>& extra) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t start = 0; start < list.size(); start += size_t(perPacket)) {
        const size_t n = std::min(list.size(), start + size_t(perPacket)) - start;
        std::vector<uint8_t> p(64, 0);
        p[0] = 0xC0;
        p[1] = 0x83;
        p[3] = uint8_t(n);
        for (size_t j = 0; j < n; ++j) {
            const int s = list[start + j];
            const auto it = extra.find(s);
            const int src = it != extra.end() ? it->second : s;
            p[4 + 4 * j] = uint8_t(s);
            if (src >= 0 && frame.size() >= size_t(3 * src + 3)) {
                std::copy_n(frame.begin() + 3 * src, 3, p.begin() + std::ptrdiff_t(5 + 4 * j));
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

bool allowed(std::span<const uint8_t> p) {
    if (p.size() != 64 || p[0] != 0xC0 || p[1] != 0x83 || p[2] != 0) return false;
    const size_t n = p[3];
    if (n < 1 || n > 15) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!ledSet().count(p[4 + 4 * i])) return false;
    }
    return std::all_of(p.begin() + std::ptrdiff_t(4 + 4 * n), p.end(),
                       [](uint8_t b) { return b == 0; });
}

}  // namespace Tx75

Tx75Link::Tx75Link(std::string tag, const std::vector<int>& lights,
                   const std::vector<std::pair<int64_t, int64_t>>& extra,
                   std::shared_ptr<LinkTime> time)
    : tag_(std::move(tag)),
      time_(std::move(time)),
      rate_(time_->now()),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(FF00 / 1;先关 Gear Link 网页、退出 Armoury Crate)"},
            {.find = [] { return Tx75::iface(); },
             .opened = [this](platform::HidHandle& dev) { return setUp(dev); },
             .gone = [this] { swOn_ = false; },
             .handBack = [this](platform::HidHandle& dev) { handBack(dev); }}) {
    const auto& ok = Tx75::ledSet();
    std::set<int> all;
    for (const auto& [led, owner] : extra) {
        if (led < 0 || led > 255 || !ok.count(int(led))) continue;
        extra_.emplace(int(led), int(owner));  // the first pair for an LED wins
        all.insert(int(led));
    }
    for (int s : lights) {
        if (ok.count(s)) all.insert(s);
    }
    lights_.assign(all.begin(), all.end());
}

Tx75Link::~Tx75Link() {
    // A link dropped while it still holds the keyboard in software mode
    // gives it back rather than leave it dark on its last frame.
    (void)core_.write([this] {
        if (core_.dev()) handBack(*core_.dev());
        core_.drop();
        return true;
    });
}

bool Tx75Link::setUp(platform::HidHandle& dev) {
    const double now = time_->now();
    const auto on = Tx75::mode(true);
    const HidResult r = dev.setReport(HidReportType::output, 0, on);
    if (r != HidResult::ok) {
        log(format("进软件控灯模式(74 01)发送失败 %s,10 秒后再试",
                   ioFailText(r).c_str()));
        core_.retryAfter(10.0);
        return false;
    }
    swOn_ = true;
    time_->sleep(0.15);
    core_.setTakenOver(true);
    prev_.clear();
    rate_.reset(now);
    const size_t n = rawAll.load(std::memory_order_acquire) ? Tx75::leds().size() : lights_.size();
    log("灯光接口已连上(0B05:1D68 FF00 / 1),已进软件控灯模式(74 01),推色 C0 83,每帧 " +
        std::to_string(n) + " 颗灯、" + std::to_string((n + 14) / 15) + " 包,不等回包");
    return true;
}

bool Tx75Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool Tx75Link::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen() || !core_.dev()) return false;
    static const std::map<int, int> none;
    const bool raw = rawAll.load(std::memory_order_acquire);
    const auto pkts =
        raw ? Tx75::packets(Tx75::leds(), frame, none) : Tx75::packets(lights_, frame, extra_);
    std::vector<uint8_t> all;
    for (const auto& p : pkts) all.insert(all.end(), p.begin(), p.end());
    const double now = time_->now();
    if (all == prev_ && now - lastSent_ < keepAlive) return true;
    for (size_t i = 0; i < pkts.size(); ++i) {
        if (!Tx75::allowed(pkts[i])) {
            log("白名单拦下一包,不发");
            return false;
        }
        if (i > 0) time_->sleep(0.001);
        if (!core_.dev()) return false;  // unplugged during the gap
        const HidResult r = core_.dev()->setReport(HidReportType::output, 0, pkts[i]);
        if (r != HidResult::ok) {
            core_.sendFailedRetryIn(r, 3);
            return false;
        }
    }
    prev_ = std::move(all);
    lastSent_ = now;
    if (auto line = rate_.sent(now)) log(*line);
    return true;
}

void Tx75Link::release() {
    (void)core_.write([this] {
        if (core_.dev()) handBack(*core_.dev());
        core_.drop();
        return true;
    });
}

void Tx75Link::handBack(platform::HidHandle& dev) {
    if (!swOn_) return;
    const auto off = Tx75::mode(false);
    const HidResult r = dev.setReport(HidReportType::output, 0, off);
    log(std::string("退出软件控灯模式(74 00)") +
        (r == HidResult::ok ? "" : format(" 发送失败 %s", ioFailText(r).c_str())));
}

}  // namespace ovik
