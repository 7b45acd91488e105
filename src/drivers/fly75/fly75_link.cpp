#include "drivers/fly75/fly75_link.h"

#include <algorithm>
#include <atomic>

#include "boards/hid_find.h"
#include "boards/lights_log.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "platform/run_loop.h"

namespace ovik {

namespace {

std::string text(const Fly75Link::Bytes& r, size_t from, size_t to) {
    std::string s(r.begin() + long(from), r.begin() + long(std::min(to, r.size())));
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

}  // namespace

namespace Fly75 {

platform::HidDeviceRef iface(const Model& m) {
    platform::HidMatch q;
    q.vendorId = uint32_t(m.vid);
    q.productId = uint32_t(m.pid);
    q.primaryUsagePage = 0xFF00;
    q.primaryUsage = 1;
    const auto list = HIDFind::devices(q);
    return list.empty() ? nullptr : list.front();
}

}  // namespace Fly75

Fly75Link::Fly75Link(Fly75::Model model, KeySlots keys, ExtraLeds extra,
                     std::shared_ptr<LinkTime> time)
    : m_(std::move(model)),
      keys_(std::move(keys)),
      extra_(std::move(extra)),
      time_(std::move(time)),
      core_({.tag = m_.id,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(要用 USB 线连接)"},
            {.find = [this] { return Fly75::iface(m_); },
             // A first-generation keyboard is never taken over.
             .mayOpen = [this] { return !gen1_; },
             .opened = [this](platform::HidHandle&) { return setUp(); },
             .input = [this](std::span<const uint8_t> r) { reply_.assign(r.begin(), r.end()); }}) {}

Fly75Link::~Fly75Link() = default;

bool Fly75Link::out(const Bytes& bytes) {
    platform::HidHandle* dev = core_.dev();
    if (!dev) return false;
    Bytes b = bytes;
    b.resize(64, 0);
    const auto r = dev->setReport(platform::HidReportType::output, 0, b);
    if (r == platform::HidResult::ok) return true;
    log(format("发送失败 %s,断开重连", ioFailText(r).c_str()));
    return false;
}

Fly75Link::Bytes Fly75Link::req(const Bytes& body, double wait) {
    pid_ = next(pid_);
    reply_.clear();
    const size_t n = std::min<size_t>(body.size(), 63);
    Bytes b(1 + n, pid_);
    std::copy_n(body.begin(), n, b.begin() + 1);
    if (!out(b)) return {};
    const double deadline = time_->now() + wait;
    while (time_->now() < deadline) {
        time_->runLoop(0.002);
        Bytes r = reply_;
        if (r.size() == 65) r.erase(r.begin());
        if (r.size() >= 2 && r[0] == pid_ && !body.empty() && r[1] == body[0]) {
            if (r.size() > 64) r.resize(64);
            return r;
        }
    }
    return {};
}

bool Fly75Link::setUp() {
    core_.setConnected(true);
    const Bytes info = req({0x01}, 0.5);
    if (info.size() < 58) {
        log("读不到设备信息,不接管");
        return false;
    }
    const std::string protocol = text(info, 50, 55);
    if (info[56] != 0) rows_ = info[56];
    if (info[57] != 0) usedCols_ = info[57];
    v2_ = protocol.size() >= 5 && protocol != "V0.01" && protocol > "V0.01";
    const std::string firmware = text(info, 43, 50);
    log("设备信息:协议 " + protocol + "(" + (v2_ ? "二代灯光" : "一代灯光") + ")," +
        std::to_string(rows_) + " 行 " + std::to_string(usedCols_) + " 列,固件 " + firmware);
    if (!v2_) {
        gen1_ = true;
        log("一代灯光还没有不存盘的实时写法,不接管");
        return false;
    }
    const int used = std::min(usedCols_, Fly75::cols);
    masks_.assign(size_t(rows_ * Fly75::cols), 0);
    for (int r = 0; r < rows_; ++r) {
        const Bytes layout = req({0x30, 0x01, 0x00, uint8_t(r)}, 0.3);
        for (int c = 0; c < used; ++c) {
            masks_[size_t(r * Fly75::cols + c)] =
                layout.size() >= size_t(usedCols_ + 5) ? layout[size_t(5 + c)] : 0x02;
        }
        if (layout.size() < size_t(usedCols_ + 5)) {
            log("读不到第 " + std::to_string(r) + " 行灯珠布局,按每键一颗(底部)算");
        }
    }
    order_.clear();
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < used; ++c) {
            const uint8_t mask = masks_[size_t(r * Fly75::cols + c)];
            for (int bit = 0; bit < 8; ++bit) {
                if (mask & (1 << bit)) order_.push_back(r * Fly75::cols + c);
            }
        }
    }
    pages_ = int((order_.size() + 18) / 19);
    if (pages_ > 255) {
        // The page count travels in one byte.
        log("灯珠太多(" + std::to_string(order_.size()) + " 颗),一帧超过 255 页,不接管");
        gen1_ = true;
        return false;
    }
    log("区域颜色:" + std::to_string(order_.size()) + " 颗灯," + std::to_string(pages_) +
        " 页一帧");
    log("灯光接口已连上");
    return true;
}

bool Fly75Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool Fly75Link::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;
    Bytes leds(size_t(rows_ * Fly75::cols * 3), 0);
    std::copy_n(frame.begin(), std::min(frame.size(), leds.size()), leds.begin());
    for (const auto& [led, owner] : extra_) {
        if (led < 0 || owner < 0 || size_t(3 * led + 3) > leds.size() ||
            size_t(3 * owner + 3) > leds.size()) {
            continue;
        }
        const size_t at = size_t(3 * led);
        if (leds[at] || leds[at + 1] || leds[at + 2]) continue;
        std::copy_n(leds.begin() + 3 * owner, 3, leds.begin() + long(at));
    }
    for (int page = 1; page <= pages_; ++page) {
        pid_ = next(pid_);
        Bytes p(64, 0);
        p[0] = pid_;
        p[1] = 0x31;
        p[3] = 0x01;
        p[4] = 0x06;
        p[5] = uint8_t(pages_);
        p[6] = uint8_t(page);
        for (size_t k = size_t((page - 1) * 19), i = 0; k < order_.size() && i < 19; ++k, ++i) {
            std::copy_n(leds.begin() + 3 * order_[k], 3, p.begin() + long(7 + 3 * i));
        }
        if (!out(p)) {
            core_.drop();
            return false;
        }
    }
    return true;
}

void Fly75Link::release() {
    (void)core_.write([this] {
        core_.drop();
        return true;
    });
}

}  // namespace ovik
