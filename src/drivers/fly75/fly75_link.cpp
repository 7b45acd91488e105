/*
 * Drives a Fly75 keyboard: opens its lighting interface, reads its matrix and LED layout, then
 * sends frames as numbered pages. Opening runs setUp(), which asks its questions through req() and
 * fills the row count, LED order and page count that sendFrame() relies on. LinkCore owns the
 * device handle and decides when to open, and both send() and release() go through its write().
 * Requests and pages share one sequence counter.
 */
#include "drivers/fly75/fly75_link.h"

#include <algorithm>
#include <atomic>

#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "platform/threads/run_loop.h"

namespace ovik {

namespace Fly75 {

platform::HidDeviceRef iface(const Model& m) {
    platform::HidMatch q;
    q.vendorId = uint32_t(m.vid);
    q.productId = uint32_t(m.pid);
    q.primaryUsagePage = 0xFF00;
    q.primaryUsage = 1;
    const auto list = HidFind::devices(q);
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
    // Makes every report exactly 64 bytes, as the keyboard's requests are.
    b.resize(64, 0);
    const auto r = dev->setReport(platform::HidReportType::output, 0, b);
    if (r == platform::HidResult::ok) return true;
    core_.logSendFailed(r, LinkCore::kReconnect);
    return false;
}

Fly75Link::Bytes Fly75Link::req(const Bytes& body, double wait) {
    pid_ = next(pid_);
    // Cleared before sending, so that an earlier report cannot be taken for this answer.
    reply_.clear();
    if (!out(Fly75::request(pid_, body))) return {};
    const double deadline = time_->now() + wait;
    while (time_->now() < deadline) {
        // The input callback fills reply_ while the run loop turns; without this call no answer
        // would be seen. An empty result means the send failed or the wait ran out.
        time_->runLoop(0.002);
        if (auto r = Fly75::answer(reply_, pid_, body)) return *r;
    }
    return {};
}

bool Fly75Link::setUp() {
    core_.setConnected(true);
    // The present row and column counts go in as fallbacks for a keyboard that reports 0. A
    // missing reply leaves gen1_ unset, so a later open may try again.
    const auto info = Fly75::info(req({0x01}, 0.5), rows_, usedCols_);
    if (!info) {
        log("读不到设备信息,不接管");
        return false;
    }
    rows_ = info->rows;
    usedCols_ = info->usedCols;
    v2_ = info->v2;
    log("设备信息:协议 " + info->protocol + "(" + (v2_ ? "二代灯光" : "一代灯光") + ")," +
        std::to_string(rows_) + " 行 " + std::to_string(usedCols_) + " 列,固件 " + info->firmware);
    if (!v2_) {
        // gen1_ is not cleared again, and the mayOpen hook refuses while it is set, so this link
        // stays off for good.
        gen1_ = true;
        log("一代灯光还没有不存盘的实时写法,不接管");
        return false;
    }
    // setUp() can run again after a reconnect, and old rows must not stay in front of the new
    // ones. Each row adds 17 masks even if fewer columns are used, which keeps row * 17 + column
    // valid in ledOrder().
    masks_.clear();
    for (int r = 0; r < rows_; ++r) {
        const Bytes layout = req({0x30, 0x01, 0x00, uint8_t(r)}, 0.3);
        const Bytes row = Fly75::rowMasks(layout, usedCols_);
        masks_.insert(masks_.end(), row.begin(), row.end());
        if (!Fly75::layoutWhole(layout, usedCols_)) {
            log("读不到第 " + std::to_string(r) + " 行灯珠布局,按每键一颗(底部)算");
        }
    }
    order_ = Fly75::ledOrder(masks_, rows_, usedCols_);
    // Rounds up to whole pages of 19 LEDs: 102 LEDs give 120 / 19 = 6.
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
    // Comes first, because the lines below use the rows, order and pages that setUp() read.
    if (!core_.ensureOpen()) return false;
    const Bytes leds = Fly75::colours(frame, rows_, extra_);
    for (int page = 1; page <= pages_; ++page) {
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many pages outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) return false;
        pid_ = next(pid_);
        if (!out(Fly75::page(pid_, pages_, page, leds, order_))) {
            // A frame with a lost page is given up and the device dropped, so the next send has to
            // open it again.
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
