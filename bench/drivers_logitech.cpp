// Send time per frame of the Logitech links against their simulated
// keyboards, and the G813's frame planning alone. The clocks are fake, so the
// protocol's waits cost nothing; the simulated keyboards answer at once.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/logitech/g610_link.h"
#include "drivers/logitech/g813_link.h"
#include "drivers/logitech/g813_proto.h"
#include "drivers/logitech/hidpp_proto.h"
#include "drivers/logitech/sim/sim_logitech.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::Frames;
using bench::SimWorld;

// Hand-over to the sender thread and the sender's whole frame: lookups and
// host control once, then the changed keys and the end of frame.
void BM_G813Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimG813 kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    G813Link link(time);
    Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        (void)link.send(frames.next());
        if (!link.waitIdle()) state.SkipWithError("sender stuck");
        w.clock.advance(0.025);
        bench::trim(state, *kb.device(), n);
    }
}
BENCHMARK(BM_G813Link_send)->UseRealTime();

// The same frame work on the calling thread, without the hand-over.
void BM_G813Session_push(benchmark::State& state) {
    SimWorld w;
    sim::SimG813 kb(*w.hid);
    sim::FakeLinkTime time(w.clock);
    time.record = false;
    G813Session session(time);
    Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        session.push(frames.next());
        w.clock.advance(0.025);
        bench::trim(state, *kb.device(), n);
    }
    if (!session.connected()) state.SkipWithError("not connected");
}
BENCHMARK(BM_G813Session_push);

void BM_G813Planner_plan(benchmark::State& state) {
    Frames frames;
    G813Codec::Planner planner(G813::zones());
    Frame prev(kFrameBytes, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(planner.plan(frames.next(), prev, false, 0x09).data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_G813Planner_plan);

void BM_G610Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimG610 kb(*w.hid);
    G610Link link(0xC333, w.clock);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.03);
}
BENCHMARK(BM_G610Link_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
