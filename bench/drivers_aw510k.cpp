// Send time per frame of the Alienware AW510K link against its simulated
// keyboard: every key changes in every frame, so each update is the five
// steps with all 106 keys (31 reports); its fixed waits run on the fake clock.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/aw510k/aw510k_link.h"
#include "drivers/aw510k/sim/sim_aw510k.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

void BM_AW510KLink_send(benchmark::State& state) {
    bench::SimWorld w;
    sim::SimAw510k kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    AW510KLink link(time);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.025);
}
BENCHMARK(BM_AW510KLink_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
