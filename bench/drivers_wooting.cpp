// Send time per frame of the Wooting link against its simulated keyboard
// (current firmware: one 511-byte colour report a frame). The clock is
// fake, so the link's own pacing costs nothing.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/wooting/sim/sim_wooting.h"
#include "drivers/wooting/wooting_link.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void BM_WootingLink_send(benchmark::State& state) {
    SimWorld w;
    sim::SimWooting kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    WootingLink link(*WootingProto::model(0x1300), 0x1300, time);
    bench::sendFrames(state, link, w.clock, *kb.device(), WootingLink::pace);
}
BENCHMARK(BM_WootingLink_send);

void BM_WootingProto_packets(benchmark::State& state) {
    bench::Frames frames;
    for (auto _ : state) {
        auto p = WootingProto::packets(true, false, 5, 511, frames.next());
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_WootingProto_packets);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
