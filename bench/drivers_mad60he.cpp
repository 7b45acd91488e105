// Send time per frame of the MAD 60 HE link against its simulated keyboard:
// a changing frame every 33 ms, ten echoed per-key writes each, after the
// take-over (effect and per-key table read, custom effect set).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/mad60he/mad60he_link.h"
#include "drivers/mad60he/mad60he_proto.h"
#include "drivers/mad60he/sim/sim_mad60he.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

void BM_Mad60HeLink_send(benchmark::State& state) {
    bench::SimWorld w;
    sim::SimMad60He kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    {
        Mad60HeLink link(Mad60He::mad60(), 0x1054, time);
        bench::sendFrames(state, link, w.clock, *kb.device(), 0.033);
    }
    Mad60He::resetForTesting();
}
BENCHMARK(BM_Mad60HeLink_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
