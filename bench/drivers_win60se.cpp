// Send time per frame of the WIN 60 SE link against its simulated keyboard:
// four pages, each answered. The clock is fake, so the pacing and the reply
// waits cost nothing beyond the work itself.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/win60se/sim/sim_win60se.h"
#include "drivers/win60se/win60se_link.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void BM_Win60SeLink_send(benchmark::State& state) {
    SimWorld w;
    sim::SimWin60Se kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    AulaWin60SeLink link(time);
    bench::sendFrames(state, link, w.clock, *kb.device(), AulaWin60SeLink::framePace);
}
BENCHMARK(BM_Win60SeLink_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
