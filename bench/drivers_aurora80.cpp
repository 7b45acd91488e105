// Send time per frame of the Aurora 80 link against its simulated keyboard:
// blend of the light bar, RGB565 and four acknowledged blocks per frame. The
// clock is fake, so the reply waits and the 33 ms floor cost nothing.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/aurora80/aurora80_link.h"
#include "drivers/aurora80/sim/sim_aurora80.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void BM_Aurora80Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimAurora80 kb(*w.hid, {});
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    Aurora80Link::Options o = Aurora80Link::aurora80Defaults();
    auto dev = kb.device();
    o.find = [dev] { return dev->ref(); };
    o.time = time;
    o.quitHook = false;
    Aurora80Link link(o);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.034);
    if (kb.frames() == 0) state.SkipWithError("the keyboard showed nothing");
}
BENCHMARK(BM_Aurora80Link_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
