/*
 * Finds the lighting interface of a Royuan keyboard and drives it as one single colour. The first
 * send() opens the device, reads its current setting, switches it to direct colour and then writes
 * colour packets. release() or the quit hook writes that setting back. The write fence keeps the
 * two apart, and the saved setting sits in a shared object so the quit hook can reach it without
 * the link.
 */
#include "drivers/royuan/royuan.h"

#include <algorithm>

#include "boards/hid_find.h"
#include "boards/kb1017.h"
#include "boards/key_map.h"
#include "boards/lights_log.h"

namespace ovik {

namespace {

platform::HidDeviceRef first(const RoyuanMono::Id& id, bool primary) {
    platform::HidMatch m;
    m.vendorId = uint32_t(id.vid);
    m.productId = uint32_t(id.pid);
    if (primary) {
        m.primaryUsagePage = id.page;
        m.primaryUsage = id.usage;
    } else {
        m.deviceUsagePage = id.page;
        m.deviceUsage = id.usage;
    }
    const auto list = HIDFind::devices(m);
    return list.empty() ? nullptr : list.front();
}

}  // namespace

const std::vector<RoyuanMono::Id>& RoyuanMono::ids() {
    static const std::vector<Id> list = {{0x3151, 0x4010, 0xFFFF, 2},
                                         {0x3151, 0x4015, 0xFFFF, 2},
                                         {0x3151, 0x4003, 1, 6},
                                         {0x3151, 0x4002, 1, 6},
                                         {0x0461, 0x4002, 1, 6}};
    return list;
}

const KeySlots& RoyuanMono::keys() {
    static const KeySlots k = [] {
        // The single slot covers the bounding box of the whole key map. Keys at x 0 with width 1
        // and x 3 with width 2 give a box at x 0 with width 5; an empty map leaves the default
        // box.
        const KeySlots& all = KeyMap::k99();
        Rect box;
        if (!all.empty()) {
            double x0 = all[0].rect.x, y0 = all[0].rect.y;
            double x1 = x0 + all[0].rect.w, y1 = y0 + all[0].rect.h;
            for (const auto& key : all) {
                x0 = std::min(x0, key.rect.x);
                y0 = std::min(y0, key.rect.y);
                x1 = std::max(x1, key.rect.x + key.rect.w);
                y1 = std::max(y1, key.rect.y + key.rect.h);
            }
            box = {x0, y0, x1 - x0, y1 - y0};
        }
        return KeySlots{{0, "整块键盘（单色）", 0, box}};
    }();
    return k;
}

platform::HidDeviceRef RoyuanMono::iface() {
    for (const Id& id : ids()) {
        // List order decides between several keyboards, and for each id a primary usage match wins
        // over the wider one.
        if (auto d = first(id, true)) return d;
        if (auto d = first(id, false)) return d;
    }
    return nullptr;
}

std::pair<int, int> RoyuanMono::found() {
    // Looked up once per process, so a keyboard plugged in later does not change the ids.
    static const std::pair<int, int> f = [] {
        const auto d = iface();
        if (!d) return std::pair<int, int>{0x3151, 0x4010};
        return std::pair<int, int>{int(d->info().vendorId), int(d->info().productId)};
    }();
    return f;
}

// ------------------------------------------------------------ link

uint8_t RoyuanMonoLink::ck(const Bytes& bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    // The body 87 00 00 00 00 00 00 sums to 0x87, which gives 0x78.
    return uint8_t(0xFF - (sum & 0xFF));
}

RoyuanMonoLink::Bytes RoyuanMonoLink::packet(Bytes body) {
    // The checksum goes in before the padding so that it directly follows the body: at index 7 for
    // a seven-byte body, 8 for an eight-byte one. A body must stay under 64 bytes or the resize
    // would cut it off.
    body.push_back(ck(body));
    body.resize(64, 0);
    return body;
}

RoyuanMonoLink::RoyuanMonoLink(Finder find, std::string tag, std::shared_ptr<LinkTime> time)
    : find_(std::move(find)), tag_(std::move(tag)), time_(std::move(time)) {
    // The hook captures the saved setting and the finder, not this, so it does not depend on the
    // link's own fields.
    quitToken_ =
        QuitHandBack::enrol(tag_, fence_, [saved = saved_, find = find_] { quit(*saved, find); });
}

RoyuanMonoLink::~RoyuanMonoLink() {
    quitToken_.reset();
    if (dev_) dev_->close();
}

void RoyuanMonoLink::log(const std::string& m) const {
    LightsLog::write("[" + tag_ + m);
}

platform::HidResult RoyuanMonoLink::write(const Bytes& body) {
    if (!dev_) return platform::HidResult::notOpen;
    return dev_->setReport(platform::HidReportType::feature, 0, packet(body));
}

void RoyuanMonoLink::closeDev() {
    if (dev_) dev_->close();
    dev_.reset();
    connected_ = false;
}

bool RoyuanMonoLink::ensureOpen() {
    if (dev_) return true;
    const double now = time_->now();
    // At most one attempt per second, since send() comes through here for each frame while the
    // device is closed. The time is noted before the attempt, so a failed one counts as well.
    if (now - lastTry_ < 1.0) return false;
    lastTry_ = now;
    const auto found = find_ ? find_() : nullptr;
    auto h = found ? platform::hidOpen(found) : nullptr;
    if (!h) {
        // Logs the first failure and then stays quiet until an open succeeds and clears the flag.
        if (connected_ || !loggedFail_) {
            log("] 找不到 / 打不开灯光接口");
            loggedFail_ = true;
        }
        connected_ = false;
        return false;
    }
    dev_ = h;
    connected_ = true;
    loggedFail_ = false;
    prev_.reset();
    std::optional<Bytes> orig;
    // The setting must be read before the switch to direct colour below, which replaces it on the
    // keyboard.
    if (write({0x87, 0, 0, 0, 0, 0, 0}) == platform::HidResult::ok) {
        time_->sleep(0.02);
        Bytes buf(64, 0);
        const auto r = dev_->getReport(platform::HidReportType::feature, 0, buf);
        // The answer must echo the command byte 0x87 and hold the eight bytes that are kept;
        // otherwise there is nothing to restore later.
        if (r.result == platform::HidResult::ok && r.length >= 8 && buf[0] == 0x87) {
            orig = Bytes(buf.begin(), buf.begin() + 8);
            log("] 原灯效 模式 " + std::to_string((*orig)[1]) + " 速度 " +
                std::to_string((*orig)[2]) + " 亮度 " + std::to_string((*orig)[3]));
        } else {
            log("] 读不到原灯效(停止后可能要手动切回)");
        }
    }
    saved_->orig = orig;
    const auto r = write({0x07, 0x15, 0x04, 0x04, 0x07, 0x00, 0x00, 0x00});
    if (r == platform::HidResult::ok) {
        prev_.reset();
        log("] 灯光接口已连上,切到整板直控");
        return true;
    }
    log("] 发送失败:" + KB1017::HidFail::of(r).text());
    // Without the switch the colours have no direct mode to land in, so the handle is dropped and
    // a later send() starts over.
    closeDev();
    return false;
}

bool RoyuanMonoLink::send(const Frame& frame) {
    return fence_->pass([&] {
        if (!ensureOpen()) return false;
        // A frame without a full colour counts as sent, though nothing is written.
        if (frame.size() < 3) return true;
        const Bytes c(frame.begin(), frame.begin() + 3);
        // An unchanged colour is skipped for half a second after its last write and then sent
        // again. Repeated at 0.2 s it is dropped, at 0.5 s it is written.
        if (prev_ && *prev_ == c && time_->now() - lastSent_ < 0.5) return true;
        const auto r = write({0x0E, c[0], c[1], c[2], 0, 0, 0});
        if (r == platform::HidResult::ok) {
            prev_ = c;
            lastSent_ = time_->now();
            return true;
        }
        log("] 发送失败:" + KB1017::HidFail::of(r).text());
        // Closing makes the next send() go through the whole opening again, including the mode
        // switch.
        closeDev();
        return false;
    });
}

void RoyuanMonoLink::release() {
    const WriteFence::Pass pass = fence_->enter();
    if (!pass) {
        // The quit writes the setting back; it must still find it.
        closeDev();
        return;
    }
    if (dev_ && saved_->orig) {
        // Only the first 0x07 survives as the write command; the copy replaces the other seven, so
        // 87 03 02 04 and so on becomes 07 03 02 04 and so on.
        Bytes body(8, 0x07);
        std::copy(saved_->orig->begin() + 1, saved_->orig->begin() + 8, body.begin() + 1);
        if (write(body) == platform::HidResult::ok) log("] 已写回原灯效");
    }
    // Emptied so that a quit after this release finds nothing to write.
    saved_->orig.reset();
    closeDev();
}

void RoyuanMonoLink::quit(const Saved& saved, const Finder& find) {
    // Runs once no colour is on its way, and none comes after it.
    if (!saved.orig) return;
    // Looks up and opens the interface afresh, as the hook has no access to the link's handle. If
    // the keyboard is gone it gives up quietly.
    const auto d = find ? find() : nullptr;
    auto h = d ? platform::hidOpen(d) : nullptr;
    if (!h) return;
    Bytes body(8, 0x07);
    std::copy(saved.orig->begin() + 1, saved.orig->begin() + 8, body.begin() + 1);
    (void)h->setReport(platform::HidReportType::feature, 0, packet(body));
    h->close();
}

}  // namespace ovik
