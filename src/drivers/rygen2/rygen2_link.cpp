#include "drivers/rygen2/rygen2_link.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "boards/lights_log.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "platform/serial_queue.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace {

constexpr size_t kFrame = 378;  // 126 LEDs
constexpr size_t kPages = 7;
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
    return std::shared_ptr<Air108Link>(new Air108Link(std::move(o)));
}

std::shared_ptr<Air108Link> Air108Link::make() {
    return make(Options{.target = Air108::model().target()});
}

Air108Link::Air108Link(Options o)
    : o_(std::move(o)),
      time_(o_.time),
      core_({.tag = o_.target.tag,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(" + o_.target.hint + ")",
             .quitHook = o_.quitHook,
             // The replies are read back as feature reports: no input.
             .inputInPlace = true},
            {.find = [this] { return o_.target.iface ? o_.target.iface() : nullptr; },
             .opened = [this](platform::HidHandle& dev) { return setUp(dev); },
             .handBack = [this](platform::HidHandle&) { releaseNow(); }}) {}

Air108Link::~Air108Link() {
    ++keepGen_;
}

uint64_t Air108Link::generation() const {
    return keepGen_.load();
}

Air108Link::Bytes Air108Link::page(const Bytes& buffer, int p) {
    Bytes out(64, 0);
    out[0] = 0x0F;
    out[1] = 0x01;
    out[2] = uint8_t(p);
    out[3] = 0x38;
    out[4] = p == int(kPages) - 1 ? 1 : 0;
    out[7] = Air108::ck(out, 7);
    const size_t from = size_t(p) * kPageData;
    for (size_t i = 0; i < kPageData && from + i < buffer.size(); ++i)
        out[8 + i] = buffer[from + i];
    return out;
}

Air108Link::Bytes Air108Link::restorePacket(const Bytes& orig) {
    Bytes out(64, 0);
    out[0] = 0x07;
    for (size_t i = 1; i < 8 && i < orig.size(); ++i) out[i] = orig[i];
    out[8] = Air108::ck(out, 8);
    return out;
}

bool Air108Link::allowed(const Bytes& k, const std::optional<Bytes>& restore) {
    if (k.size() == 64 && k[0] == 0x0F && k[1] == 0x01 && k[2] <= 6 && k[3] == 0x38 &&
        k[4] == (k[2] == 6 ? 1 : 0) && k[5] == 0 && k[6] == 0 &&
        uint8_t((k[2] + k[4] + 0x48) ^ k[7]) == 0xFF)
        return true;
    return restore && k == *restore;
}

int Air108Link::put(platform::HidHandle& dev, const Bytes& packet) {
    if (!allowed(packet, restore_)) {
        log("拒发 " + lowerHex(packet, 9));
        return platform::ioreturn::notPermitted;
    }
    return platform::errorCode(dev.setReport(HidReportType::feature, 0, packet));
}

int Air108Link::write(const Bytes& packet) {
    platform::HidHandle* const dev = core_.dev();
    if (!dev) return platform::ioreturn::notOpen;
    return put(*dev, packet);
}

int Air108Link::writeFrame(const Bytes& frame) {
    platform::HidHandle* const dev = core_.dev();
    if (!dev) return platform::ioreturn::notOpen;
    Bytes buf(kPages * kPageData, 0);
    std::copy_n(frame.begin(), std::min(frame.size(), kFrame), buf.begin());
    for (size_t p = 0; p < kPages; ++p) {
        if (p > 0) time_->sleep(0.003);
        if (const int rc = put(*dev, page(buf, int(p))); rc != 0) return rc;
    }
    turns_.stamp(time_->now());
    return 0;
}

void Air108Link::wrote(Bytes frame) {
    const bool first = turns_.wrote(std::move(frame)).frames == 1;
    streamed_ = true;
    if (first) log("开始推 0F 实时帧");
}

bool Air108Link::setUp(platform::HidHandle& v) {
    std::optional<Bytes> info, settings;
    {
        const ExchangeTurns::Turn turn = Air108::exchanges().tryTake(v.device());
        if (!turn) {
            // A probe asks this interface just now: the next attempt.
            core_.retryAfter(1);
            return false;
        }
        info = Air108::query(v, 0x8F, *time_);
        if (info) settings = Air108::query(v, 0x87, *time_);
    }
    const int model = info ? Air108::didOf(*info) : 0;
    if (!info || !o_.target.dids.contains(model) || (*info)[9] == 1) {
        log("8F 型号不对 / 在 bootloader / 没回包,不推:" +
            (info ? lowerHex(*info, 12) : std::string("无")));
        core_.retryAfter(10);
        return false;
    }
    if (!settings) {
        log("读不到原灯效(87),没法保证写回,不推");
        core_.retryAfter(5);
        return false;
    }
    const Bytes orig(settings->begin(), settings->begin() + 8);
    orig_ = orig;
    restore_ = restorePacket(orig);
    streamed_ = false;
    turns_.forget();
    turns_.resetCounts(false);
    core_.setTakenOver(true);
    const auto& di = v.info();
    log(format("灯光接口已连上(%04X:%04X,型号号 %d,固件 %d);原灯效 ",
               unsigned(di.has(platform::HidProperty::vendorId) ? di.vendorId : 0),
               unsigned(di.has(platform::HidProperty::productId) ? di.productId : 0), model,
               (*info)[7] + 256 * (*info)[8]) +
        lowerHex(orig, 8) + format(";静态画面 %.0fms 补发", kStill * 1000));
    startKeeper();
    return true;
}

bool Air108Link::send(const Frame& frame) {
    Bytes buf(kFrame, 0);
    std::copy_n(frame.begin(), std::min(frame.size(), kFrame), buf.begin());
    return core_.write([&] { return sendFrame(std::move(buf)); });
}

bool Air108Link::sendFrame(Bytes buf) {
    // While the keeper repeats the last frame it writes this one as soon as
    // it is done.
    const LinkTurns::Player turn = turns_.playerTake(buf);
    if (!turn.taken) return true;
    struct End {
        LinkTurns& turns;
        ~End() { turns.end(); }
    } end{turns_};
    // A frame the keeper wrote for this thread failed: give back, reconnect.
    if (turn.broken) finish();
    if (!core_.ensureOpen()) return false;
    if (turns_.fresh(buf, time_->now(), kStill)) return true;
    const int rc = writeFrame(buf);
    if (rc == 0) {
        wrote(std::move(buf));
        return true;
    }
    log(format("发送失败 %s,断开重连", ioFailText(rc).c_str()));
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
    const uint64_t g = ++keepGen_;
    if (!o_.keeper) return;
    keepLater(weak_from_this(), g);
}

bool Air108Link::keepTick(uint64_t g) {
    bool alive = true;
    (void)core_.write([&] {
        if (keepGen_.load() != g) {
            alive = false;
            return false;
        }
        // While the player writes, the frame is fresh anyway.
        const auto frame = turns_.keeperTake(time_->now(), kStill);
        if (!frame) return true;
        const int rc = writeFrame(*frame);
        turns_.repeated();
        if (rc != 0) log(format("补发失败 %s", ioFailText(rc).c_str()));
        // Then the frame the player left meanwhile (the newest), until none
        // is left.
        while (auto next = turns_.keeperNext()) {
            const int sent = writeFrame(*next);
            if (sent == 0) {
                wrote(std::move(*next));
                continue;
            }
            // The player's next frame gives back and reconnects.
            log(format("发送失败 %s,断开重连", ioFailText(sent).c_str()));
            turns_.keeperFailed();
        }
        return true;
    });
    // After the quit began no turn comes any more.
    return alive && !core_.quitting();
}

void Air108Link::release() {
    (void)core_.write([this] {
        releaseNow();
        return true;
    });
}

void Air108Link::releaseNow() {
    // The keeper ends, and its repeat on the way is waited for: that is one
    // frame's write, on the player's thread.
    ++keepGen_;
    turns_.takeWaiting();
    if (core_.dev()) {
        log("停止发送(推了 " + std::to_string(turns_.frames()) + " 帧,补发 " +
            std::to_string(turns_.repeats()) + " 次)");
    }
    finish();
    turns_.end();
}

void Air108Link::finish() {
    ++keepGen_;
    platform::HidHandle* const dev = core_.dev();
    if (dev && streamed_ && restore_) {
        const int rc = put(*dev, *restore_);
        time_->sleep(0.18);
        if (rc != 0) {
            log(format("写回原灯效失败 %s", ioFailText(rc).c_str()));
        } else {
            std::optional<Bytes> back;
            if (const ExchangeTurns::Turn turn = Air108::exchanges().tryTake(dev->device())) {
                back = Air108::query(*dev, 0x87, *time_);
            }
            const bool same =
                back && std::equal(back->begin() + 1, back->begin() + 8, restore_->begin() + 1);
            log(std::string("已写回原灯效") +
                (same ? ",读 87 核对一致" : ",读 87 核对不一致 / 没回包"));
        }
    }
    streamed_ = false;
    turns_.forget();
    core_.drop();
}

}  // namespace ovik
