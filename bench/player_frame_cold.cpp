// One frame of the K99's player with everything cold, as the program meets
// it: the player thread sleeps 25 ms between frames, long enough on a busy
// machine for its code, data and page-table entries to leave the caches, so
// a frame costs more by the memory it touches than by the instructions it
// runs. Here the player renders, looks and ships through the K99 receiver's
// own link into the simulated keyboard, stepped by hand on a fake clock, and
// between frames either sleeps 25 ms (the program's rest) or reads a buffer
// far larger than the caches (a colder, steadier rest). Only the frame is
// timed; the median of many frames is reported, which the machine's noise
// moves far less than a whole-program figure. As in the program, the code
// runs from huge pages where the system grants them.
//
//   bench_player_frame_cold [--benchmark_filter=REGEX]
//   (OVIK_COLD_FRAMES sets the frames per run, default 400.)
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "boards/board.h"
#include "boards/key_activity.h"
#include "boards/render_board.h"
#include "catalogue_lookup.h"
#include "drivers/k99/sim/sim_k99.h"
#include "effects/reactive_effect.h"
#include "effects/render_context.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/huge_text.h"
#include "platform/files/settings.h"
#include "player/light_player.h"

namespace {

using namespace ovik;

void sleep25() {
    timespec t{0, 25'000'000};
    while (nanosleep(&t, &t) != 0) {
    }
}

void coldFrames(benchmark::State& state, const std::string& name, bool sleepRest) {
    const std::shared_ptr<const Board> board = bench::board("k99");
    const ReactiveEffect* fx = bench::ambientEffect(name);
    if (!board || !fx) {
        state.SkipWithError("no K99 or no such effect");
        return;
    }
    // The K99 is a wireless board: by default it pauses after two minutes
    // without a key, far less than the fake time of a run.
    platform::settings().set(board->idle.minutesKey, 0.0);
    // The program's simulated mode: the receiver, no report record.
    auto hid = platform::SimHid::create();
    hid->setRecording(false);
    platform::ScopedHidService use(hid);
    sim::SimK99 kb(*hid, sim::SimK99::receiverProfile());

    platform::FakeClock clock;
    KeyActivity activity{clock};
    LightPlayer::Env env;
    env.clock = &clock;
    env.activity = &activity;
    env.spawnThread = false;
    env.gameEco = [] { return false; };
    auto player = LightPlayer::make(board, env);
    RenderContext::setBoard(board->id);
    RenderContext::setOptPrefix(board->prefix);
    RenderContext::setLayout(&board->keys.list());
    player->play(*fx);
    for (int i = 0; i < 100; ++i) player->runOnce();
    const int before = kb.frames();

    const char* n = std::getenv("OVIK_COLD_FRAMES");
    const int frames = n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 400;
    std::vector<double> times;
    times.reserve(size_t(frames));
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < frames; ++i) {
            if (sleepRest) {
                sleep25();
            } else {
                bench::evict();
            }
            const double t0 = bench::monotonic();
            player->runOnce();
            times.push_back(bench::monotonic() - t0);
        }
    }
    if (kb.frames() <= before) {
        state.SkipWithError("the simulated keyboard took no frame");
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_us"] = times[times.size() / 2] * 1e6;
        state.counters["p90_us"] = times[times.size() * 9 / 10] * 1e6;
    }
    player->stop();
    player->runOnce();
}

void registerRuns() {
    for (const char* name : {"波浪·彩虹", "霓虹极光"}) {
        for (const bool sleepRest : {true, false}) {
            const std::string label =
                std::string("ColdFrameK99/") + name + (sleepRest ? "/sleep25ms" : "/evicted");
            benchmark::RegisterBenchmark(label.c_str(),
                                         [n = std::string(name), sleepRest](benchmark::State& s) {
                                             coldFrames(s, n, sleepRest);
                                         })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The program runs its code from huge pages; so does its frame here.
    (void)platform::moveCodeToHugePages();
    registerRuns();
    return bench::runBenchmarks(argc, argv);
}
