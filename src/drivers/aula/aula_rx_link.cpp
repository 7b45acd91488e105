/*
 * Talks to the receiver in short sessions: each device operation looks it up anew through pick(),
 * so no handle has to be kept valid between calls. Clock syncs and other bodies go through send(),
 * with the whitelist in front; scan() opens an inbox of its own and writes one constant query. The
 * state kept here is a single diagnostic text, replaced by scan() and setDiag() and read by
 * diag(). receiverQuery() hands the same functions out as callbacks.
 */
#include "drivers/aula/aula_rx_link.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "boards/hid_find.h"
#include "boards/key_activity.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/report_inbox.h"
#include "drivers/common/scan_diag.h"
#include "drivers/common/text_trim.h"
#include "log/lights_log.h"
#include "platform/threads/run_loop.h"

namespace ovik::Aula {

namespace {

ScanDiag& scanDiag() {
    static ScanDiag d;
    return d;
}

// The first attached receiver that is not an S87 one.
platform::HidDeviceRef pick() {
    for (const auto& d : HidFind::devices(matching())) {
        if (!isS87Rx(d->info())) return d;
    }
    return nullptr;
}

}  // namespace

bool isS87Rx(const platform::HidDeviceInfo& info) {
    // A missing product name reads as "" and so counts as not S87. Both needles are needed, since
    // "KB87" does not contain "S87".
    const std::string p = upper(info.text("Product").value_or(""));
    return p.find("KB87") != std::string::npos || p.find("S87") != std::string::npos;
}

platform::HidMatch matching() {
    return platform::HidMatch{.vendorId = vid, .productId = pid, .primaryUsagePage = usagePage};
}

bool send(std::span<const uint8_t> body) {
    if (!allowed(body)) {
        // Built for the log line alone; the whitelist judged the bare body, before filling and
        // checksum.
        const Packet p = packet(body);
        LightsLog::write("[f98] 白名单拦下一包,不发:" + HexDump::hex(p, 8));
        return false;
    }
    const platform::HidDeviceRef dev = pick();
    if (!dev) return false;
    const platform::HidHandleRef h = platform::hidOpen(dev);
    if (!h) return false;
    const Packet p = packet(body);
    const platform::HidResult r = h->setReport(platform::HidReportType::output, 0, p);
    h->close();
    return r == platform::HidResult::ok;
}

bool isPresent() {
    return pick() != nullptr;
}

std::vector<Reading> scan(LinkTime& time) {
    std::vector<std::string> lines;
    std::vector<Reading> result;
    const auto finish = [&] {
        // Every return below goes through here, so the text is replaced once, with all lines of
        // the scan.
        scanDiag().set(lines);
        return result;
    };

    const platform::HidDeviceRef dev = pick();
    if (!dev) {
        lines.push_back("没有狼蛛接收器");
        return finish();
    }
    lines.push_back("找到狼蛛接收器");
    std::unique_ptr<ReportInbox> inbox = ReportInbox::open(dev, time);
    if (!inbox) {
        lines.push_back("打开接口失败");
        return finish();
    }

    const Packet query = packet(batteryQuery);
    // Empty means that no reply matched. A level of 0 is a value too: it ends the loops and is
    // turned down by the range check.
    std::optional<int> value;
    bool sendFailed = false;
    for (int n = 1; n <= scanAttempts && !value; ++n) {
        inbox->clear();
        if (inbox->handle().setReport(platform::HidReportType::output, 0, query) !=
            platform::HidResult::ok) {
            lines.push_back("发送失败");
            sendFailed = true;
            break;
        }
        const double deadline = time.now() + scanReplyWait;
        while (time.now() < deadline && !value) {
            for (const auto& report : inbox->wait(scanSlice)) {
                // A value ends both outer loops, but the batch in hand is read to its end: levels
                // 57 and 56 in one slice leave 56.
                if (auto v = batteryValue(report)) value = v;  // the last match wins
            }
        }
        if (!value) lines.push_back("第" + std::to_string(n) + "次无应答");
    }

    // After a failed write the text already ends with the reason. Otherwise 57 gives a reading,
    // while 0, 101 or no reply gives only the invalid line.
    if (!sendFailed) {
        if (value && *value >= 1 && *value <= 100) {
            lines.push_back("电量" + std::to_string(*value) + "%");
            result.push_back(Reading{.name = "F98Pro V3",
                                     .percent = *value,
                                     .detail = std::nullopt,
                                     .isMouse = false,
                                     .estimated = false,
                                     .updated = time.now(),
                                     .stale = false,
                                     .source = Reading::Source::aula});
        } else {
            lines.push_back("读数无效 " + (value ? std::to_string(*value) : std::string("nil")));
        }
    }

    inbox.reset();  // the interface is closed before the text says the query is over
    return finish();
}

// The body has to pass send()'s whitelist: 6 head bytes, 6 time bytes, a zero, the weekday and 5
// tail bytes make 19, which puts AA 55 at 17 and 18, where the check expects it.
bool syncTime(std::time_t when) {
    return send(clockSyncBody(clockFields(when)));
}

std::string diag() { return scanDiag().text(); }

void setDiag(std::string text) { scanDiag().set(std::move(text)); }

IdleSubject keyboard() {
    return {"f98", {"lights.f98.idleMinutes", /*wireless=*/true}};
}

// The callbacks capture nothing, so the query may outlive its caller. Sleeper and tracking both
// take the id from keyboard() and must keep naming the same subject.
ReceiverQuery receiverQuery() {
    return {
        .sleeper = [](const KeyActivity&) { return keyboard(); },
        .prepare = [](KeyActivity& a) { a.start(keyboard().id, vid, pid); },
        .scan = [] { return scan(); },
        .setDiag = [](std::string t) { setDiag(std::move(t)); },
    };
}

}  // namespace ovik::Aula
