// Send time per frame of the GTS68 and SMART875 VIA links against their
// simulated keyboards (a changing frame at each link's own rate), and the
// SMART875 colour mixer alone.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/gts68/gts68_link.h"
#include "drivers/gts68/sim/sim_gts68.h"
#include "drivers/smart875/sim/sim_smart875.h"
#include "drivers/smart875/smart875_link.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

// Builds the link's time on the world's own fake clock, so advancing w.clock in a benchmark loop
// is how time passes between frames. Both send benchmarks get theirs here, with recording turned
// off before the link sees it.
std::shared_ptr<sim::FakeLinkTime> quiet(bench::SimWorld& w) {
    auto t = std::make_shared<sim::FakeLinkTime>(w.clock);
    t->record = false;
    return t;
}

void BM_GTS68Link_send(benchmark::State& state) {
    // Declared first, then the keyboard, then the link: locals go in reverse order, so the link is
    // destroyed while its device and clock still exist.
    bench::SimWorld w;
    sim::SimGts68 kb(*w.hid, {});
    GTS68Link link(0xAB17, "gts68", quiet(w));
    bench::Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        if (!link.send(frames.next())) state.SkipWithError("send failed");
        // Moves the fake clock by one frame period, about 33.3 ms, without sleeping.
        w.clock.advance(1.0 / 30);
        bench::trim(state, *kb.device(), n);
    }
}
BENCHMARK(BM_GTS68Link_send);

void BM_Smart875ViaLink_send(benchmark::State& state) {
    bench::SimWorld w;
    sim::SimSmart875 kb(*w.hid, {});
    Smart875ViaLink link(0x6390, Smart875Via::keys(), "smart875via", quiet(w));
    bench::Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        if (!link.send(frames.next())) state.SkipWithError("send failed");
        // A longer step than the GTS68's: 18 frames a second, about 55.6 ms each.
        w.clock.advance(1.0 / 18);
        bench::trim(state, *kb.device(), n);
    }
}
BENCHMARK(BM_Smart875ViaLink_send);

void BM_Smart875Mixer_mix(benchmark::State& state) {
    Smart875Via::Mixer m;
    // Collected before the loop, so building the slot list is not timed.
    std::vector<int64_t> keySlots;
    for (const KeySlot& k : Smart875Via::keys()) keySlots.push_back(k.slot);
    bench::Frames frames;
    // DoNotOptimize keeps the unused result from being dropped; generating the next frame is timed
    // along with the mixing.
    for (auto _ : state) benchmark::DoNotOptimize(m.mix(frames.next(), keySlots));
}
BENCHMARK(BM_Smart875Mixer_mix);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
