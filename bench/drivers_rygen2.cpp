// Send time per frame of the RyGen2 link against its simulated FL Air108:
// seven checked feature pages per frame. The clock is fake, so the page gaps
// cost nothing; the keeper is off.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/rygen2/rygen2_link.h"
#include "drivers/rygen2/rygen2_proto.h"
#include "drivers/rygen2/sim/sim_rygen2.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void BM_Air108Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimRyGen2 kb(*w.hid, {});
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    Air108::setTimeForTesting(time);
    Air108::model().resetForTesting();
    auto link = Air108Link::make(
        {.target = Air108::model().target(), .time = time, .keeper = false, .quitHook = false});
    bench::sendFrames(state, *link, w.clock, *kb.device(), 0.031);
    if (kb.frames() == 0) state.SkipWithError("the keyboard showed nothing");
    link->release();
    Air108::setTimeForTesting(nullptr);
}
BENCHMARK(BM_Air108Link_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
