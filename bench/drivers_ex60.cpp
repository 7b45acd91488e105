// Send time per frame of the EX60 link against its simulated keyboard: the
// ring LEDs filled in, 15 colour packets written without waiting. The clock
// is fake; the keyboard answers at once.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/ex60/ex60_link.h"
#include "drivers/ex60/sim/sim_ex60.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void BM_EX60Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimEx60 kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    EX60Link link(time);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.03);
}
BENCHMARK(BM_EX60Link_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
