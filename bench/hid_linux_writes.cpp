// A K99 receiver frame (eight 64-byte output reports) through the Linux HID
// backend to a pseudo-terminal standing in for the hidraw node, whose other
// end a thread keeps draining: written report by report, and as one run.
// Reports per frame:
//   ctxsw_per_frame   context switches of the whole process (the caller, the
//                     handle's write thread and the draining thread)
// Goal: a run costs the caller one hand-over to the write thread per frame,
// not one per report.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid/hid_service.h"

namespace {

using namespace ovik;

constexpr size_t kReport = 64;
constexpr size_t kReports = 8;

long switches() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_nvcsw + ru.ru_nivcsw;
}

// A raw pseudo-terminal whose master end is read until the bench ends.
class Node {
  public:
    Node() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* name = ::ptsname(master_);
        if (name == nullptr) return;
        path_ = name;
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) return;
        termios t{};
        if (::tcgetattr(slave_, &t) != 0) return;
        ::cfmakeraw(&t);
        if (::tcsetattr(slave_, TCSANOW, &t) != 0) return;
        drain_ = std::thread([this] {
            uint8_t buf[4096];
            while (!stop_) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0 && ::read(master_, buf, sizeof buf) < 0) break;
            }
        });
    }
    ~Node() {
        stop_ = true;
        if (drain_.joinable()) drain_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool ok() const { return drain_.joinable(); }
    const std::string& path() const { return path_; }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread drain_;
};

void frames(benchmark::State& state, bool asRun) {
    Node node;
    if (!node.ok()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    auto hid = platform::makeLinuxHid();
    platform::HidDeviceInfo info;
    info.path = node.path();
    info.maxOutputReportSize = kReport;
    auto handle = hid->open(std::make_shared<const platform::HidDevice>(info, hid));
    if (!handle) {
        state.SkipWithError("the node did not open");
        return;
    }
    std::vector<uint8_t> frame(kReport * kReports);
    uint8_t n = 0;
    int64_t sent = 0;
    const long s0 = switches();
    for (auto _ : state) {
        for (auto& b : frame) b = ++n;
        if (asRun) {
            sent += int64_t(
                handle->setReports(platform::HidReportType::output, 0, frame, kReport).sent);
        } else {
            for (size_t at = 0; at < frame.size(); at += kReport) {
                const auto r = handle->setReport(platform::HidReportType::output, 0,
                                                 std::span(frame).subspan(at, kReport));
                sent += r == platform::HidResult::ok ? 1 : 0;
            }
        }
    }
    const long s1 = switches();
    handle->close();
    state.counters["ctxsw_per_frame"] = double(s1 - s0) / double(state.iterations());
    state.counters["reports_per_frame"] = double(sent) / double(state.iterations());
}

void BM_ReportByReport(benchmark::State& state) {
    frames(state, false);
}
void BM_OneRun(benchmark::State& state) {
    frames(state, true);
}
BENCHMARK(BM_ReportByReport)->Iterations(2000);
BENCHMARK(BM_OneRun)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
