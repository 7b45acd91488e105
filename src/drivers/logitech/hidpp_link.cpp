/*
 * Talks to Logitech devices behind a receiver in long HID++ reports and collects their battery
 * levels. A Session owns the inbox of one open interface; its call() sends a request and waits for
 * the report that matches it, and name() and battery() first ask feature() for the index a feature
 * has on that device. scan() opens a Session per matching interface, pings each device index and
 * turns those that give a level into readings. Requests on a Session must follow one another,
 * since each one empties the shared inbox first.
 */
#include "drivers/logitech/hidpp_link.h"

#include <QStringDecoder>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/report_inbox.h"
#include "drivers/common/scan_diag.h"
#include "drivers/logitech/hidpp_proto.h"

namespace ovik::Hidpp {

namespace {

// Replaced as a whole when a scan ends, so diag() shows the last finished scan, not one under way.
ScanDiag g_diag;

// One scan at a time in the whole process, so that two callers never have
// requests in flight on the same receiver.
std::mutex g_scanMu;  // guards the receivers during a scan (held for the whole scan)

// Strict UTF-8: none when the bytes are not valid UTF-8.
std::optional<std::string> utf8(const std::vector<uint8_t>& bytes) {
    // Stateless makes a character cut off at the end of the bytes an error instead of a state kept
    // for a next call.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so the type must be spelled out and
    // hasError() asked only afterwards.
    const QString s = dec(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (dec.hasError()) return std::nullopt;
    return s.toStdString();
}

}  // namespace

// ---- Session ----------------------------------------------------------------

Session::Session(std::unique_ptr<ReportInbox> inbox, LinkTime& time)
    : inbox_(std::move(inbox)), time_(time) {}

// Null when the interface's inbox cannot be opened.
std::unique_ptr<Session> Session::open(const platform::HidDeviceRef& device, LinkTime& time) {
    auto inbox = ReportInbox::open(device, time);
    if (!inbox) return nullptr;
    return std::unique_ptr<Session>(new Session(std::move(inbox), time));
}

Session::~Session() = default;

// True means that the write was accepted; whether the device answers shows only in the inbox.
bool Session::send(const std::array<uint8_t, kLongLen>& report) {
    return inbox_->handle().setReport(platform::HidReportType::output, kLongReport, report) ==
           platform::HidResult::ok;
}

// Returns the reply's bytes after its 4-byte header, so index 0 is the first result byte. A failed
// write, an error reply and a timeout all give none.
std::optional<std::vector<uint8_t>> Session::call(uint8_t dev, uint8_t feature, uint8_t function,
                                                  std::span<const uint8_t> params, double timeout) {
    // A late reply to an earlier request of the same kind would match this one too, so old reports
    // go before the write.
    inbox_->clear();
    const auto report = longReport(dev, feature, function, params);
    if (!send(report)) return std::nullopt;
    // Taken from the report as built, so the match compares with the byte that was really sent.
    const uint8_t fnByte = report[3];
    const double deadline = time_.now() + timeout;
    while (time_.now() < deadline) {
        for (const auto& r : inbox_->waitSlice(deadline, kSlice)) {
            switch (match(r, dev, feature, fnByte)) {
                case Match::error:
                    return std::nullopt;
                case Match::reply:
                    return std::vector<uint8_t>(r.begin() + 4, r.end());
                // Leaves only the switch: unrelated reports are passed over, and they do not
                // extend the deadline.
                case Match::other:
                    break;
            }
        }
    }
    return std::nullopt;
}

// Asks the root feature, at index 0, for the index of `id`, sent high byte first: 0x1234 goes out
// as 0x12, 0x34. An answer of 0 means the device lacks the feature. Nothing is cached, so each
// lookup costs a round trip.
std::optional<uint8_t> Session::feature(uint8_t dev, uint16_t id) {
    const uint8_t params[] = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id & 0xFF), 0x00};
    auto answer = call(dev, 0x00, 0, params);
    if (!answer || answer->empty() || (*answer)[0] == 0) return std::nullopt;
    return (*answer)[0];
}

// Pings through the root feature and wants its mark echoed. A failed write uses up a try without
// waiting; an error or a reply without the mark ends the try early, and the next one sends again.
bool Session::alive(uint8_t dev, int tries) {
    const uint8_t params[] = {0x00, 0x00, kPingMark};
    const auto report = longReport(dev, 0x00, 1, params);
    const uint8_t fnByte = report[3];
    for (int t = 0; t < tries; ++t) {
        inbox_->clear();
        if (!send(report)) continue;
        const double deadline = time_.now() + kPingWait;
        bool tryOver = false;
        while (!tryOver && time_.now() < deadline) {
            for (const auto& r : inbox_->waitSlice(deadline, kSlice)) {
                const Match m = match(r, dev, 0x00, fnByte);
                if (m == Match::reply) {
                    // The mark is the third parameter, so it comes back at 4 + 2 = 6.
                    if (r.size() > 6 && r[6] == kPingMark) return true;
                    tryOver = true;
                    break;
                }
                if (m == Match::error) {
                    tryOver = true;
                    break;
                }
            }
        }
    }
    return false;
}

// Reads the length, then the text piece by piece from a byte offset. A length of 20 takes 16 bytes
// at offset 0 and 4 at offset 16. If a later piece fails, the part gathered so far is returned.
std::optional<std::string> Session::name(uint8_t dev) {
    const auto idx = feature(dev, kDeviceName);
    if (!idx) return std::nullopt;
    const auto len = call(dev, *idx, 0);
    if (!len || len->empty()) return std::nullopt;
    const int length = std::min<int>((*len)[0], 64);
    std::string gathered;
    int offset = 0;
    while (offset < length) {
        const uint8_t param[] = {static_cast<uint8_t>(offset)};
        const auto chunk = call(dev, *idx, 1, param);
        if (!chunk) break;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < chunk->size() && i < 16; ++i) {
            // Zero bytes are padding after the name's end and must not count towards the offset.
            if ((*chunk)[i] != 0x00) bytes.push_back((*chunk)[i]);
        }
        const auto text = utf8(bytes);
        // An empty piece would leave the offset where it is and the loop would never end.
        if (!text || text->empty()) break;
        gathered += *text;
        // The offset counts bytes of the name, so a name with characters
        // longer than one byte is not read twice over.
        offset += static_cast<int>(bytes.size());
    }
    if (gathered.empty()) return std::nullopt;
    return gathered;
}

// Tries three features in turn and moves on when one is absent or gives no usable answer. The
// first two report a percentage directly; the voltage is only the last resort, as its percentage
// is an estimate.
std::optional<Session::Battery> Session::battery(uint8_t dev) {
    if (auto idx = feature(dev, kUnifiedBattery)) {
        if (auto a = call(dev, *idx, 1); a && !a->empty()) return Battery{(*a)[0], {}, false};
    }
    if (auto idx = feature(dev, kBatteryStatus)) {
        if (auto a = call(dev, *idx, 0); a && !a->empty()) return Battery{(*a)[0], {}, false};
    }
    if (auto idx = feature(dev, kBatteryVoltage)) {
        if (auto a = call(dev, *idx, 0); a && a->size() >= 2) {
            // High byte first: 0x0F, 0xA0 is 4000 mV, shown as "4.000 V". Values up to 1000 are
            // not taken as a reading.
            const int mv = ((*a)[0] << 8) | (*a)[1];
            if (mv > 1000) {
                char volts[32];
                std::snprintf(volts, sizeof volts, "%.3f V", mv / 1000.0);
                return Battery{percentFromMillivolts(mv), std::string(volts), true};
            }
        }
    }
    return std::nullopt;
}

// ---- Scan -------------------------------------------------------------------

std::vector<Reading> scan(LinkTime& time) {
    // A second caller waits here and then runs a scan of its own.
    std::lock_guard scanLock(g_scanMu);
    std::vector<std::string> lines;
    std::vector<Reading> out;
    // Listing the interfaces cannot fail here; the line keeps the text's
    // usual first step.
    lines.push_back("HID 接口列表=已读");
    const auto all = HidFind::devices(platform::HidMatch{});
    lines.push_back("设备总数=" + std::to_string(all.size()));
    for (const auto& dev : all) {
        const auto& info = dev->info();
        // Asks whether the property exists before comparing its value.
        if (!info.has(platform::HidProperty::vendorId) || info.vendorId != kVendor) continue;
        if (!info.has(platform::HidProperty::primaryUsagePage) ||
            info.primaryUsagePage != kVendorPage) {
            continue;
        }
        lines.push_back("找到罗技接收器");
        auto session = Session::open(dev, time);
        if (!session) {
            lines.push_back("打开接口失败");
            continue;
        }
        lines.push_back("接口已打开");
        // A receiver addresses its paired devices as 1 to 6. Those that miss three pings are
        // skipped without a line in the diagnosis.
        for (uint8_t idx = 1; idx <= 6; ++idx) {
            if (!session->alive(idx, 3)) continue;
            const std::string n = std::to_string(idx);
            lines.push_back("设备" + n + "在线");
            // Read before the name, so a device without a level costs no name requests.
            const auto level = session->battery(idx);
            if (!level) {
                lines.push_back("设备" + n + "读电量失败");
                continue;
            }
            Reading r;
            // The name decides isMouse below, so it has to be set first, fallback included.
            r.name = session->name(idx).value_or("无线设备 " + n);
            r.percent = level->pct;
            r.detail = level->detail;
            r.isMouse = isMouseName(r.name);
            r.estimated = level->est;
            r.updated = time.now();
            r.stale = false;
            r.source = Reading::Source::hidpp;
            out.push_back(std::move(r));
        }
    }
    g_diag.set(lines);
    return out;
}

// Does not take the scan lock, so it need not wait for a running scan to finish.
std::string diag() {
    return g_diag.text();
}

}  // namespace ovik::Hidpp
