// Send time per frame of the RK R98 link against its simulated keyboard, and
// the time to build one colour report. The link's clock is fake, so its own
// pacing and the identification wait cost nothing.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/rk/rk_r98_link.h"
#include "drivers/rk/sim/sim_rk_r98.h"

namespace ovik {
namespace {

using bench::Frames;
using bench::SimWorld;

void BM_RkR98Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimRkR98 kb(*w.hid);
    RkR98Link link(w.clock);
    bench::sendFrames(state, link, w.clock, *kb.device(), 1.0 / 30);
}
BENCHMARK(BM_RkR98Link_send);

void BM_RkR98Protocol_pack(benchmark::State& state) {
    Frames frames;
    std::vector<uint8_t> report;
    for (auto _ : state) {
        RkR98Protocol::pack(frames.next(), 520, report);
        benchmark::DoNotOptimize(report.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RkR98Protocol_pack);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
