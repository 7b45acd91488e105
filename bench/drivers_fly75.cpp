// Send time per frame of the Fly75 link against its simulated keyboard: six
// pages of 19 LEDs per frame, written back to back.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/fly75/fly75_link.h"
#include "drivers/fly75/sim/sim_fly75.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void BM_Fly75Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimFly75 kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    Fly75Link link(Fly75::models()[1], KeySlots{}, {}, time);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.04);
    if (kb.frames() == 0) state.SkipWithError("the keyboard showed nothing");
}
BENCHMARK(BM_Fly75Link_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
