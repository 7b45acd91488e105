// One frame of the player on the K99's own layout, for a few ambient effects of
// the catalogue, as the player thread renders it: render, look, ship (the
// start-up tracker, the layer hint, the read-out, the record), on a fake
// clock so the wait costs nothing. The link is the soak link, so the device
// codec is not part of what is measured.
//
// Counters:
//   allocs  heap allocations per frame (the goal is none)
//
// Instructions per frame: run under callgrind, collecting only the measured
// frames (the warm-up is left out),
//   valgrind --tool=callgrind --toggle-collect='measuredFrame*'
//       bench_player_frame --benchmark_filter=波浪 --benchmark_min_time=0.2
// and divide measuredFrame's inclusive count by its calls.
//
// With OVIK_FRAME_DUMP=<folder> it first writes the first 300 frames of each
// effect (from the same fake start) to <folder>/<effect>.bin, so that two
// builds can be compared byte for byte.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "alloc_count.h"
#include "bench_support.h"
#include "app/board_list.h"
#include "boards/board.h"
#include "boards/key_activity.h"
#include "boards/render_board.h"
#include "catalogue_lookup.h"
#include "drivers/k99/k99_catalog.h"
#include "effects/reactive_effect.h"
#include "effects/render_context.h"
#include "platform/threads/clock.h"
#include "platform/session/ovik_run.h"
#include "platform/files/settings.h"
#include "player/light_player.h"

// One frame of the player thread; kept out of line so that callgrind can
// collect it alone.
[[gnu::noinline]] void measuredFrame(ovik::LightPlayer& player) {
    player.runOnce();
}

namespace {

using namespace ovik;

// The render context the player thread sets for itself: effects render for
// the board, live (the FGG cores hear the music meter instead of a demo).
void bindAsPlayerThread(const Board& board) {
    RenderContext::setBoard(board.id);
    RenderContext::setOptPrefix(board.prefix);
    RenderContext::setLayout(&board.keys.list());
}

// A player of the K99 stepped by hand on this thread, on a fake clock.
struct HandPlayer {
    platform::FakeClock clock;
    KeyActivity activity{clock};
    std::shared_ptr<LightPlayer> player;

    explicit HandPlayer(const std::shared_ptr<const Board>& board) {
        LightPlayer::Env env;
        env.clock = &clock;
        env.activity = &activity;
        env.spawnThread = false;
        env.gameEco = [] { return false; };
        player = LightPlayer::make(board, env);
        bindAsPlayerThread(*board);
    }
};

void frameOf(benchmark::State& state, const std::string& name) {
    platform::OvikRun::RunFlags soak;
    soak.soak = true;  // the player takes a SoakLink
    platform::OvikRun::overrideForTesting(soak);

    const std::shared_ptr<const Board> board = bench::board("k99");
    const ReactiveEffect* fx = bench::ambientEffect(name);
    if (!board || !fx) {
        state.SkipWithError("no K99 or no such effect");
        return;
    }
    HandPlayer hand(board);
    auto& player = hand.player;
    player->play(*fx);
    // The first steps fill the caches and buffers a steady frame reuses.
    for (int i = 0; i < 50; ++i) player->runOnce();

    g_allocs = 0;
    g_counting = true;
    for (auto _ : state) measuredFrame(*player);
    g_counting = false;
    state.counters["allocs"] =
        benchmark::Counter(double(g_allocs.load()), benchmark::Counter::kAvgIterations);
    benchmark::DoNotOptimize(player->state().lastSent());
    player->stop();
    player->runOnce();
    platform::OvikRun::overrideForTesting(std::nullopt);
}

const char* const kNames[] = {"波浪·彩虹", "霓虹极光", "斜向·彩虹", "漫流·彩虹"};

bool dumpFrames(const std::filesystem::path& folder) {
    const std::shared_ptr<const Board> board = bench::board("k99");
    if (!board) {
        std::fprintf(stderr, "bench_player_frame: no K99 with its key map to dump frames of\n");
        return false;
    }
    platform::OvikRun::RunFlags soak;
    soak.soak = true;
    platform::OvikRun::overrideForTesting(soak);
    for (const char* name : kNames) {
        const ReactiveEffect* fx = bench::ambientEffect(name);
        if (fx == nullptr) continue;
        HandPlayer hand(board);
        auto& player = hand.player;
        player->play(*fx);
        std::ofstream out(folder / (std::string(name) + ".bin"), std::ios::binary);
        for (int i = 0; i < 300; ++i) {
            player->runOnce();
            const Frame f = player->state().lastSent();
            out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
        }
        player->stop();
        player->runOnce();
    }
    platform::OvikRun::overrideForTesting(std::nullopt);
    return true;
}

void registerRuns() {
    for (const char* name : kNames) {
        benchmark::RegisterBenchmark(
            (std::string("PlayerFrameK99/") + name).c_str(),
            [n = std::string(name)](benchmark::State& s) { frameOf(s, n); })
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks(argc, argv, [] {
        // The K99 is a wireless board: by default it pauses after two minutes
        // without a key, far less than the fake time of a run.
        platform::settings().set(catalog::k99()->idle.minutesKey, 0.0);
        const char* folder = std::getenv("OVIK_FRAME_DUMP");
        if (folder != nullptr && !dumpFrames(folder)) return 1;
        registerRuns();
        return 0;
    });
}
