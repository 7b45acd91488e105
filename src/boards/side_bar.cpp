#include "boards/side_bar.h"

#include <QString>
#include <QVariant>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "platform/threads/frame_path.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

// The wired K99 V3, whose version number tells which firmware it runs.
constexpr uint32_t kMchoseVid = 0x3837;
constexpr uint32_t kMchoseWiredPid = 0x2020;

constexpr int64_t kRingLeds = 56;

bool hasArea(const Rect& r) {
    return r.w > 0 && r.h > 0;
}

bool startsWithCaps(const std::string& name) {
    return QString::fromStdString(name).toUpper().startsWith(QStringLiteral("CAPS"));
}

// An override counts only when it was stored as a whole number; flags and
// fractions are someone else's value under the same key and are ignored.
std::optional<int64_t> storedInteger(const std::string& key) {
    const QVariant v = platform::settings().value(key);
    if (!v.isValid() || v.typeId() == QMetaType::Bool) return std::nullopt;
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        // The INI store gives numbers back as text.
        bool ok = false;
        const qlonglong n = v.toString().trimmed().toLongLong(&ok);
        if (ok) return static_cast<int64_t>(n);
        return std::nullopt;
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<int64_t>(d);
}

struct Seen {
    std::mutex lock;  // seenLock: guards at, value and gen, and serialises the device look-up
    double at = -std::numeric_limits<double>::infinity();  // last look at the devices
    // The stored answer kept in memory; read again once the settings moved.
    std::optional<bool> value;
    uint64_t gen = 0;
    // What the player's every frame reads without the lock: the answer, the
    // settings generation it was read under (none yet: the largest) and when
    // the devices are next due for a look.
    std::atomic<bool> fastValue{false};
    std::atomic<uint64_t> fastGen{std::numeric_limits<uint64_t>::max()};
    std::atomic<double> fastDue{-std::numeric_limits<double>::infinity()};
};

Seen& seen() {
    static Seen s;
    return s;
}

}  // namespace

SideBar SideBar::k99Fw(const KeySlots& keys) {
    std::vector<const KeySlot*> kept;
    for (const KeySlot& k : keys) {
        if (hasArea(k.rect)) kept.push_back(&k);
    }

    // The union of the key rectangles, grown by 6 on every side. Without any
    // key there is nothing to surround; the bar keeps an empty rectangle.
    Rect r;
    if (!kept.empty()) {
        double minX = kept.front()->rect.x, minY = kept.front()->rect.y;
        double maxX = minX + kept.front()->rect.w, maxY = minY + kept.front()->rect.h;
        for (const KeySlot* k : kept) {
            minX = std::min(minX, k->rect.x);
            minY = std::min(minY, k->rect.y);
            maxX = std::max(maxX, k->rect.x + k->rect.w);
            maxY = std::max(maxY, k->rect.y + k->rect.h);
        }
        r = Rect{minX - 6, minY - 6, maxX - minX + 12, maxY - minY + 12};
    }
    const double minX = r.x, minY = r.y, maxX = r.x + r.w;

    const int64_t shift = platform::settings().integer(ringShiftKey, 0);

    // The ring reaches down to the Caps Lock row.
    double ylow = minY + 0.66 * r.h;
    double ymid = minY + 0.58 * r.h;
    for (const KeySlot* k : kept) {
        if (startsWithCaps(k->name)) {
            ylow = k->rect.y + k->rect.h + 6;
            ymid = k->rect.midY();
            break;
        }
    }
    const double top = minY + 8;
    const double span = ymid - top;

    std::vector<Point> pts;
    pts.reserve(kRingLeds + 6);
    for (int64_t l = 0; l < kRingLeds; ++l) {
        int64_t m = (l + shift % kRingLeds) % kRingLeds;
        if (m < 0) m += kRingLeds;
        const int64_t p = 6 + m;
        if (p <= 24 || p >= 58) {
            // Bottom edge, right to left; positions 58..61 continue 6..24.
            const double k = static_cast<double>(p <= 24 ? 24 - p : 80 - p);
            pts.push_back({minX + k * 0.9 * r.w / 22, ylow});
        } else if (p <= 28) {
            pts.push_back({minX, ymid - static_cast<double>(p - 25) * span / 3});  // left, upwards
        } else if (p <= 52) {
            pts.push_back(
                {minX + static_cast<double>(p - 29) * r.w / 23, minY});  // top, rightwards
        } else {
            pts.push_back({maxX, top + static_cast<double>(p - 53) * span * 0.25});  // right, down
        }
    }
    static constexpr std::array<double, 6> kColumn = {0.22, 0.27, 0.32, 0.37, 0.42, 0.47};
    for (double f : kColumn) pts.push_back({minX + 0.775 * r.w, minY + f * r.h});

    SideBar bar;
    bar.cmd = fwCmd;
    bar.start = 112;
    bar.count = 62;
    bar.rect = r;
    bar.vertical = false;
    bar.pts = std::move(pts);
    bar.avgFirst = 0;
    for (int64_t i = 6; i <= 24; ++i) bar.previewHide.insert(i);
    for (int64_t i = 58; i <= 61; ++i) bar.previewHide.insert(i);
    return bar;
}

Point SideBar::point(int64_t i) const {
    if (pts && i >= 0 && static_cast<int64_t>(pts->size()) > i) {
        return (*pts)[static_cast<size_t>(i)];
    }
    const double t = count > 0 ? (static_cast<double>(i) + 0.5) / static_cast<double>(count)
                               : static_cast<double>(i) + 0.5;
    if (vertical) return {rect.midX(), rect.y + t * rect.h};
    return {rect.x + t * rect.w, rect.midY()};
}

SideBar SideBar::tuned() const {
    SideBar out = *this;
    if (auto s = storedInteger(startKey); s && *s >= 0 && *s <= 511) out.start = *s;
    if (auto c = storedInteger(countKey); c && *c >= 1 && *c <= 128) out.count = *c;
    if (cmd != fwCmd) {
        if (auto c = storedInteger(cmdKey); c && (*c == 0xDF || *c == 0xDC)) {
            out.cmd = static_cast<uint8_t>(*c);
        }
    }
    return out;
}

bool SideBar::fw(const std::string& prefix) {
    if (!k99FwSeen()) return false;
    return platform::settings().boolean(prefix + fwField, true);
}

bool SideBar::fwKept(const std::string& prefix) {
    if (!k99FwKept()) return false;
    return platform::settings().boolean(prefix + fwField, true);
}

bool SideBar::k99FwKept() {
    return platform::settings().boolean(fwSeenKey, false);
}

bool SideBar::follow(const std::string& prefix) {
    return platform::settings().boolean(prefix + followField, true);
}

void SideBar::setFw(const std::string& prefix, bool on) {
    platform::settings().set(prefix + fwField, on);
}

void SideBar::setFollow(const std::string& prefix, bool on) {
    platform::settings().set(prefix + followField, on);
}

bool SideBar::active(const std::string& prefix) const {
    return cmd == fwCmd ? fw(prefix) : follow(prefix);
}

namespace {

// Once every 3 s, or after a change of the settings: kept out of the frame
// path's code, which only takes the answer.
[[gnu::cold]] bool seenAgain(Seen& s, double now) {
    std::lock_guard lock(s.lock);
    // The player asks once per frame; the device list is looked at every 3 s.
    if (now - s.at > 3.0) {
        s.at = now;
        const auto found = HidFind::devices({.vendorId = kMchoseVid, .productId = kMchoseWiredPid});
        if (!found.empty()) {
            // A device without a version number reads as 0.
            const uint32_t version = found.front()->info().versionNumber;
            const bool fw = version == SideBar::fwMarker;
            platform::Settings& settings = platform::settings();
            if (!settings.contains(SideBar::fwSeenKey) ||
                settings.boolean(SideBar::fwSeenKey, !fw) != fw) {
                char head[64];
                std::snprintf(head, sizeof head, "[k99wired] 固件版本号 0x%04X → ", version);
                LightsLog::write(std::string(head) + (fw ? "Ovik 侧灯固件,侧灯条跟随灯效自动打开"
                                                         : "原厂 / 普通高亮固件,不发侧灯"));
                // Written only when it changes: every write moves the
                // settings' generation, and each reader kept in memory would
                // read again.
                settings.set(SideBar::fwSeenKey, fw);
            }
        }
    }
    // Without the wired keyboard the answer stays as it was last seen. The
    // player asks once per frame: the store is read only after a change.
    const uint64_t gen = platform::settingsGeneration();
    if (!s.value || s.gen != gen) {
        s.gen = gen;
        s.value = platform::settings().boolean(SideBar::fwSeenKey, false);
    }
    // The generation goes last: a reader that sees it sees the answer too.
    s.fastValue.store(*s.value, std::memory_order_relaxed);
    s.fastDue.store(s.at + 3.0, std::memory_order_relaxed);
    s.fastGen.store(s.gen, std::memory_order_release);
    return *s.value;
}

}  // namespace

OVIK_FRAME_PATH bool SideBar::k99FwSeen(const platform::Clock& clock) {
    Seen& s = seen();
    const double now = clock.now();
    const uint64_t seenGen = platform::settingsGeneration();
    if (now <= s.fastDue.load(std::memory_order_relaxed) &&
        s.fastGen.load(std::memory_order_acquire) == seenGen) {
        return s.fastValue.load(std::memory_order_relaxed);
    }
    return seenAgain(s, now);
}

std::function<bool()> SideBar::activeCheck(const std::string& prefix) const {
    const bool fwBar = cmd == fwCmd;
    auto own = std::make_shared<platform::SettingsCached<bool>>(
        [key = prefix + (fwBar ? fwField : followField)](const platform::Settings& s) {
            return s.boolean(key, true);
        });
    // Asked by the link for every frame.
    return [own, fwBar]() OVIK_FRAME_PATH { return (!fwBar || k99FwSeen()) && own->get(); };
}

void SideBar::resetSeenForTesting() {
    Seen& s = seen();
    std::lock_guard lock(s.lock);
    s.at = -std::numeric_limits<double>::infinity();
    s.value.reset();
    s.fastGen.store(std::numeric_limits<uint64_t>::max(), std::memory_order_release);
    s.fastDue.store(-std::numeric_limits<double>::infinity(), std::memory_order_relaxed);
}

}  // namespace ovik
