/*
 * Asks a 2.4 GHz receiver for the battery level of its keyboard and tells whether a receiver or a
 * wired keyboard is present. scan opens the first matching receiver, sends request up to kAttempts
 * times, lets answerPayload pick the answer out of the input and has reading turn the battery byte
 * into a Reading. Each return from scan stores its log in g_diag, which diag returns and setDiag
 * overwrites. receiverQuery bundles these steps as callbacks.
 */
#include "drivers/k99/mchose_rx_link.h"

#include <QString>
#include <algorithm>
#include <memory>

#include "boards/hid_find.h"
#include "boards/key_activity.h"
#include "drivers/common/report_inbox.h"
#include "drivers/common/scan_diag.h"
#include "drivers/k99/ace_g87_catalog.h"
#include "drivers/k99/k99_catalog.h"
#include "platform/hid/hid_service.h"

namespace ovik::Mchose {

namespace {

ScanDiag g_diag;

platform::HidMatch receiverMatch() {
    platform::HidMatch m;
    m.vendorId = vid;
    m.productId = pid;
    m.primaryUsagePage = 0x01;
    m.primaryUsage = 0x00;
    return m;
}

std::optional<std::string> productOf(const platform::HidDeviceInfo& info) {
    if (!info.has(platform::HidProperty::product)) return std::nullopt;
    return info.product;
}

}  // namespace

std::vector<uint8_t> request() {
    std::vector<uint8_t> r(kRequestLen, 0x00);
    std::copy(std::begin(kRequestHead), std::end(kRequestHead), r.begin());
    return r;
}

std::optional<std::span<const uint8_t>> answerPayload(std::span<const uint8_t> report) {
    // Guards the indexes below; kAnswerMin must also reach kPayloadAt, or subspan would start past
    // the end.
    if (report.size() < kAnswerMin) return std::nullopt;
    if (report[0] != 0xAA || report[1] != 0x05 || report[5] != 0x00 || report[6] != 0x00) {
        return std::nullopt;
    }
    return report.subspan(kPayloadAt);
}

std::string shortName(const std::optional<std::string>& product) {
    std::string name = product.value_or("MCHOSE");
    static const std::string lead = "MCHOSE ";
    static const std::string tail = " 2.4G";
    // "MCHOSE K99 2.4G" becomes "K99". The fallback name has no trailing space, so it does not
    // match lead and stays whole.
    if (name.starts_with(lead)) name.erase(0, lead.size());
    if (name.ends_with(tail)) name.erase(name.size() - tail.size());
    return name;
}

std::optional<Reading> reading(uint8_t battery, const std::optional<std::string>& product,
                               double now) {
    // Zero counts as no reading, while 0x80 is a reading of 0 % on charge. 0xD5 gives 85 % with
    // the charging detail: the top bit is the flag, the lower seven the percentage.
    if (battery == 0) return std::nullopt;
    Reading r;
    r.name = shortName(product);
    r.percent = battery & 0x7F;
    if (battery & 0x80) r.detail = "充电中";
    r.isMouse = false;
    r.estimated = false;
    r.updated = now;
    r.stale = false;
    r.source = Reading::Source::mchose;
    return r;
}

bool isPresent(const std::optional<std::string>& like, const std::optional<std::string>& except) {
    const QString likeUp = like ? QString::fromStdString(*like).toUpper() : QString();
    const QString exceptUp = except ? QString::fromStdString(*except).toUpper() : QString();
    for (const auto& dev : HidFind::devices(receiverMatch())) {
        const QString name = QString::fromStdString(dev->info().product).toUpper();
        // A filter that is not given rejects nothing; both sides are in upper case, so case does
        // not matter.
        if (like && !name.contains(likeUp)) continue;
        if (except && name.contains(exceptUp)) continue;
        return true;
    }
    return false;
}

bool isWiredPresent() {
    // No usage is set, unlike in receiverMatch: only presence is asked for, and no interface is
    // opened here.
    platform::HidMatch m;
    m.vendorId = vid;
    m.productId = wiredPid;
    return !HidFind::devices(m).empty();
}

std::vector<Reading> scan(LinkTime& time) {
    std::vector<std::string> lines;
    std::vector<Reading> out;
    // Used by each return below, so the log is stored on failure too.
    auto finish = [&] {
        g_diag.set(lines);
        return out;
    };

    const auto found = HidFind::devices(receiverMatch());
    if (found.empty()) {
        lines.push_back("没有迈从接收器");
        return finish();
    }
    const platform::HidDeviceRef& dev = found.front();
    lines.push_back("找到迈从接收器");
    std::unique_ptr<ReportInbox> inbox = ReportInbox::open(dev, time);
    if (!inbox) {
        lines.push_back("打开接口失败");
        return finish();
    }
    const std::vector<uint8_t> req = request();

    std::optional<std::vector<uint8_t>> payload;
    // Stops at the first answer. A failed send ends the loop at once; silence uses up one attempt
    // and adds a line to the log.
    for (int attempt = 1; attempt <= kAttempts && !payload; ++attempt) {
        inbox->clear();
        if (inbox->handle().setReport(platform::HidReportType::output, 0, req) !=
            platform::HidResult::ok) {
            lines.push_back("发送失败");
            break;
        }
        const double deadline = time.now() + kAttemptWait;
        while (!payload && time.now() < deadline) {
            // The last matching report of the slice wins.
            for (const auto& report : inbox->waitSlice(deadline, kSlice)) {
                // Copied, since the span points into a report that is gone after the loop.
                if (auto p = answerPayload(report)) payload.emplace(p->begin(), p->end());
            }
        }
        if (!payload) lines.push_back("第" + std::to_string(attempt) + "次无应答");
    }

    if (payload) {
        // Both indexes count from kPayloadAt, not from the start of the report, and kAnswerMin has
        // to reach past them.
        const uint8_t b = (*payload)[kBatteryAt];
        const uint8_t mode = (*payload)[kModeAt];
        lines.push_back("电量" + std::to_string(b & 0x7F) + "% 模式" + std::to_string(mode));
        if (auto r = reading(b, productOf(dev->info()), time.now())) {
            out.push_back(std::move(*r));
        } else {
            lines.push_back("读数为 0，当作未连接");
        }
    }
    inbox.reset();  // the interface is closed before the text says the query is over
    return finish();
}

std::string diag() {
    return g_diag.text();
}

void setDiag(std::string text) {
    g_diag.set(std::move(text));
}

ReceiverQuery receiverQuery() {
    return {
        .sleeper =
            [](const KeyActivity& a) {
                const Board& g87 = *catalog::g87v2rx();
                const Board& k99 = *catalog::k99();
                // The G87 is named when it is idle; otherwise the K99 is, whether idle or not.
                return a.isIdle(g87.id, g87.idle) ? IdleSubject{g87.id, g87.idle}
                                                  : IdleSubject{k99.id, k99.idle};
            },
        .prepare = {},
        .scan = [] { return scan(); },
        .setDiag = [](std::string t) { setDiag(std::move(t)); },
    };
}

}  // namespace ovik::Mchose
