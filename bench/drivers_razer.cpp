// Send time per frame of the Razer V3 Pro TKL link against its simulated
// keyboard: a changing frame every 30 ms, seven feature reports each.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/razer/razer_link.h"
#include "drivers/razer/sim/sim_razer.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

void BM_RazerKbLink_send(benchmark::State& state) {
    bench::SimWorld w;
    sim::SimRazer kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    RazerKbLink link("razer-v3pro-tkl", {}, time);
    bench::Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        if (!link.send(frames.next())) state.SkipWithError("send failed");
        w.clock.advance(0.03);
        bench::trim(state, *kb.device(), n);
    }
}
BENCHMARK(BM_RazerKbLink_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
