// Send time per frame of the RK98 link against its simulated keyboard, and
// the time to cut a frame into its seven reports. The link's clock is fake,
// so the pauses between reports cost nothing.
#include <benchmark/benchmark.h>

#include <numeric>

#include "bench_support.h"
#include "drivers/rk/rk98_link.h"
#include "drivers/rk/rk98_proto.h"
#include "drivers/rk/sim/sim_rk98.h"

namespace ovik {
namespace {

using bench::Frames;
using bench::SimWorld;

void BM_RK98Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimRK98 kb(*w.hid, {});
    RK98Link link(0x00C1, {}, "rk98", w.clock);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.025);
}
BENCHMARK(BM_RK98Link_send);

void BM_RK98Proto_reports(benchmark::State& state) {
    Frames frames;
    std::vector<int> lights(RK98Proto::kLeds);
    std::iota(lights.begin(), lights.end(), 0);
    RK98Proto::Block block{};
    RK98Proto::Report report{};
    for (auto _ : state) {
        RK98Proto::buildBlock(frames.next(), lights, block);
        for (int n = 1; n <= RK98Proto::kReports; ++n) {
            RK98Proto::buildReport(n, block, report);
            benchmark::DoNotOptimize(report.data());
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RK98Proto_reports);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
