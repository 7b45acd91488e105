// Send time per frame of the ZH980 link against its simulated keyboard: a
// changing frame every 67 ms, one exchange of eleven feature reports each.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/zh980/sim/sim_zh980.h"
#include "drivers/zh980/zh980_link.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

void BM_Zh980SonixLink_send(benchmark::State& state) {
    bench::SimWorld w;
    sim::SimZh980 kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    Zh980SonixLink link(time);
    bench::Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        if (!link.send(frames.next())) state.SkipWithError("send failed");
        w.clock.advance(0.067);
        bench::trim(state, *kb.device(), n);
    }
}
BENCHMARK(BM_Zh980SonixLink_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
