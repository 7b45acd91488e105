#include "drivers/rygen2/rygen2_link.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "log/lights_log.h"
#include "boards/presence_news.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace {

constexpr double kFailureKept = 10.0;
constexpr int kTries = 5;

std::mutex& timeLock() {
    static std::mutex m;  // guards timeSlot()
    return m;
}

std::shared_ptr<LinkTime>& timeSlot() {
    static std::shared_ptr<LinkTime> t = LinkTime::system();
    return t;
}

// Where isPresent() has its probes made.
platform::SerialQueue& probeQueue() {
    static platform::SerialQueue q("ovik.rygen2.probe");
    return q;
}

int idOf(const platform::HidDeviceInfo& info, platform::HidProperty p, uint32_t value) {
    return info.has(p) ? int(value) : 0;
}

}  // namespace

// --- shared helpers ---------------------------------------------------------------

namespace Air108 {

ExchangeTurns& exchanges() {
    static ExchangeTurns t;
    return t;
}

uint64_t regID(const platform::HidDeviceRef& dev) {
    return dev ? dev->info().registryId : 0;
}

std::optional<std::vector<uint8_t>> query(platform::HidHandle& dev, uint8_t cmd, LinkTime& t) {
    const auto req = request(cmd);
    if (!req) return std::nullopt;
    for (int i = 0; i < kTries; ++i) {
        if (dev.setReport(HidReportType::feature, 0, *req) == HidResult::ok) {
            t.sleep(0.03);
            std::vector<uint8_t> buf(65, 0);
            const auto got = dev.getReport(HidReportType::feature, 0, buf);
            if (got.result == HidResult::ok) {
                // The reply may come with a report-id byte in front.
                if (buf[0] == cmd) return std::vector<uint8_t>(buf.begin(), buf.begin() + 64);
                if (buf[1] == cmd) return std::vector<uint8_t>(buf.begin() + 1, buf.end());
            }
        }
        t.sleep(0.035);
    }
    return std::nullopt;
}

LinkTime& time() {
    std::lock_guard hold(timeLock());
    return *timeSlot();
}

void setTimeForTesting(std::shared_ptr<LinkTime> t) {
    std::lock_guard hold(timeLock());
    timeSlot() = t ? std::move(t) : LinkTime::system();
}

void waitForProbes() {
    (void)probeQueue().sync([] {});
}

RyGen2Model& model() {
    static RyGen2Model m({.tag = tag,
                          .ids = {{vid, pid}, {macVid, macPid}},
                          .dids = {did},
                          .map = "fl_air108b_map",
                          .hint = "要插线,用前先完全退出腹灵驱动",
                          .fallback = {vid, pid},
                          .logFailuresOnce = true});
    return m;
}

}  // namespace Air108

namespace {

constexpr const char* kValkyrieHint = "要插线,用前先完全退出 Valkyrie 驱动和 vkhub 网页";

RyGen2Model::Def valkyrie(int pid, int did, const char* tag, const char* map) {
    return {.tag = tag,
            .ids = {{0x374A, pid}},
            .dids = {did},
            .map = map,
            .hint = kValkyrieHint,
            .fallback = {0x374A, pid}};
}

}  // namespace

namespace VK99V2 {
RyGen2Model& model() {
    static RyGen2Model m({.tag = "valkyrie-vk99v2",
                          .ids = {{0x374A, 0xA277}, {0x374A, 0xA280}},
                          .dids = {0x0F43, 0x0F9D},
                          .map = "vk99v2_map",
                          .hint = kValkyrieHint,
                          .fallback = {0x374A, 0xA277}});
    return m;
}
}  // namespace VK99V2

namespace VK87V2 {
RyGen2Model& standard() {
    static RyGen2Model m(valkyrie(0xA267, 0x0CCC, "valkyrie-vk87v2", "vk87v2_map"));
    return m;
}
RyGen2Model& max() {
    static RyGen2Model m(valkyrie(0xA270, 0x0DFD, "valkyrie-vk87maxv2", "vk87maxv2_map"));
    return m;
}
}  // namespace VK87V2

namespace VK75 {
RyGen2Model& max() {
    static RyGen2Model m(valkyrie(0xA250, 0x0CAF, "valkyrie-vk75max", "vk75max_map"));
    return m;
}
RyGen2Model& standard() {
    static RyGen2Model m(valkyrie(0xA283, 0x1008, "valkyrie-vk75", "vk75_map"));
    return m;
}
}  // namespace VK75

// --- one model -----------------------------------------------------------------------

RyGen2Model::RyGen2Model(Def def) : def_(std::move(def)) {}

const HidHelpers::KeyMapWithLeds& RyGen2Model::map() const {
    std::call_once(mapOnce_, [this] { map_ = HidHelpers::map(def_.map); });
    return map_;
}

std::vector<platform::HidDeviceRef> RyGen2Model::candidates() const {
    std::vector<platform::HidDeviceRef> out;
    for (const auto& [v, p] : def_.ids) {
        for (auto& d : HidHelpers::ifaces(v, p, 0xFFFF, 2)) {
            const auto& info = d->info();
            if (!info.has(platform::HidProperty::maxFeatureReportSize) ||
                info.maxFeatureReportSize < 64)
                continue;
            out.push_back(std::move(d));
        }
    }
    return out;
}

std::optional<std::optional<int>> RyGen2Model::cached(uint64_t rid, double now) {
    std::lock_guard hold(lk_);
    const auto it = seen_.find(rid);
    if (it == seen_.end()) return std::nullopt;
    // A model id is final; a failure stands for 10 s.
    if (it->second.did || now - it->second.at < kFailureKept) return it->second.did;
    return std::nullopt;
}

void RyGen2Model::logProbe(const platform::HidDeviceRef& dev, uint64_t rid,
                           std::optional<int> did) {
    if (def_.logFailuresOnce) {
        std::lock_guard hold(lk_);
        const bool fresh = logged_.insert(rid).second;
        if (!did && !fresh) return;
    }
    const auto& info = dev->info();
    std::string line =
        "[" + def_.tag + "] " +
        format("%04X:%04X FFFF/2 读 8F:",
               unsigned(idOf(info, platform::HidProperty::vendorId, info.vendorId)),
               unsigned(idOf(info, platform::HidProperty::productId, info.productId)));
    if (!did) {
        line += "没回包";
    } else {
        line += "型号号 " + std::to_string(*did);
        if (def_.logFailuresOnce) {
            line += accepts(*did) ? "(Air108 B 版)" : "(不是 Air108 B 版,不接)";
        } else if (!accepts(*did)) {
            line += "(不认识,不接)";
        }
    }
    LightsLog::write(line);
}

std::optional<int> RyGen2Model::probe(const platform::HidDeviceRef& dev) {
    if (!dev) return std::nullopt;
    const uint64_t rid = Air108::regID(dev);
    LinkTime& t = Air108::time();
    if (auto c = cached(rid, t.now())) return *c;
    const ExchangeTurns::Turn turn = Air108::exchanges().tryTake(dev);
    // Another thread is asking this interface just now; its answer is
    // cached when it ends.
    if (!turn) return std::nullopt;
    // Another thread may have asked just before.
    if (auto c = cached(rid, t.now())) return *c;
    std::optional<int> did;
    if (auto h = platform::hidOpen(dev)) {
        if (const auto reply = Air108::query(*h, 0x8F, t)) did = Air108::didOf(*reply);
        h->close();
    }
    {
        std::lock_guard hold(lk_);
        seen_[rid] = Seen{did, t.now()};
    }
    logProbe(dev, rid, did);
    return did;
}

platform::HidDeviceRef RyGen2Model::iface() {
    for (const auto& d : candidates()) {
        const auto did = probe(d);
        if (did && accepts(*did)) return d;
    }
    return nullptr;
}

bool RyGen2Model::isPresent() {
    const auto list = candidates();
    if (list.empty()) return false;
    const double now = Air108::time().now();
    bool ask = false;
    {
        std::lock_guard hold(lk_);
        bool unknown = false;
        for (const auto& d : list) {
            const auto it = seen_.find(Air108::regID(d));
            if (it == seen_.end()) {
                unknown = true;
            } else if (it->second.did) {
                if (accepts(*it->second.did)) return true;
            } else if (now - it->second.at >= kFailureKept) {
                unknown = true;
            }
        }
        if (unknown && !probing_) {
            probing_ = true;
            ask = true;
        }
    }
    if (ask) {
        probeQueue().async([this] {
            const bool found = iface() != nullptr;
            {
                std::lock_guard hold(lk_);
                probing_ = false;
            }
            // The keyboard is known now: whoever shows the boards looks again.
            if (found) PresenceNews::post();
        });
    }
    return false;
}

std::pair<int, int> RyGen2Model::found() {
    std::call_once(foundOnce_, [this] {
        // Read when the catalogue is built, on the main thread: no keyboard
        // is asked here (a probe waits up to a third of a second per
        // interface). An interface known to answer with an accepted model id
        // names the ids; else the first one not known to refuse, whose ids
        // are the keyboard's as far as can be told without asking it.
        const auto list = candidates();
        platform::HidDeviceRef pick;
        {
            std::lock_guard hold(lk_);
            const auto answer = [this](const platform::HidDeviceRef& d) -> const Seen* {
                const auto it = seen_.find(Air108::regID(d));
                return it == seen_.end() ? nullptr : &it->second;
            };
            for (const auto& d : list) {
                const Seen* a = answer(d);
                if (a && a->did && accepts(*a->did)) {
                    pick = d;
                    break;
                }
            }
            for (size_t i = 0; !pick && i < list.size(); ++i) {
                const Seen* a = answer(list[i]);
                if (!a || !a->did || accepts(*a->did)) pick = list[i];
            }
        }
        // The probe itself runs on the background queue, for the presence
        // test.
        (void)isPresent();
        if (!pick) {
            found_ = def_.fallback;
            return;
        }
        const auto& info = pick->info();
        found_ = {idOf(info, platform::HidProperty::vendorId, info.vendorId),
                  idOf(info, platform::HidProperty::productId, info.productId)};
    });
    return found_;
}

RyGen2Target RyGen2Model::target() {
    return RyGen2Target{def_.tag, def_.dids, [this] { return iface(); }, def_.hint};
}

void RyGen2Model::resetForTesting() {
    std::lock_guard hold(lk_);
    seen_.clear();
    logged_.clear();
}

// --- the link ---------------------------------------------------------------------

namespace {

constexpr size_t kFrame = 378;  // 126 LEDs
constexpr size_t kPages = Air108::pages;
constexpr size_t kPageData = Air108::pageData;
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
             .inputInPlace = true,
             .debt = &owed_},
            {.find = [this] { return o_.target.iface ? o_.target.iface() : nullptr; },
             .opened = [this](platform::HidHandle& dev) { return setUp(dev); },
             .handBack = [this](platform::HidHandle&) { releaseNow(); },
             // Frames went out and no write-back reached the keyboard since,
             // even when a failed write closed the interface.
             .owed = [this] { return owes_; }}) {}

Air108Link::~Air108Link() {
    ++keepGen_;
}

uint64_t Air108Link::generation() const {
    return keepGen_.load();
}

platform::HidResult Air108Link::put(platform::HidHandle& dev, const Bytes& packet) {
    if (!Air108::allowed(packet, restore_)) {
        log("拒发 " + lowerHex(packet, 9));
        return platform::HidResult::notPermitted;
    }
    return dev.setReport(HidReportType::feature, 0, packet);
}

platform::HidResult Air108Link::write(const Bytes& packet) {
    platform::HidHandle* const dev = core_.dev();
    if (!dev) return platform::HidResult::notOpen;
    return put(*dev, packet);
}

platform::HidResult Air108Link::writeFrame(const Bytes& frame) {
    platform::HidHandle* const dev = core_.dev();
    if (!dev) return platform::HidResult::notOpen;
    Bytes buf(kPages * kPageData, 0);
    std::copy_n(frame.begin(), std::min(frame.size(), kFrame), buf.begin());
    if (!owing_ && restore_) {
        // Kept before the first page, so that a hand-back cut short from
        // here on is finished at the next start.
        owing_ = OwedReports::keep(owed_, {{.type = HidReportType::feature, .bytes = *restore_}});
    }
    for (size_t p = 0; p < kPages; ++p) {
        if (p > 0) time_->sleep(0.003);
        if (const platform::HidResult rc = put(*dev, Air108::page(buf, int(p)));
            rc != platform::HidResult::ok)
            return rc;
    }
    turns_.stamp(time_->now());
    return platform::HidResult::ok;
}

void Air108Link::wrote(Bytes frame) {
    const bool first = turns_.wrote(std::move(frame)).frames == 1;
    streamed_ = true;
    owes_ = true;
    if (first) log("开始推 0F 实时帧");
}

bool Air108Link::setUp(platform::HidHandle& v) {
    // Opened again by the quit only to write the settings back.
    if (core_.quitting()) return true;
    std::optional<Bytes> info, settings;
    {
        const ExchangeTurns::Turn turn = Air108::exchanges().tryTake(v.device());
        if (!turn) {
            // A probe asks this interface just now: the next attempt.
            core_.retryAfter(1);
            return false;
        }
        info = Air108::query(v, 0x8F, *time_);
        // The last run left the keyboard its frames: the settings go back
        // first, or the read below would keep the realtime mode as its own.
        if (info && o_.target.dids.contains(Air108::didOf(*info)) && (*info)[9] != 1 &&
            owed_.stored()) {
            switch (OwedReports::payFirst(v, owed_, owedAllowed, *time_, 0,
                                          [this](const std::string& l) { log(l); })) {
                case OwedReports::FirstPay::done:
                    break;
                case OwedReports::FirstPay::later:
                    // The launch is writing it back just now: the next attempt.
                    core_.retryAfter(1);
                    return false;
                case OwedReports::FirstPay::failed:
                    core_.retryAfter(5);
                    return false;
            }
            time_->sleep(0.18);
        }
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
    restore_ = Air108::restorePacket(orig);
    streamed_ = false;
    owing_ = false;
    owes_ = false;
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
    const platform::HidResult rc = writeFrame(buf);
    if (rc == platform::HidResult::ok) {
        wrote(std::move(buf));
        return true;
    }
    if (core_.cutShort(rc)) return false;
    core_.logSendFailed(rc, LinkCore::kReconnect);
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
        const platform::HidResult rc = writeFrame(*frame);
        turns_.repeated();
        if (rc != platform::HidResult::ok && !core_.cutShort(rc))
            log(format("补发失败 %s", ioFailText(rc).c_str()));
        // Then the frame the player left meanwhile (the newest), until none
        // is left.
        while (auto next = turns_.keeperNext()) {
            const platform::HidResult sent = writeFrame(*next);
            if (sent == platform::HidResult::ok) {
                wrote(std::move(*next));
                continue;
            }
            if (core_.cutShort(sent)) {
                turns_.keeperAbandon();
                break;
            }
            // The player's next frame gives back and reconnects.
            core_.logSendFailed(sent, LinkCore::kReconnect);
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
    if (dev && (streamed_ || owes_) && restore_) {
        const platform::HidResult rc = put(*dev, *restore_);
        time_->sleep(0.18);
        if (rc != platform::HidResult::ok) {
            // It stays owed for the next start.
            log(format("写回原灯效失败 %s", ioFailText(rc).c_str()));
        } else {
            owed_.clear();
            owing_ = false;
            owes_ = false;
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

bool Air108Link::owedAllowed(const OwedReport& r) {
    return r.type == HidReportType::feature && r.id == 0 && r.bytes.size() == 64 &&
           r.bytes == Air108::restorePacket(Bytes(r.bytes.begin(), r.bytes.begin() + 8));
}

OwedReports::Launch Air108Link::owedLaunch(RyGen2Model& model) {
    const std::string tag = model.def().tag;
    return {.key = tag + ".pendingBack",
            .tag = tag,
            .find = [&model] { return model.iface(); },
            .allowed = owedAllowed,
            .gap = 0};
}

}  // namespace ovik
