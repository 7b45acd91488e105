// Send time per frame of the HOLA87 and ikbc 108S links against their
// simulated keyboards: a changing frame every 33 ms, six reports each (and
// the ikbc's mode query every 2 s).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/hola87/hola87_link.h"
#include "drivers/hola87/sim/sim_hola87.h"
#include "drivers/ikbc/ikbc_link.h"
#include "drivers/ikbc/sim/sim_ikbc.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

template <typename Link>
void run(benchmark::State& state, bench::SimWorld& w, Link& link, platform::SimDevice& dev) {
    bench::Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        if (!link.send(frames.next())) state.SkipWithError("send failed");
        w.clock.advance(0.033);
        bench::trim(state, dev, n);
    }
    link.release();
}

std::shared_ptr<sim::FakeLinkTime> quiet(bench::SimWorld& w) {
    auto t = std::make_shared<sim::FakeLinkTime>(w.clock);
    t->record = false;
    return t;
}

void BM_Hola87Link_send(benchmark::State& state) {
    bench::SimWorld w;
    sim::SimHola87 kb(*w.hid);
    Hola87Link link(0xA021, "ausdom-hola87", quiet(w));
    run(state, w, link, *kb.device());
}
BENCHMARK(BM_Hola87Link_send);

void BM_Ikbc108Link_send(benchmark::State& state) {
    bench::SimWorld w;
    sim::SimIkbc kb(*w.hid);
    Ikbc108Link link(quiet(w));
    run(state, w, link, *kb.device());
}
BENCHMARK(BM_Ikbc108Link_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
