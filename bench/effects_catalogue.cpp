// Render cost of every effect in the catalogue: each effect renders 1,000
// frames on the K99 map while a scripted typist presses and releases keys,
// on a thread set up the way a board's player thread is. Reports the time per
// frame and the allocations per frame beyond the frame itself (which should
// be 0: renderers run on the real-time player thread). Effects join the
// benchmark by joining ReactiveEffect::all() or ReactiveEffect::ambientAll().
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "boards/render_board.h"
#include "effects/reactive_effect.h"
#include "effects/render_context.h"
#include "platform/files/settings.h"

namespace {

// Allocations made on this thread while `counting` is set.
thread_local bool counting = false;
thread_local size_t allocations = 0;

}  // namespace

void* operator new(std::size_t n) {
    if (counting) ++allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace ovik;

constexpr int kFrames = 1000;
constexpr double kFrameStep = 0.025;  // 40 frames a second
constexpr double kStart = 1000;

// What the player hands an effect at each frame of the run: the presses of
// the last 4 seconds (as the key listener keeps them) and the held slots.
struct Typing {
    std::vector<double> times;
    std::vector<Presses> presses;
    std::vector<HeldSlots> held;
};

// A typist who presses a key every 90 ms, walking the board in a fixed
// stride, letting go after 70 ms, with every ninth key held for 0.6 s.
const Typing& typing() {
    static const Typing run = [] {
        const KeySlots& keys = KeyMap::k99();
        struct Stroke {
            Press press;
            double release;
        };
        std::vector<Stroke> strokes;
        for (int i = 0; kStart + 0.09 * i < kStart + kFrames * kFrameStep; ++i) {
            const KeySlot& k = keys[static_cast<size_t>(i * 37 + 11) % keys.size()];
            const double down = kStart + 0.09 * i;
            const double hold = i % 9 == 0 ? 0.6 : 0.07;
            strokes.push_back({Press{k.slot, k.rect.midX(), k.rect.midY(), down,
                                     static_cast<double>(i % 12) / 12, std::nullopt},
                               down + hold});
        }
        Typing out;
        for (int f = 0; f < kFrames; ++f) {
            const double t = kStart + f * kFrameStep;
            Presses now;
            HeldSlots held;
            for (const Stroke& s : strokes) {
                if (s.press.t > t || s.press.t <= t - 4) continue;
                Press p = s.press;
                if (s.release <= t) {
                    p.up = s.release;
                } else {
                    held.insert(p.slot);
                }
                now.push_back(p);
            }
            out.times.push_back(t);
            out.presses.push_back(std::move(now));
            out.held.push_back(std::move(held));
        }
        return out;
    }();
    return run;
}

// This thread renders for the K99 the way its player thread does.
void actAsPlayerThread() {
    pthread_setname_np(pthread_self(), "lights.k99");
    RenderContext::setBoard(std::string("k99"));
    RenderContext::setOptPrefix(std::string("lights.k99."));
}

Frame renderFrame(const ReactiveEffect& e, const Typing& run, int f, const KeySlots& keys) {
    const size_t i = static_cast<size_t>(f);
    if (e.renderT) return e.renderT(run.times[i], 1, keys, Transform{});
    return e.render(run.times[i], run.presses[i], run.held[i], 1, keys);
}

void renderEffect(benchmark::State& state, const ReactiveEffect* effect) {
    actAsPlayerThread();
    const Typing& run = typing();
    const KeySlots& keys = KeyMap::k99();

    // A warm-up pass fills the option caches, first-use tables and per-layout
    // state, as a player's first frames would; the counted pass after it sees
    // what every later frame costs.
    for (int f = 0; f < kFrames; ++f) benchmark::DoNotOptimize(renderFrame(*effect, run, f, keys));
    allocations = 0;
    counting = true;
    for (int f = 0; f < kFrames; ++f) benchmark::DoNotOptimize(renderFrame(*effect, run, f, keys));
    counting = false;
    const double extra = static_cast<double>(allocations) / kFrames - 1;

    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            Frame frame = renderFrame(*effect, run, f, keys);
            benchmark::DoNotOptimize(frame.data());
        }
    }
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["extra_allocs_per_frame"] = extra;
}

// The console report, followed by a summary of the whole catalogue: the
// median frame time over all effects and the slowest effects. With
// repetitions, each effect counts by its median run.
class CatalogueSummary : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.repetitions <= 1 && run.run_type == Run::RT_Iteration;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const auto it = run.counters.find("per_frame");
            if ((single || median) && it != run.counters.end()) {
                times_.push_back({run.run_name.function_name, it->second.value * 1e6});
            }
        }
    }

    void Finalize() override {
        benchmark::ConsoleReporter::Finalize();
        if (times_.empty()) return;
        std::vector<double> all;
        for (const auto& [name, us] : times_) all.push_back(us);
        std::sort(all.begin(), all.end());
        const size_t n = all.size();
        const double median = n % 2 ? all[n / 2] : (all[n / 2 - 1] + all[n / 2]) / 2;
        std::sort(times_.begin(), times_.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
        const auto over = std::count_if(all.begin(), all.end(), [](double us) { return us > 50; });
        std::printf("\ncatalogue: %zu effects, median %.1f us per frame, %td over 50 us\n", n, median,
                    over);
        std::printf("slowest:\n");
        for (size_t i = 0; i < std::min<size_t>(5, n); ++i) {
            std::printf("  %-40s %7.1f us\n", times_[i].first.c_str(), times_[i].second);
        }
    }

  private:
    std::vector<std::pair<std::string, double>> times_;
};

void registerCatalogue() {
    auto add = [](const char* list, const std::vector<ReactiveEffect>& effects) {
        for (const ReactiveEffect& e : effects) {
            benchmark::RegisterBenchmark((std::string(list) + "/" + e.name).c_str(), renderEffect,
                                         &e)
                ->Unit(benchmark::kMillisecond)
                // A thousand frames per iteration already: a short minimum
                // keeps the whole catalogue (over a thousand effects) to a
                // few minutes.
                ->MinTime(0.05);
        }
    };
    add("reactive", ReactiveEffect::all());
    add("ambient", ReactiveEffect::ambientAll());
}

}  // namespace

int main(int argc, char** argv) {
    // Never the user's own settings.
    ovik::platform::installSettings(ovik::platform::makeMemorySettings());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerCatalogue();
    CatalogueSummary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    return 0;
}
