// Send time per frame of the whole-frame feature-report link against its
// simulated keyboards (the F87 Pro, a G5 board with its descriptor's report
// id and green-first cells, the RK G98's 521-byte report), and pack time of
// the codec. The clock is fake and moves past the frame gap between frames,
// so the link's own pacing costs nothing; no frame is skipped as unchanged.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "boards/lights_log.h"
#include "drivers/feature/by_gate.h"
#include "drivers/feature/f87_used.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/feature/feature_table.h"
#include "drivers/g5/b75.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/hid/sim_hid.h"
#include "platform/settings.h"
#include "sim/sim_feature_kb.h"
#include "sim/sim_g5_kb.h"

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

// Two frames in turn, so that none is skipped as unchanged.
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

void run(benchmark::State& state, F87ProLink& link, FakeClock& clock, platform::SimDevice& dev) {
    Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        if (!link.send(frames.next())) state.SkipWithError("send failed");
        clock.advance(0.05);
        trim(state, dev, n);
    }
    link.release();
}

void BM_F87ProLink_send(benchmark::State& state) {
    FakeClock clock;
    auto hid = SimHid::create(clock);
    ScopedHidService use(hid);
    sim::SimFeatureKb kb(*hid, {});
    F87ProLink link({}, clock);
    run(state, link, clock, *kb.device());
}
BENCHMARK(BM_F87ProLink_send);

void BM_F87ProLink_send_usedSet(benchmark::State& state) {
    FakeClock clock;
    auto hid = SimHid::create(clock);
    ScopedHidService use(hid);
    sim::SimFeatureKb kb(*hid, {});
    std::vector<int64_t> keys;
    for (int64_t i = 0; i < 87; ++i) keys.push_back(i);
    F87ProLink::Params p;
    p.used = F87Used::unite(keys, {}, {});
    F87ProLink link(p, clock);
    run(state, link, clock, *kb.device());
}
BENCHMARK(BM_F87ProLink_send_usedSet);

void BM_F87ProLink_send_g5(benchmark::State& state) {
    FakeClock clock;
    auto hid = SimHid::create(clock);
    ScopedHidService use(hid);
    sim::SimG5Kb kb(*hid, {});
    const auto dev = kb.ref();
    F87ProLink::Params p;
    p.iface = [dev] { return dev; };
    p.tag = "ilovbee-b75";
    p.head.assign(B75::head.begin(), B75::head.end());
    p.ridOf = B75::rid;
    p.keepAlive = 1.0;
    p.order = {1, 0, 2};
    F87ProLink link(p, clock);
    run(state, link, clock, *kb.device());
}
BENCHMARK(BM_F87ProLink_send_g5);

void BM_F87ProLink_send_rkG98(benchmark::State& state) {
    FakeClock clock;
    auto hid = SimHid::create(clock);
    ScopedHidService use(hid);
    sim::SimG5Kb::Options o;
    o.pid = RkG98::pid;
    o.reportId = 6;
    o.dataLength = 520;
    o.collectionPage = 0xFF00;
    o.collectionUsage = 1;
    sim::SimG5Kb kb(*hid, o);
    const auto dev = kb.ref();
    F87ProLink::Params p;
    p.iface = [dev] { return dev; };
    p.tag = RkG98::tag;
    p.length = std::nullopt;
    p.lengthOf = RkG98::reportLength;
    p.ridOf = RkG98::rid;
    p.startPaced = true;
    p.order = {1, 0, 2};
    F87ProLink link(p, clock);
    run(state, link, clock, *kb.device());
}
BENCHMARK(BM_F87ProLink_send_rkG98);

void BM_F87Used_pack(benchmark::State& state) {
    Frames frames;
    std::vector<uint8_t> report;
    const std::vector<int> order = {1, 0, 2};
    for (auto _ : state) {
        F87Used::packInto(report, FeatureTable::head, std::nullopt, frames.next(),
                          FeatureTable::length, order);
        benchmark::DoNotOptimize(report.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_F87Used_pack);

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
