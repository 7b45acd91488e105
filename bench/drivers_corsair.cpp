// Time per frame of the Corsair links against their simulated keyboards: a
// changing frame handed to the link, until its sender thread has written it
// (mapping to the keyboard's LED order and the reports). The clock is fake,
// so the 1 ms gaps between K70 reports and the K100's answer waits cost
// nothing but the work around them.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/corsair/corsair_k100_link.h"
#include "drivers/corsair/corsair_k70_link.h"
#include "drivers/corsair/sim/sim_corsair.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::Frames;
using bench::SimWorld;

std::shared_ptr<sim::FakeLinkTime> quiet(SimWorld& w) {
    auto t = std::make_shared<sim::FakeLinkTime>(w.clock);
    t->record = false;
    return t;
}

void run(benchmark::State& state, SimWorld& w, CorsairLink& link, platform::SimDevice& dev) {
    Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        if (!link.send(frames.next()) || !link.waitIdle()) state.SkipWithError("send failed");
        w.clock.advance(0.033);
        bench::trim(state, dev, n);
    }
    if (!link.connected()) state.SkipWithError("never took the keyboard over");
    link.release();
}

void BM_CorsairK70Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimCorsair kb(*w.hid, sim::SimCorsair::k70());
    CorsairK70Link link(quiet(w));
    run(state, w, link, *kb.device());
}
BENCHMARK(BM_CorsairK70Link_send);

void BM_CorsairK100Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimCorsair kb(*w.hid, sim::SimCorsair::k100());
    CorsairK100Link link(quiet(w));
    run(state, w, link, *kb.device());
}
BENCHMARK(BM_CorsairK100Link_send);

void BM_CorsairK100Link_send_64(benchmark::State& state) {
    SimWorld w;
    auto p = sim::SimCorsair::k100();
    p.maxOutput = 64;
    sim::SimCorsair kb(*w.hid, p);
    CorsairK100Link link(quiet(w));
    run(state, w, link, *kb.device());
}
BENCHMARK(BM_CorsairK100Link_send_64);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
