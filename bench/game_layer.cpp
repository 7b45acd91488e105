// What the game layer costs a player thread per frame: it draws over every
// frame of every board while a game (or a demo match) runs, and does nothing
// measurable while none does.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "boards/key_map.h"
#include "media/game_link.h"

namespace {

ovik::LoLFetch noClient() {
    return [](const std::string&, double) { return std::optional<ovik::LoLResponse>(); };
}

// A demo match in its busiest stretch: a bomb on the number row, fire on
// the bottom rows, the magazine and bursts, on the K99 layout.
void BM_GameLayerDemo(benchmark::State& state) {
    ovik::platform::FakeClock clock(5000);
    ovik::GameLink link(clock, noClient());
    link.startSim(ovik::GameState::Kind::cs2);
    clock.advance(state.range(0) / 10.0);
    const ovik::KeySlots& keys = ovik::KeyMap::k99();
    ovik::Frame frame(384, 90);
    for (auto _ : state) {
        link.apply(frame, keys);
        benchmark::DoNotOptimize(frame.data());
        clock.advance(1e-6);
    }
}
BENCHMARK(BM_GameLayerDemo)->Arg(113)->Arg(195);

// Nothing to draw: the cost every frame pays while no game runs.
void BM_GameLayerIdle(benchmark::State& state) {
    ovik::platform::FakeClock clock(5000);
    ovik::GameLink link(clock, noClient());
    link.reloadSettings();
    const ovik::KeySlots& keys = ovik::KeyMap::k99();
    ovik::Frame frame(384, 90);
    for (auto _ : state) {
        link.apply(frame, keys);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_GameLayerIdle);

}  // namespace

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
