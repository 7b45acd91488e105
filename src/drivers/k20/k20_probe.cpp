/*
 * Gathers a diagnostic report on the attached speaker in two passes and turns it into an exit
 * status. The first pass opens the interfaces directly, sends one request by hand and counts input
 * on the calling thread's run loop; the second asks the same speaker through a K20Link, which has
 * its own thread. The direct handles stay open across both passes, because a last input report is
 * read through one of them. The switch body only chooses where the text goes, and passes the
 * status on once the text is delivered.
 */
#include "drivers/k20/k20_probe.h"

#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

#include "drivers/k20/k20_link.h"
#include "drivers/k20/k20_proto.h"
#include "platform/hid/hid_service.h"
#include "platform/run_loop.h"
#include "platform/runtime_dir.h"

namespace ovik {

namespace {

using platform::HidResult;

// Lower-case hex, the bytes joined by blanks.
std::string hex(std::span<const uint8_t> bytes, size_t n) {
    std::string s;
    // Two digits and the terminator; the bytes 0a and ff come out as "0a ff".
    char two[3];
    for (size_t i = 0; i < std::min(n, bytes.size()); ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        if (!s.empty()) s += ' ';
        s += two;
    }
    return s;
}

// A transfer's outcome as a return code: 0 when it went through.
std::string rc(bool ok, HidResult r = HidResult::ok) {
    char text[16];
    // The added one keeps a failure whose result has the value 0 from printing as 0x0, which
    // stands for success.
    std::snprintf(text, sizeof text, "0x%X", ok ? 0u : unsigned(r) + 1);
    return text;
}

std::vector<platform::HidDeviceRef> speakers() {
    platform::HidMatch m;
    m.vendorId = K20::vid;
    m.productId = K20::pid;
    auto found = platform::hidDevices({m});
    // The service answers in no set order; keep one the user can compare.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a->info().interfaceNumber < b->info().interfaceNumber;
    });
    return found;
}

long long property(const platform::HidDeviceRef& d, const char* name) {
    // A missing property reads as -1; the usage page, printed as unsigned, then shows as FFFFFFFF.
    return d->info().number(name).value_or(-1);
}

}  // namespace

int K20Probe::run(std::ostream& out, double listenSeconds) {
    const auto found = speakers();
    for (const auto& d : found) {
        char page[16];
        std::snprintf(page, sizeof page, "%X", unsigned(property(d, "PrimaryUsagePage")));
        out << "接口 usagePage=0x" << page << " in=" << property(d, "MaxInputReportSize")
            << " out=" << property(d, "MaxOutputReportSize") << "\n";
    }
    // Receive counters: index 0 the 35-byte interface, 1 the 64-byte one.
    // The callbacks run on this thread's loop, turned below.
    struct Count {
        int n[2] = {0, 0};
        std::string last[2];
    };
    // Shared with the input callbacks, so the counters live as long as any callback that holds
    // them.
    auto count = std::make_shared<Count>();
    std::vector<platform::HidHandleRef> opened;
    for (size_t i = 0; i < found.size() && i < 2; ++i) {
        auto h = platform::hidOpen(found[i]);
        out << "open[" << i << "] rc=" << rc(h != nullptr)
            << " out=" << property(found[i], "MaxOutputReportSize") << "\n";
        if (!h) continue;
        // The slot follows the report size, not the position: when the first open fails, the
        // second interface still counts in its own slot.
        const int k = h->info().maxOutputReportSize == K20::reportSize ? 1 : 0;
        h->setInputCallback([count, k](uint8_t, std::span<const uint8_t> report) {
            ++count->n[k];
            count->last[k] = hex(report, 10);
        });
        h->schedule(platform::RunLoop::current());
        opened.push_back(std::move(h));
    }
    // An iterator into the list of opened handles, used again near the end, so nothing may be
    // added to or removed from that list in between.
    const auto wide = std::find_if(opened.begin(), opened.end(), [](const auto& h) {
        return h->info().maxOutputReportSize == K20::reportSize;
    });
    if (wide != opened.end()) {
        // An empty payload is within the frame's limit, so a frame is always built here. Its
        // length byte is 0 + 1 = 1.
        const auto frame = K20::frame(K20::request, K20::blockBase, {}, false);
        const HidResult r = (*wide)->setReport(platform::HidReportType::output, K20::rid, *frame);
        out << "SetReport rc=" << rc(r == HidResult::ok, r) << " out=" << hex(*frame, 10) << "\n";
    }
    // Shows the lines so far before the listening wait begins.
    out.flush();
    (void)platform::RunLoop::current()->runFor(listenSeconds);
    out << "两个接口收到的报告数(35字节口, 64字节口): [" << count->n[0] << ", " << count->n[1]
        << "] [\"" << count->last[0] << "\", \"" << count->last[1] << "\"]\n";

    bool answered = false;
    {
        // The inner scope ends the link, joining its thread, before the direct read below.
        K20Link link;
        for (const uint8_t block : {K20::blockBase, K20::blockScreen, K20::blockLyric}) {
            // Queries must run as a job on the link's thread. The call blocks until the job is
            // done, up to about 1.5 s per silent block.
            const auto answer = link.call([&link, block] { return link.query(block); });
            out << "query(" << int(block) << ") → ";
            if (answer) {
                // One answer out of three is enough, even one with an empty payload; input counted
                // while listening has no say in the status.
                answered = true;
                out << answer->size() << " 字节 " << hex(*answer, 12) << "\n";
            } else {
                out << "无应答\n";
            }
        }
        out << "最近收到的原始帧: [";
        const auto rx = link.debugRx();
        for (size_t i = 0; i < rx.size(); ++i)
            out << (i ? ", " : "") << "\"" << hex(rx[i], 10) << "\"";
        out << "] raw=" << K20Link::rawCount() << "\n";
    }

    if (wide != opened.end()) {
        std::vector<uint8_t> buffer(K20::reportSize, 0);
        buffer[0] = K20::rid;
        const auto read = (*wide)->getReport(platform::HidReportType::input, K20::rid, buffer, 0.2);
        out << "GetReport rc=" << rc(read.result == HidResult::ok, read.result)
            << " n=" << read.length << " " << hex(buffer, 12) << "\n";
        out << "设备权限: " << (platform::hidHasAccess() ? "true" : "false") << "\n";
    }
    for (auto& h : opened) h->close();
    // Without a speaker the report above is all zeros and no answers; the
    // last line says why.
    if (found.empty()) {
        out << "没有找到 K20 GT 音箱(USB 3837:60C6)" << std::endl;
        return 1;
    }
    out.flush();
    return answered ? 0 : 2;
}

int k20ProbeSwitchBody(const std::vector<std::string>& args) {
    std::string path;
    // The variable wins over the switch, and an empty value counts as unset.
    if (const char* p = std::getenv(K20Probe::kOutVar); p != nullptr && *p != '\0') {
        path = p;
    } else if (std::find(args.begin(), args.end(), "--to-file") != args.end()) {
        // Not a fixed name in /tmp, where another user could plant a link.
        const auto dir = platform::runtimeDir();
        if (!dir) {
            std::cerr << "没有只属于本用户的运行目录,无法写 " << K20Probe::kFileName << std::endl;
            return 1;
        }
        path = (*dir / K20Probe::kFileName).string();
    }
    if (path.empty()) return K20Probe::run(std::cout);
    std::ostringstream text;
    const int status = K20Probe::run(text);
    QSaveFile file(QString::fromStdString(path));
    const std::string body = text.str();
    // The file is replaced only by the commit, so a failed or short write leaves an earlier report
    // in place.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(body.data(), qint64(body.size())) != qint64(body.size()) || !file.commit()) {
        std::cerr << "探测结果写不进 " << path << std::endl;
        return 1;
    }
    return status;
}

}  // namespace ovik
