// Send time per frame of the wired HP GT06 link against its simulated
// keyboard (one whitelisted command per frame, colour groups by k-means),
// and the quantiser alone. The clocks are fake, so pacing costs nothing.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/hp/hp_gt06_link.h"
#include "drivers/hp/hp_gt06_proto.h"
#include "drivers/hp/hp_gt06_rx_link.h"
#include "drivers/hp/sim/sim_hp.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void BM_HpGt06Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimHpGt06 kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    HpGt06Link link(time);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.034);
    if (kb.frames() == 0) state.SkipWithError("the keyboard showed nothing");
}
BENCHMARK(BM_HpGt06Link_send);

// Through the receiver: realtime reports, one frame every 50 ms.
void BM_HpGt06RxLink_send(benchmark::State& state) {
    SimWorld w;
    sim::SimHpGt06 kb(*w.hid, {.receiver = true});
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    HpGt06RxLink link(time);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.05);
    if (kb.frames() == 0) state.SkipWithError("the keyboard showed nothing");
}
BENCHMARK(BM_HpGt06RxLink_send);

void BM_HpGt06Codec_makeFrame(benchmark::State& state) {
    bench::Frames frames;
    HpGt06Codec::Memory memory;
    for (auto _ : state) {
        const Frame& f = frames.next();
        auto out = HpGt06Codec::makeFrame(std::vector<uint8_t>(f.begin(), f.end()), true,
                                          std::nullopt, memory);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_HpGt06Codec_makeFrame);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
