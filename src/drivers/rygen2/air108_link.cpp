/*
 * Streams frames to a keyboard as feature reports and puts back the lighting settings it read on
 * opening. send() opens the interface on demand and writes the frame page by page, while delayed
 * keepTick() calls repeat it when the picture stands still. A failed send, release() and quit()
 * all end in finish(), which writes the settings back and closes the interface. Each connection
 * has its own keepGen_ value, and raising it retires the keeper of the one before.
 */
#include "drivers/rygen2/air108_link.h"

#include <algorithm>
#include <thread>

#include "boards/lights_log.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/common/text_format.h"
#include "platform/ovik_run.h"
#include "platform/serial_queue.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace {

constexpr size_t kFrame = 378;  // 126 LEDs
constexpr size_t kPages = 7;
// Seven pages hold 392 bytes, 14 more than a frame, so the last page carries 42 frame bytes and 14
// zeros.
constexpr size_t kPageData = 56;
constexpr double kStill = 0.3;
constexpr double kKeeperLook = 0.03;

std::string lowerHex(const std::vector<uint8_t>& b, size_t n) {
    std::string out;
    for (size_t i = 0; i < n && i < b.size(); ++i) {
        if (i) out += ' ';
        out += format("%02x", unsigned(b[i]));
    }
    return out;
}

}  // namespace

std::shared_ptr<Air108Link> Air108Link::make(Options o) {
    auto l = std::shared_ptr<Air108Link>(new Air108Link(std::move(o)));
    if (l->o_.quitHook && !platform::OvikRun::snapshot()) {
        // Weak, so that the enrolled hook does not keep the link alive.
        std::weak_ptr<Air108Link> weak = l;
        // The quit writes the lighting back once the frame, release or
        // keeper turn on its way let its pass go.
        l->quitHook_ = QuitHandBack::enrol(l->o_.target.tag, l->fence_, [weak] {
            if (auto self = weak.lock()) self->quit();
        });
    }
    return l;
}

std::shared_ptr<Air108Link> Air108Link::make() {
    return make(Options{.target = Air108::model().target()});
}

Air108Link::Air108Link(Options o) : o_(std::move(o)), time_(o_.time) {}

// Closes the interface without writing the settings back, so release() or quit() has to come
// before the last reference goes.
Air108Link::~Air108Link() {
    quitHook_.reset();
    std::lock_guard hold(lk_);
    ++keepGen_;
    if (dev_) dev_->close();
}

void Air108Link::log(const std::string& m) const {
    LightsLog::write("[" + o_.target.tag + "] " + m);
}

uint64_t Air108Link::generation() const {
    std::lock_guard hold(lk_);
    return keepGen_;
}

Air108Link::Bytes Air108Link::page(const Bytes& buffer, int p) {
    Bytes out(64, 0);
    out[0] = 0x0F;
    out[1] = 0x01;
    out[2] = uint8_t(p);
    out[3] = 0x38;
    // Only the last page carries the 1. For p = 6 the data starts at 336 and fills bytes 8 to 63
    // from buffer bytes 336 to 391.
    out[4] = p == int(kPages) - 1 ? 1 : 0;
    out[7] = Air108::ck(out, 7);
    const size_t from = size_t(p) * kPageData;
    for (size_t i = 0; i < kPageData && from + i < buffer.size(); ++i)
        out[8 + i] = buffer[from + i];
    return out;
}

Air108Link::Bytes Air108Link::restorePacket(const Bytes& orig) {
    Bytes out(64, 0);
    // The write command takes the place of the reply's 0x87; bytes 1 to 7 are carried over
    // unchanged, and the checksum follows them.
    out[0] = 0x07;
    for (size_t i = 1; i < 8 && i < orig.size(); ++i) out[i] = orig[i];
    out[8] = Air108::ck(out, 8);
    return out;
}

bool Air108Link::allowed(const Bytes& k, const std::optional<Bytes>& restore) {
    // 0x48 is the sum of the fixed bytes 0x0F, 0x01 and 0x38, so byte 7 must be the complement of
    // the header's sum. For page 6 that is 6 + 1 + 0x48 = 0x4F, and byte 7 must be 0xB0. The
    // colour bytes are not checked.
    if (k.size() == 64 && k[0] == 0x0F && k[1] == 0x01 && k[2] <= 6 && k[3] == 0x38 &&
        k[4] == (k[2] == 6 ? 1 : 0) && k[5] == 0 && k[6] == 0 &&
        uint8_t((k[2] + k[4] + 0x48) ^ k[7]) == 0xFF)
        return true;
    return restore && k == *restore;
}

int Air108Link::put(const platform::HidHandleRef& dev, const Bytes& packet) {
    // Frames, the write-back and write() all come through here, so each packet meets the guard
    // before it reaches the device.
    if (!allowed(packet, restore_)) {
        log("拒发 " + lowerHex(packet, 9));
        return platform::ioreturn::notPermitted;
    }
    return platform::ioReturnCode(dev->setReport(HidReportType::feature, 0, packet));
}

int Air108Link::write(const Bytes& packet) {
    std::lock_guard hold(lk_);
    if (!dev_) return platform::ioreturn::notOpen;
    std::lock_guard exchange(Air108::io());
    return put(dev_, packet);
}

int Air108Link::writeFrame(const platform::HidHandleRef& dev, const Bytes& frame) {
    Bytes buf(kPages * kPageData, 0);
    std::copy_n(frame.begin(), std::min(frame.size(), kFrame), buf.begin());
    for (size_t p = 0; p < kPages; ++p) {
        if (p > 0) time_->sleep(0.003);
        if (const int rc = put(dev, page(buf, int(p))); rc != 0) return rc;
    }
    // Stamped only after all seven pages went out. A failed repeat leaves the old time, so the
    // keeper tries again at its next look.
    lastWrite_ = time_->now();
    return 0;
}

// Finds, opens and questions the keyboard without holding lk_, and takes the lock only to read or
// store the link's state.
bool Air108Link::ensureOpen() {
    {
        std::lock_guard hold(lk_);
        if (quit_) return false;
        if (dev_) return true;
        const double now = time_->now();
        if (now - lastTry_ < 1.0) return false;
        lastTry_ = now;
    }
    const auto found = o_.target.iface ? o_.target.iface() : nullptr;
    platform::HidHandleRef v = found ? platform::hidOpen(found) : nullptr;
    if (!v) {
        std::lock_guard hold(lk_);
        // Logged once, then silent until an open succeeds.
        if (connected_ || !loggedFail_) {
            log("找不到 / 打不开灯光接口(" + o_.target.hint + ")");
            loggedFail_ = true;
        }
        connected_ = false;
        return false;
    }
    std::optional<Bytes> info, settings;
    {
        std::lock_guard exchange(Air108::io());
        info = Air108::query(*v, 0x8F, *time_);
        if (info) settings = Air108::query(*v, 0x87, *time_);
    }
    const int model = info ? Air108::didOf(*info) : 0;
    if (!info || !o_.target.dids.contains(model) || (*info)[9] == 1) {
        log("8F 型号不对 / 在 bootloader / 没回包,不推:" +
            (info ? lowerHex(*info, 12) : std::string("无")));
        v->close();
        std::lock_guard hold(lk_);
        loggedFail_ = true;
        // Set ahead of now to stretch the one-second gap tested above: now + 9 allows the next
        // attempt in 10 s, and the now + 4 below in 5 s.
        lastTry_ = time_->now() + 9;
        return false;
    }
    if (!settings) {
        log("读不到原灯效(87),没法保证写回,不推");
        v->close();
        std::lock_guard hold(lk_);
        lastTry_ = time_->now() + 4;
        return false;
    }
    const Bytes orig(settings->begin(), settings->begin() + 8);
    {
        std::lock_guard hold(lk_);
        // Tested again because quit() can have set it while the queries ran without lk_.
        if (quit_) {
            v->close();
            return false;
        }
        orig_ = orig;
        restore_ = restorePacket(orig);
        dev_ = v;
        connected_ = true;
        loggedFail_ = false;
        prev_.reset();
        frames_ = 0;
    }
    const auto& di = found->info();
    log(format("灯光接口已连上(%04X:%04X,型号号 %d,固件 %d);原灯效 ",
               unsigned(di.has(platform::HidProperty::vendorId) ? di.vendorId : 0),
               unsigned(di.has(platform::HidProperty::productId) ? di.productId : 0), model,
               (*info)[7] + 256 * (*info)[8]) +
        lowerHex(orig, 8) + format(";静态画面 %.0fms 补发", kStill * 1000));
    // Called after the block above, since startKeeper() locks lk_ itself and the mutex is not
    // recursive.
    startKeeper();
    return true;
}

bool Air108Link::send(const Frame& frame) {
    const WriteFence::Pass pass = fence_->enter();
    if (!pass) return false;
    if (!ensureOpen()) return false;
    Bytes buf(kFrame, 0);
    // Cut or zero-filled to exactly 378 bytes, so that comparing it with prev_ compares whole
    // frames.
    std::copy_n(frame.begin(), std::min(frame.size(), kFrame), buf.begin());
    int rc = 0;
    {
        std::lock_guard hold(lk_);
        if (!dev_ || quit_) return false;
        // An unchanged frame less than 0.3 s after the last write counts as sent without touching
        // the keyboard.
        if (prev_ && *prev_ == buf && time_->now() - lastWrite_ < kStill) return true;
        {
            std::lock_guard exchange(Air108::io());
            rc = writeFrame(dev_, buf);
        }
        if (rc == 0) {
            prev_ = std::move(buf);
            // Tells finish() that there is something to write back.
            streamed_ = true;
            if (++frames_ == 1) log("开始推 0F 实时帧");
            return true;
        }
    }
    log(format("发送失败 %s,断开重连", ioFailText(rc).c_str()));
    // finish() takes lk_, so it runs only after the block above has let go of it.
    finish();
    return false;
}

void Air108Link::keepLater(std::weak_ptr<Air108Link> weak, uint64_t g) {
    // Each look is delayed work on the keepers' queue: no thread of its own
    // sleeps between looks, and the quit's drain ends the keeper.
    platform::sharedQueue("ovik.keep.air108").asyncAfter(kKeeperLook, [weak, g] {
        auto self = weak.lock();
        if (!self || !self->keepTick(g)) return;
        keepLater(weak, g);
    });
}

void Air108Link::startKeeper() {
    uint64_t g = 0;
    {
        std::lock_guard hold(lk_);
        // Raised even when no keeper is wanted, so that keepTick(generation()) can be driven by
        // hand.
        g = ++keepGen_;
    }
    if (!o_.keeper) return;
    keepLater(weak_from_this(), g);
}

bool Air108Link::keepTick(uint64_t g) {
    const WriteFence::Pass pass = fence_->enter();
    if (!pass) return false;
    std::lock_guard hold(lk_);
    // Example: a keeper of generation 3 is still queued when a reconnect raises the value to 4 in
    // finish() and 5 in startKeeper(). Its next look ends it, and two keepers do not run side by
    // side.
    if (keepGen_ != g) return false;
    if (dev_ && prev_ && time_->now() - lastWrite_ >= kStill) {
        int rc = 0;
        {
            std::lock_guard exchange(Air108::io());
            rc = writeFrame(dev_, *prev_);
        }
        ++keepN_;
        // A failed repeat is only logged and the interface stays open; giving back and
        // reconnecting is left to send().
        if (rc != 0) log(format("补发失败 %s", ioFailText(rc).c_str()));
    }
    return true;
}

void Air108Link::release() {
    (void)fence_->pass([this] {
        releaseNow();
        return true;
    });
}

// Takes no fence pass of its own, because quit() arrives here with the fence already closed.
void Air108Link::releaseNow() {
    {
        std::lock_guard hold(lk_);
        if (dev_) {
            log("停止发送(推了 " + std::to_string(frames_) + " 帧,补发 " + std::to_string(keepN_) +
                " 次)");
        }
    }
    finish();
}

void Air108Link::finish() {
    std::lock_guard hold(lk_);
    ++keepGen_;
    if (dev_ && streamed_ && restore_) {
        std::unique_lock exchange(Air108::io());
        const int rc = put(dev_, *restore_);
        time_->sleep(0.18);
        if (rc != 0) {
            // Let go before logging, so that other exchanges do not wait for the log.
            exchange.unlock();
            log(format("写回原灯效失败 %s", ioFailText(rc).c_str()));
        } else {
            const auto back = Air108::query(*dev_, 0x87, *time_);
            exchange.unlock();
            // Bytes 1 to 7 only: byte 0 is 0x87 in the reply but 0x07 in the packet, and byte 8 of
            // the packet is its checksum.
            const bool same =
                back && std::equal(back->begin() + 1, back->begin() + 8, restore_->begin() + 1);
            log(std::string("已写回原灯效") +
                (same ? ",读 87 核对一致" : ",读 87 核对不一致 / 没回包"));
        }
    }
    // Cleared whether or not the write-back succeeded. A second finish(), as when quit() follows
    // release(), finds no dev_ and writes nothing.
    streamed_ = false;
    prev_.reset();
    if (dev_) dev_->close();
    dev_.reset();
    connected_ = false;
}

void Air108Link::quit() {
    // No frame or keeper turn starts after this; the quit runs it once the
    // last one let its pass go (a direct call closes the fence here).
    fence_->close();
    {
        std::lock_guard hold(lk_);
        // Set before the hand-back, so that ensureOpen() cannot take the keyboard again
        // afterwards.
        quit_ = true;
    }
    releaseNow();
}

}  // namespace ovik
