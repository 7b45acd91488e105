// Send time per frame of the MAD60Q-family link against its simulated
// keyboards: the Quattro with neighbour blending and packet skipping, and
// the TITAN68 with full frames. The clock is fake; replies come at once.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/mad60q/mad60q_link.h"
#include "drivers/mad60q/sim/sim_mad60q.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void BM_Mad60QLink_sendQuattro(benchmark::State& state) {
    SimWorld w;
    sim::SimMad60Q kb(*w.hid, {.pid = 0x3213, .type = 4, .count = 283, .perKey = 4});
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    Mad60QLink link(Fgg2Model::quattro(), time);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.025);
}
BENCHMARK(BM_Mad60QLink_sendQuattro);

void BM_Mad60QLink_sendTitan68(benchmark::State& state) {
    SimWorld w;
    sim::SimMad60Q kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    Mad60QLink link(Fgg2Model::titan68(), time);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.033);
}
BENCHMARK(BM_Mad60QLink_sendTitan68);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
