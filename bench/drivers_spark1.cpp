// Send time per frame of the Aurora 65 NearLink link against its simulated
// keyboard: a changing frame every 33 ms, each packet acknowledged at once.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/spark1/sim/sim_spark1.h"
#include "drivers/spark1/spark1_link.h"
#include "drivers/spark1/spark1_proto.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

void BM_Spark1Link_send(benchmark::State& state) {
    bench::SimWorld w;
    sim::SimSpark1Profile profile;
    for (uint8_t v : Spark1::mapValues()) profile.values.push_back(v);
    sim::SimSpark1 kb(*w.hid, profile);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    Spark1Link link(time);
    bench::Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        if (!link.send(frames.next())) state.SkipWithError("send failed");
        w.clock.advance(0.033);
        bench::trim(state, *kb.device(), n);
    }
}
BENCHMARK(BM_Spark1Link_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
