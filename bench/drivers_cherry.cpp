// Send time per frame of the Cherry MX Board 2.0S link against its simulated
// keyboard: a changing frame every 33 ms, seven answered stream packets each.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/cherry/cherry_link.h"
#include "drivers/cherry/sim/sim_cherry20.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

void BM_Cherry20Link_send(benchmark::State& state) {
    bench::SimWorld w;
    sim::SimCherry20 kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    Cherry20Link link(time);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.033);
}
BENCHMARK(BM_Cherry20Link_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
