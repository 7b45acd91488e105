// What renderers pay per option read once a value is cached: they read a few
// options per key per frame on every board's player thread.
#include <benchmark/benchmark.h>

#include "effects/custom_colors.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "effects/render_context.h"
#include "platform/files/settings.h"

namespace {

using namespace ovik;

void onBoard() {
    RenderContext::setOptPrefix(std::string("lights.k99."));
}

void BM_OptNumCached(benchmark::State& state) {
    onBoard();
    optNum(oEcgHeartHz());
    for (auto _ : state) benchmark::DoNotOptimize(optNum(oEcgHeartHz()));
}
BENCHMARK(BM_OptNumCached)->ThreadRange(1, 4);

void BM_OptColorCached(benchmark::State& state) {
    onBoard();
    optColor(oDiaColor());
    for (auto _ : state) benchmark::DoNotOptimize(optColor(oDiaColor()));
}
BENCHMARK(BM_OptColorCached);

void BM_OptStopsCached(benchmark::State& state) {
    onBoard();
    setOpt("lights.aurora.colors", "#FF0000,#00FF00,#0000FF", "lights.k99.");
    optStops(oAuroraColors());
    for (auto _ : state) benchmark::DoNotOptimize(optStops(oAuroraColors()));
}
BENCHMARK(BM_OptStopsCached);

void BM_CustomColorCached(benchmark::State& state) {
    customColor("单色涟漪");
    for (auto _ : state) benchmark::DoNotOptimize(customColor("单色涟漪"));
}
BENCHMARK(BM_CustomColorCached);

// A full frame's worth of reads: 128 keys, three options each.
void BM_FrameOfReads(benchmark::State& state) {
    onBoard();
    for (auto _ : state) {
        double sum = 0;
        for (int k = 0; k < 128; ++k) {
            sum += optNum(oBeamWidth()) + optColor(oEcgHeart()).r + (optOn(oHaloLast()) ? 1 : 0);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FrameOfReads);

}  // namespace

int main(int argc, char** argv) {
    // Never the user's own settings.
    ovik::platform::installSettings(ovik::platform::makeMemorySettings());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
