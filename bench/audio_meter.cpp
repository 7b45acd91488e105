// The music meter's whole cost per second of audio while music plays: the
// capture hands 10 ms blocks to the meter (through the test feeder, as the
// sound server's thread does), the meter analyses every 512 samples, and a
// board's player reads the frame 60 times a second. The goal is under 1 %
// of one core: the "core_percent" counter is the share of one core that one
// second of music costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "boards/render_board.h"
#include "effects/meters.h"
#include "platform/threads/clock.h"
#include "platform/audio/feeder_capture.h"

namespace {

constexpr double kRate = 48000;
constexpr int kBlock = 480;  // 10 ms, the sound server's usual delivery

void BM_MeterSecondOfMusic(benchmark::State& state) {
    ovik::platform::FakeClock clock;
    auto feeder = std::make_shared<ovik::platform::FeederCapture>();
    ovik::AudioMeter meter(clock, feeder);
    ovik::RenderContext::setBoard("bench");
    meter.touch();
    meter.settle();
    if (!feeder->running()) {
        state.SkipWithError("capture did not start");
        return;
    }
    // One second of a beat over a chord: kick every half second.
    std::vector<float> second(static_cast<size_t>(kRate));
    for (size_t i = 0; i < second.size(); ++i) {
        const double t = double(i) / kRate;
        const double kick = std::fmod(t, 0.5) < 0.08 ? std::sin(2 * std::numbers::pi * 55 * t) : 0;
        second[i] = float(0.5 * kick + 0.2 * std::sin(2 * std::numbers::pi * 440 * t) +
                          0.1 * std::sin(2 * std::numbers::pi * 3300 * t));
    }
    for (auto _ : state) {
        int reads = 0;
        for (size_t at = 0; at < second.size(); at += kBlock) {
            feeder->feed(std::span<const float>(second.data() + at, kBlock), kRate);
            clock.advance(kBlock / kRate);
            // 100 blocks a second, 60 reads a second.
            const size_t block = at / kBlock;
            while (reads * 100 < int(block + 1) * 60) {
                benchmark::DoNotOptimize(meter.read(clock.now()));
                ++reads;
            }
        }
        meter.touch();
    }
    state.counters["core_percent"] = benchmark::Counter(
        0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ovik::RenderContext::setBoard(std::nullopt);
}
BENCHMARK(BM_MeterSecondOfMusic)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
