/*
 * Finds the receiver, reads its battery level and arbitrates between the battery scan and the
 * lighting link. The link claims the receiver with linkOpening() and gives it back with
 * linkClosed(); in between, a scan opens nothing and reports the level stored through note().
 * Without a claim, the scan keeps `batLock` from before it opens the device until after it has
 * closed it, so a claim attempted meanwhile fails.
 */
#include "drivers/aula/al98_rx.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "boards/hid_find.h"
#include "drivers/aula/aula_catalog.h"
#include "drivers/aula/aula_text.h"
#include "drivers/aula/aula_wired_link.h"
#include "drivers/common/scan_diag.h"
#include "platform/run_loop.h"

namespace ovik::AL98Rx {

namespace {

// The shared receiver state. `batLock` is held by a scan for its whole
// exchange with the receiver, so it is never held while only reading diag.
struct Shared {
    std::mutex batLock;  // guards linkOpen, lastPct, lastAt; held by a scan throughout
    bool linkOpen = false;
    std::optional<int> lastPct;
    double lastAt = -1e18;  // the distant past
    ScanDiag diag;
};

Shared& shared() {
    // Built on first use; the language makes that initialisation thread-safe, so the link and the
    // scan may race to be first.
    static Shared s;
    return s;
}

Reading reading(int pct, double updated) {
    return Reading{.name = "AL98 PRO",
                   .percent = pct,
                   .detail = std::nullopt,
                   .isMouse = false,
                   .estimated = false,
                   .updated = updated,
                   .stale = false,
                   .source = Reading::Source::aula};
}

}  // namespace

platform::HidDeviceRef iface() {
    const platform::HidMatch m{
        .vendorId = vid, .productId = pid, .primaryUsagePage = usagePage, .primaryUsage = usage};
    for (const auto& d : HIDFind::devices(m)) {
        const auto& info = d->info();
        const auto out = info.number("MaxOutputReportSize");
        if (aula::upper(info.text("Product").value_or("")).find(productPart) == std::string::npos) {
            continue;
        }
        // An interface that does not state its output report size is skipped like one that is too
        // small, and the search goes on.
        if (out && *out >= int64_t(len)) return d;
    }
    return nullptr;
}

bool isPresent() {
    return iface() != nullptr && !AL98Pro::isPresent();
}

void note(int pct, double at) {
    Shared& s = shared();
    std::lock_guard lock(s.batLock);
    s.lastPct = pct;
    s.lastAt = at;
}

Level lastLevel() {
    Shared& s = shared();
    std::lock_guard lock(s.batLock);
    return Level{s.lastPct, s.lastAt};
}

// Tries the lock instead of waiting, so the caller is not held up for a scan's whole exchange. A
// brief hold by note() or lastLevel() also yields false, so false means try again later. After
// true, linkClosed() must follow even if the device then fails to open, or scans go on treating
// the receiver as taken.
bool linkOpening() {
    Shared& s = shared();
    std::unique_lock lock(s.batLock, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    s.linkOpen = true;
    return true;
}

void linkClosed() {
    Shared& s = shared();
    std::lock_guard lock(s.batLock);
    s.linkOpen = false;
}

std::vector<Reading> scan(LinkTime& time) {
    Shared& s = shared();
    if (!isPresent()) {
        setDiag("没有 AL98 PRO 2.4G 接收器(或插着有线)");
        return {};
    }
    std::unique_lock lock(s.batLock);
    if (s.linkOpen) {
        const std::optional<int> pct = s.lastPct;
        const double at = s.lastAt;
        lock.unlock();
        // A level read at 1000 s is still reported at 1179 s, with 1000 as its update time, and no
        // longer at 1180 s.
        if (!pct || time.now() - at >= linkLevelFresh) {
            setDiag("灯效推流中,还没有链路顺带读到的电量");
            return {};
        }
        setDiag("灯效推流中,用链路读到的电量" + std::to_string(*pct) + "%");
        return {reading(*pct, at)};
    }

    // Still holding the lock: the lighting link cannot open meanwhile.
    const platform::HidDeviceRef dev = iface();
    // The receiver may have gone since isPresent(), so it is looked up again; no device and a
    // failed open end the same way.
    const platform::HidHandleRef h = dev ? platform::hidOpen(dev) : nullptr;
    if (!h) {
        lock.unlock();
        setDiag("打开接口失败");
        return {};
    }
    // Callback and waits run on this thread: the box needs no lock.
    auto box = std::make_shared<std::vector<std::vector<uint8_t>>>();
    // The report is copied because the span belongs to the caller. `time` is captured by
    // reference, so the callback must be removed before this function returns.
    h->setInputCallback([box, &time](uint8_t, std::span<const uint8_t> report) {
        box->emplace_back(report.begin(), report.end());
        time.wake();
    });
    // Reports arrive on this thread's run loop, so they reach the box only while time.runLoop()
    // below turns it.
    h->schedule(platform::RunLoop::current());

    std::vector<std::string> lines;
    std::vector<Reading> result;
    for (int n = 1; n <= scanTries; ++n) {
        // Drops what earlier tries collected, so each try judges only reports that arrive from
        // here on.
        box->clear();
        // A refused or failed send ends the scan at once; only a missing answer leads to another
        // try.
        if (!allowed(battery) ||
            h->setReport(platform::HidReportType::output, 0, battery) != platform::HidResult::ok) {
            lines.push_back("发送失败");
            break;
        }
        const double deadline = time.now() + scanReplyWait;
        std::optional<int> level;
        // Turns the loop in 0.02 s slices until a level arrives or 0.6 s have passed, so three
        // silent tries take about 1.8 s. Reports that pct() rejects stay in the box and are passed
        // over again.
        for (;;) {
            time.runLoop(scanSlice);
            for (const auto& r : *box) {
                if ((level = pct(r))) break;
            }
            if (level || time.now() >= deadline) break;
        }
        if (level) {
            lines.push_back("电量" + std::to_string(*level) + "%");
            // Stored directly and not through note(), which would lock `batLock` a second time on
            // this thread; std::mutex is not recursive.
            s.lastPct = *level;
            s.lastAt = time.now();
            result.push_back(reading(*level, s.lastAt));
            break;
        }
        lines.push_back("第" + std::to_string(n) + "次无应答");
    }

    // The device is detached and closed before the lock is released, so the link cannot claim the
    // receiver while this handle is open.
    h->unschedule();
    h->setInputCallback({});
    h->close();
    lock.unlock();
    shared().diag.set(lines);
    return result;
}

std::string diag() { return shared().diag.text(); }

void setDiag(std::string text) { shared().diag.set(std::move(text)); }

// The scan runs on the system clock, the default argument of scan(). The sleeper ignores the key
// activity passed in and names the board whose idle state decides the pause.
ReceiverQuery receiverQuery() {
    return {
        .sleeper =
            [](const KeyActivity&) {
                const Board& b = *catalog::al98pro24g();
                return IdleSubject{b.id, b.idle};
            },
        .prepare = {},
        .scan = [] { return scan(); },
        .setDiag = [](std::string t) { setDiag(std::move(t)); },
    };
}

}  // namespace ovik::AL98Rx
