// What one analysis step of the music meter costs: it runs on the capture
// thread for every 512 samples (93.75 times a second at 48 kHz).
#include "effects/audio_analysis.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>

namespace {

void BM_AnalysisStep(benchmark::State& state) {
    ovik::AudioAnalysis analysis;
    std::array<float, ovik::AudioAnalysis::kWindow> ring{};
    for (size_t i = 0; i < ring.size(); ++i) {
        const double t = double(i) / 48000;
        ring[i] = float(0.4 * std::sin(2 * std::numbers::pi * 440 * t) +
                        0.3 * std::sin(2 * std::numbers::pi * 60 * t));
    }
    const ovik::MusicTune tune = ovik::MusicTune::strong();
    double now = 1.7e9;
    int fill = 0;
    for (auto _ : state) {
        const auto s = analysis.step(ring, fill, 48000, now, now - 1, tune);
        benchmark::DoNotOptimize(s);
        fill = (fill + ovik::AudioAnalysis::kHop) % ovik::AudioAnalysis::kWindow;
        now += 512.0 / 48000;
    }
}
BENCHMARK(BM_AnalysisStep);

void BM_AnalysisPublish(benchmark::State& state) {
    ovik::AudioAnalysis analysis;
    ovik::Music m;
    for (auto _ : state) {
        analysis.publish(m);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_AnalysisPublish);

}  // namespace

BENCHMARK_MAIN();
