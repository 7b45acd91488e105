#include "drivers/hp/hp_gt06_rx_link.h"

#include <algorithm>

#include "boards/lights_log.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "drivers/hp/hp_link.h"

namespace ovik {

namespace HpGt06RxCodec {

namespace {

Bytes report(const Bytes& body) {
    Bytes r(64, 0);
    r[0] = HpGt06Codec::rid;
    std::copy_n(body.begin(), std::min<size_t>(body.size(), 63), r.begin() + 1);
    return r;
}

Bytes body(const Bytes& r) {
    if (r.size() == 64 && r[0] == HpGt06Codec::rid) return Bytes(r.begin() + 1, r.end());
    return r;
}

uint8_t sum8(const Bytes& b, size_t from, size_t to) {
    unsigned s = 0;
    for (size_t i = from; i < to; ++i) s += b[i];
    return uint8_t(s);
}

}  // namespace

std::optional<std::vector<Bytes>> frames(const Bytes& wired, int& sync) {
    if (wired.size() != 64 || wired[0] != HpGt06Codec::rid) return std::nullopt;
    const uint8_t cmd = wired[1], param = wired[2];
    const bool read =
        (cmd == 0xA1 && param == 0) ||
        (cmd == 0x82 && (param == 0x01 || param == 0x02 || param == 0x0E || param == 0x0F));
    if (!read) return std::nullopt;
    const int total = (64 + frameData - 1) / frameData;
    std::vector<Bytes> out;
    for (int i = 1; i <= total; ++i) {
        const size_t from = size_t((i - 1) * frameData);
        const size_t n = std::min<size_t>(frameData, 64 - from);
        const int s = sync + 1;
        sync = s % 8;
        Bytes b = {0x66, uint8_t(((s >> 2) & 1) << 7 | total), uint8_t(((s >> 1) & 1) << 7 | i),
                   uint8_t((s & 1) << 7 | int(n))};
        b.insert(b.end(), wired.begin() + long(from), wired.begin() + long(from + n));
        b.push_back(sum8(b, 0, b.size()));
        out.push_back(report(b));
    }
    return out;
}

std::optional<RxFrame> parse(const Bytes& r) {
    const Bytes b = body(r);
    if (b.size() <= 4 || b[0] != 0x66) return std::nullopt;
    const size_t n = b[3] & 0x7F;
    if (n > size_t(frameData) || b.size() <= 4 + n) return std::nullopt;
    if (b[4 + n] != sum8(b, 0, 4 + n)) return std::nullopt;
    RxFrame f;
    f.total = b[1] & 0x7F;
    f.current = b[2] & 0x7F;
    f.sync = (b[1] >> 7) * 4 + (b[2] >> 7) * 2 + (b[3] >> 7);
    if (n == 0) {
        f.isAck = true;
        return f;
    }
    if (f.total < 1 || f.current < 1 || f.current > f.total) return std::nullopt;
    f.data.assign(b.begin() + 4, b.begin() + 4 + long(n));
    return f;
}

std::optional<Bytes> ack(const Bytes& r) {
    const Bytes b = body(r);
    if (b.size() <= 3 || b[0] != 0x66) return std::nullopt;
    Bytes a = {0x66, b[1], b[2], uint8_t(b[3] & 0x80)};
    a.push_back(sum8(a, 0, 4));
    return report(a);
}

int key(int total, int current, int sync) {
    return current + 256 * total + 65536 * sync;
}

std::optional<int> keyOf(const Bytes& r) {
    const Bytes b = body(r);
    if (b.size() <= 3 || b[0] != 0x66) return std::nullopt;
    return key(b[1] & 0x7F, b[2] & 0x7F, (b[1] >> 7) * 4 + (b[2] >> 7) * 2 + (b[3] >> 7));
}

std::optional<std::vector<Bytes>> realtime(int type, const Bytes& data, int beadCount) {
    if (type == 3) {
        if (beadCount < 104 || data.size() != size_t(2 * beadCount)) return std::nullopt;
    } else if (type == 2) {
        if (data.size() != 3) return std::nullopt;
    } else if (type == 1) {
        if (!HpGt06Codec::packets(0x08, 0x01, data)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (data.size() > size_t(rtData * maxRtPackets)) return std::nullopt;
    const size_t count = std::max<size_t>(1, (data.size() + rtData - 1) / rtData);
    std::vector<Bytes> out;
    for (size_t k = 0; k < count; ++k) {
        Bytes r(64, 0);
        r[0] = HpGt06Codec::rid;
        r[1] = 0x08;
        r[2] = uint8_t(count);
        r[3] = uint8_t(k);
        const size_t from = k * rtData;
        const size_t n = std::min<size_t>(rtData, data.size() - std::min(data.size(), from));
        r[4] = uint8_t(type << 4 | int(n));
        std::copy_n(data.begin() + long(from), n, r.begin() + 5);
        r[19] = uint8_t(0xFF - sum8(r, 0, 19));
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<Bytes> beadColors(const Bytes& frame, const HpGt06Codec::BeadTable& beads) {
    if (frame.size() <= 320 || !HpGt06Codec::beadTableOK(beads)) return std::nullopt;
    std::vector<std::pair<uint8_t, uint16_t>> pairs;
    for (int s = 1; s <= 106; ++s) {
        const uint16_t v = HpGt06Codec::rgb565(&frame[size_t(3 * s)]);
        for (uint8_t led : beads[size_t(s)]) pairs.emplace_back(led, v);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        if ((a.first & 7) != (b.first & 7)) return (a.first & 7) < (b.first & 7);
        return (a.first >> 3) < (b.first >> 3);
    });
    Bytes out;
    for (const auto& [led, v] : pairs) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
    return out;
}

std::optional<std::vector<Bytes>> encode(const Bytes& frame, bool fullBoard,
                                         const std::optional<HpGt06Codec::BeadTable>& beads,
                                         HpGt06Codec::Memory& memory) {
    if (frame.size() <= 320) return std::nullopt;
    if (beads) {
        size_t n = 0;
        for (const auto& e : *beads) n += e.size();
        const auto data = beadColors(frame, *beads);
        if (!data) return std::nullopt;
        return realtime(3, *data, int(n));
    }
    bool uniform = true;
    for (int s = 2; s <= 104 && uniform; ++s) {
        uniform = std::equal(frame.begin() + 3 * s, frame.begin() + 3 * s + 3, frame.begin() + 3);
    }
    if (fullBoard && uniform) return realtime(2, Bytes(frame.begin() + 3, frame.begin() + 6));
    const auto data = HpGt06Codec::frameData(frame, memory);
    if (!data) return std::nullopt;
    return realtime(1, *data);
}

}  // namespace HpGt06RxCodec

// ------------------------------------------------------------ link

namespace R = HpGt06RxCodec;
namespace C = HpGt06Codec;

namespace {
constexpr double kWriteLimit = 0.25;
}

HpGt06RxLink::HpGt06RxLink(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      // Written nothing to keep, it has nothing to give back: the quit only
      // closes it after the last frame.
      core_({.tag = "hp-gt06-24g", .time = time_, .retryGap = 1.0},
            {.find = [] { return HpGt06Rx::iface(); },
             .opened = [this](platform::HidHandle& h) { return prepare(h); },
             .gone =
                 [this] {
                     previous_.reset();
                     beads_.reset();
                     memory_ = {};
                 }}) {}

HpGt06RxLink::~HpGt06RxLink() = default;

void HpGt06RxLink::log(const std::string& m) const {
    core_.log(m);
}

void HpGt06RxLink::setFault() {
    fault_ = true;
    core_.setConnected(false);
    ++errors_;
}

bool HpGt06RxLink::write(const Bytes& r) {
    const double t0 = time_->now();
    platform::HidHandle* dev = core_.dev();
    const platform::HidResult res =
        dev ? dev->setReport(platform::HidReportType::output, C::rid, r, kWriteLimit)
            : platform::HidResult::notOpen;
    const double ms = (time_->now() - t0) * 1000;
    maxSendMs_ = std::max(maxSendMs_, ms);
    if (res == platform::HidResult::ok && ms <= kWriteLimit * 1000) return true;
    setFault();
    log(format("故障停发 rc=%s writeMs=%.1f；不重试", ioFailText(res).c_str(),
               ms));
    return false;
}

bool HpGt06RxLink::acked(int k) const {
    for (const Bytes& r : *inbox_) {
        const auto f = R::parse(r);
        if (f && f->isAck && R::keyOf(r) == k) return true;
    }
    return false;
}

std::optional<HpGt06RxLink::Bytes> HpGt06RxLink::request(const Bytes& wired, bool optional) {
    const auto subs = R::frames(wired, sync_);
    if (!subs) {
        setFault();
        log("分帧白名单拒绝，停止");
        return std::nullopt;
    }
    inbox_->clear();
    const std::string what = format("%02X %02X", unsigned(wired[1]), unsigned(wired[2]));
    const auto checkIo = [this] {
        // A removal delivered by the loop dropped the handle.
        if (!core_.dev() && !fault_) {
            setFault();
            log("输入通道I/O异常，故障停发");
        }
    };
    for (const Bytes& sub : *subs) {
        const int k = *R::keyOf(sub);
        bool ok = false;
        for (int attempt = 0; attempt < 5 && !ok && !fault_; ++attempt) {
            if (!write(sub)) return std::nullopt;
            const double deadline = time_->now() + 0.15;
            while (time_->now() < deadline) {
                time_->runLoop(0.002);
                checkIo();
                if (acked(k)) {
                    ok = true;
                    break;
                }
                if (fault_) break;
            }
        }
        if (!ok) {
            if (!optional) setFault();
            log("分帧应答超时(" + what + ")" + (optional ? "" : "，停止，不重试"));
            return std::nullopt;
        }
    }
    if (fault_) return std::nullopt;
    Bytes answer;
    int expect = 1;
    const double deadline = time_->now() + 2.0;
    while (time_->now() < deadline && !fault_) {
        time_->runLoop(0.002);
        checkIo();
        while (!inbox_->empty() && !fault_) {
            const Bytes r = std::move(inbox_->front());
            inbox_->pop_front();
            const auto f = R::parse(r);
            if (!f || f->isAck) continue;
            const auto a = R::ack(r);
            const double t0 = time_->now();
            platform::HidHandle* dev = core_.dev();
            const auto res =
                dev ? dev->setReport(platform::HidReportType::output, C::rid, *a, kWriteLimit)
                    : platform::HidResult::notOpen;
            const double ms = (time_->now() - t0) * 1000;
            maxSendMs_ = std::max(maxSendMs_, ms);
            if (res != platform::HidResult::ok || ms > kWriteLimit * 1000) {
                setFault();
                log(format("故障停发 rc=%s writeMs=%.1f；不重试",
                           ioFailText(res).c_str(), ms));
                return std::nullopt;
            }
            if (f->current == 1) {
                answer = f->data;
                expect = 2;
            } else if (f->current == expect) {
                answer.insert(answer.end(), f->data.begin(), f->data.end());
                ++expect;
            } else {
                continue;
            }
            if (f->current == f->total) {
                if (answer.size() > 64) answer.resize(64);
                return answer;
            }
        }
    }
    if (!optional) setFault();
    log("分帧回包超时(" + what + ")");
    return std::nullopt;
}

bool HpGt06RxLink::prepare(platform::HidHandle& h) {
    inbox_->clear();
    // Only sub-frames count: the id, size and kind are checked here.
    h.setInputCallback([box = inbox_](uint8_t id, std::span<const uint8_t> r) {
        if (id != C::rid || (r.size() != 63 && r.size() != 64)) return;
        const size_t first = r.size() == 64 ? 1 : 0;
        if (r[first] == 0x08) return;
        box->emplace_back(r.begin(), r.end());
        while (box->size() > 32) box->pop_front();
    });
    // The core drops the receiver once the handshake says no.
    const auto giveUp = [this] { inbox_->clear(); };
    const auto read = [this](C::Read r, bool optional, const std::optional<Bytes>& packet = {}) {
        const auto a = request(packet ? *packet : C::query(r), optional);
        return a ? C::reply(*a, r) : std::nullopt;
    };
    const auto u = read(C::Read::uuid, false);
    uint64_t uv = 0;
    if (u && u->length == 6) {
        for (int i = 0; i < 6; ++i) uv = (uv << 8) | u->data[size_t(i)];
    }
    if (!(u && u->length == 6 && uv == C::uuid && !fault_)) {
        if (!fault_) setFault();
        log("接收器 UUID 不是 150000000005(" +
            (u && u->length == 6 ? format("%llx", (unsigned long long)uv) : std::string("无回包")) +
            ")，不发颜色");
        giveUp();
        return false;
    }
    const auto fw = read(C::Read::firmware, false);
    std::optional<C::Reply> caps, ded;
    if (!fault_) caps = read(C::Read::capabilities, false);
    if (!fault_) ded = read(C::Read::dedicated, false);
    const bool capsOk = caps && caps->length == 10 && (caps->data[9] & 1);
    const bool dedOk = ded && ded->length >= 1 && ded->data[0] == 1;
    if (fault_ || !capsOk || !dedOk) {
        if (!fault_) setFault();
        {
            log("能力位 / 82 0E 无线专用通道不满足(cap=" +
                (caps && caps->length == 10 ? std::to_string(caps->data[9]) : std::string("-")) +
                " 0E=" +
                (ded && ded->length >= 1 ? std::to_string(ded->data[0]) : std::string("-")) +
                ")，不发颜色");
        }
        giveUp();
        return false;
    }
    fullBoard_ = (caps->data[9] & 0x02) != 0;
    beads_.reset();
    if ((caps->data[9] & 0x18) == 0x18) {
        C::BeadTable table(C::slotCount);
        bool ok = true;
        for (int first = 1; first <= C::keyCount && ok; first += C::beadChunk) {
            const int last = std::min(C::keyCount, first + C::beadChunk - 1);
            std::vector<int> ids;
            for (int id = first; id <= last; ++id) ids.push_back(id);
            const auto map = C::beadRecords(read(C::Read::space, true, C::beadQuery(ids)), ids);
            if (!map || fault_) {
                ok = false;
                break;
            }
            for (const auto& [id, leds] : *map) table[size_t(id)] = leds;
        }
        if (ok && !fault_) {
            const std::vector<int> extra = {3584, 2304};
            const auto map = C::beadRecords(read(C::Read::space, true, C::beadQuery(extra)), extra);
            if (map) {
                table[105] = map->count(3584) ? map->at(3584) : std::vector<uint8_t>{};
                table[106] = map->count(2304) ? map->at(2304) : std::vector<uint8_t>{};
            }
            if (!fault_ && C::beadTableOK(table)) beads_ = std::move(table);
        }
    }
    if (fault_) {
        giveUp();
        beads_.reset();
        return false;
    }
    previous_.reset();
    size_t count = 0;
    if (beads_) {
        for (const auto& e : *beads_) count += e.size();
    }
    const std::string fwText =
        fw && fw->length >= 2 ? format("%x", unsigned(fw->data[0] | fw->data[1] << 8)) : "?";
    log("接收器握手通过：UUID150000000005 fw" + fwText + " cap" + std::to_string(caps->data[9]) +
        " 0E=1；实时" +
        (beads_ ? "类型3 全部" + std::to_string(count) + "颗灯珠565"
                : std::string("类型1 颜色组(空格只亮中间)")) +
        "，20fps，不等应答；未写配置");
    // Frames wait for no answer: no callback runs from here on.
    h.setInputCallback({});
    h.unschedule();
    inbox_->clear();
    core_.setConnected(true);
    return true;
}

void HpGt06RxLink::stats() {
    const double now = time_->now();
    const double t = now - statsAt_;
    if (statsAt_ < 0 || t < 10) return;
    log(format(
        "%.1fs writeFps=%.1f packets=%d maxPacketsPerFrame=%d maxWriteMs=%.1f errors=%d "
        "fault=%s",
        t, writes_ / t, packets_, maxPackets_, maxSendMs_, errors_, fault_ ? "true" : "false"));
    statsAt_ = now;
    writes_ = packets_ = errors_ = maxPackets_ = 0;
    maxSendMs_ = 0;
}

bool HpGt06RxLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool HpGt06RxLink::sendFrame(const Frame& frame) {
    const double now = time_->now();
    if (statsAt_ < 0) statsAt_ = now;
    if (now - lastYieldCheck_ > 2.0) {
        lastYieldCheck_ = now;
        const bool wired = HpGt06::isPresent();
        if (wired != yielding_) {
            yielding_ = wired;
            log(wired ? "有线也插着，接收器这边停发" : "有线拔了，接收器这边恢复");
            if (wired) core_.drop();
        }
    }
    if (yielding_) return false;
    if (fault_) {
        stats();
        return false;
    }
    if (!core_.ensureOpen()) {
        stats();
        return false;
    }
    if (frame.size() < 315) {
        stats();
        return false;
    }
    Bytes f(321, 0);
    std::copy_n(frame.begin(), std::min<size_t>(321, frame.size()), f.begin());
    const auto reports = R::encode(f, fullBoard_, beads_, memory_);
    if (!reports) {
        setFault();
        core_.drop();
        log("帧编码 / 白名单校验失败，停止");
        return false;
    }
    const double t = time_->now();
    if (previous_ && *previous_ == *reports && lastSent_ >= 0 && t - lastSent_ < 0.2) return true;
    if (lastSent_ >= 0 && t - lastSent_ < 0.045) return true;
    for (const Bytes& r : *reports) {
        if (!write(r)) {
            core_.drop();
            stats();
            return false;
        }
        ++packets_;
    }
    ++writes_;
    maxPackets_ = std::max(maxPackets_, int(reports->size()));
    lastSent_ = time_->now();
    previous_ = *reports;
    stats();
    return true;
}

void HpGt06RxLink::release() {
    // Once the quit has begun it closes the receiver itself.
    (void)core_.write([this] {
        core_.drop();
        lastSent_ = -1;
        log("已停发；等待固件回原灯效，未写配置恢复");
        return true;
    });
}

}  // namespace ovik
