// Send time per frame of the Royuan single-colour link against its simulated
// keyboard: one 64-byte feature report per changed colour.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/royuan/royuan_link.h"
#include "drivers/royuan/sim/sim_royuan.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void BM_RoyuanMonoLink_send(benchmark::State& state) {
    SimWorld w;
    sim::SimRoyuan kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    RoyuanMonoLink link([] { return RoyuanMono::iface(); }, "royuan", time);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.025);
    if (kb.frames() == 0) state.SkipWithError("the keyboard showed nothing");
}
BENCHMARK(BM_RoyuanMonoLink_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
