// Send time per frame of the K99 and Sonix wired links against their
// simulated devices, and encode time of their codecs. The links' clocks are
// fake, so the protocol's own sleeps cost nothing; the K99 cable link still
// waits for each report's answer, which the simulated keyboard sends at once
// from its own thread.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "boards/lights_log.h"
#include "drivers/k99/k99_link.h"
#include "drivers/k99/k99_proto.h"
#include "drivers/sonix/f98_wired_link.h"
#include "drivers/sonix/sonix_proto.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/hid/sim_hid.h"
#include "platform/settings.h"
#include "sim/sim_k99.h"
#include "sim/sim_sonix.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::ScopedHidService;
using platform::SimHid;

// The simulated device keeps every report; forget them now and then so a
// long run does not grow without bound.
void trim(benchmark::State& state, platform::SimDevice& dev, size_t& n) {
    if ((++n & 1023) != 0) return;
    state.PauseTiming();
    dev.clearReports();
    state.ResumeTiming();
}

// Two frames in turn, so that no frame is skipped as unchanged.
struct Frames {
    Frame a = Frame(kFrameBytes), b = Frame(kFrameBytes);
    bool odd = false;
    Frames() {
        for (size_t i = 0; i < kFrameBytes; ++i) {
            a[i] = uint8_t(i * 7 + 1);
            b[i] = uint8_t(i * 13 + 5);
        }
    }
    const Frame& next() {
        odd = !odd;
        return odd ? a : b;
    }
};

void k99Send(benchmark::State& state, bool isCable) {
    FakeClock clock;
    auto hid = SimHid::create(clock);
    ScopedHidService use(hid);
    sim::SimK99 kb(*hid, isCable ? sim::SimK99::cableSpec() : sim::SimK99::receiverSpec());
    K99Link::Options o;
    if (isCable) o.pid = MCHOSE::wiredPid;
    K99Link link(o, clock);
    Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        if (!link.send(frames.next())) state.SkipWithError("send failed");
        clock.advance(0.025);
        trim(state, *kb.device(), n);
    }
}

void BM_K99Link_send_receiver(benchmark::State& state) {
    k99Send(state, false);
}
BENCHMARK(BM_K99Link_send_receiver);

void BM_K99Link_send_cable(benchmark::State& state) {
    k99Send(state, true);
}
BENCHMARK(BM_K99Link_send_cable)->UseRealTime();

void BM_F98WiredLink_send(benchmark::State& state) {
    FakeClock clock;
    auto hid = SimHid::create(clock);
    ScopedHidService use(hid);
    sim::SimSonix kb(*hid, {});
    F98WiredLink link(F98WiredLink::Options{}, clock);
    Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        if (!link.send(frames.next())) state.SkipWithError("send failed");
        clock.advance(0.025);
        trim(state, *kb.device(), n);
    }
}
BENCHMARK(BM_F98WiredLink_send);

void BM_K99Proto_frameReports(benchmark::State& state) {
    Frames frames;
    K99Proto::Report r{};
    for (auto _ : state) {
        const Frame& f = frames.next();
        for (size_t at = 0; at < f.size();) {
            const auto s = K99Proto::sliceAt(f.size(), K99Proto::kCablePayload, true, at);
            benchmark::DoNotOptimize(
                K99Proto::build(K99Proto::kKeys, s.offset, std::span(f).subspan(s.offset, s.n), r));
            at = s.offset + s.n;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_K99Proto_frameReports);

void BM_SonixProto_table(benchmark::State& state) {
    Frames frames;
    SonixProto::Table t{};
    for (auto _ : state) {
        SonixProto::buildTable(frames.next(), t);
        SonixProto::applySpare(t, 127, frames.a);
        benchmark::DoNotOptimize(t.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SonixProto_table);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    using namespace ovik;
    // Never the user's settings, data folder or log.
    platform::installSettings(platform::makeMemorySettings());
    char tmpl[] = "/tmp/ovik-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) return 2;
    platform::setDataDir(dir);
    LightsLog::setPathForTesting(std::filesystem::path(dir) / "lights.log");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    LightsLog::flush();
    LightsLog::setPathForTesting({});
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
