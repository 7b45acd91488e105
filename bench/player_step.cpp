// One light player step as the player thread runs it: take the keys, render a
// simple ambient effect for a 100-key board, shape the frame, ship it to a
// link that drops it. The clock is a fake one, so the step's own wait costs
// nothing and what is measured is the step's work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "boards/board.h"
#include "boards/key_activity.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/ovik_run.h"
#include "platform/settings.h"
#include "player/light_player.h"

namespace {

using namespace ovik;

// 100 keys in rows of 20, each 30 units wide, on the 655 x 240 canvas.
KeySlots hundredKeys() {
    KeySlots keys;
    for (int i = 0; i < 100; ++i) {
        KeySlot k;
        k.slot = i;
        k.name = std::to_string(i);
        k.code = 4 + i;
        k.rect = Rect{10.0 + (i % 20) * 32.0, 10.0 + (i / 20) * 44.0, 30, 40};
        keys.push_back(k);
    }
    return keys;
}

// A slow rainbow drifting across the keys.
ReactiveEffect rainbow() {
    ReactiveEffect fx;
    fx.name = "彩虹";
    fx.ambient = true;
    fx.render = [](double t, const Presses&, const HeldSlots&, double speed, const KeySlots& keys) {
        Frame f(kFrameBytes, 0);
        for (const KeySlot& k : keys) {
            if (k.slot < 0 || size_t(k.slot) >= kFrameSlots) continue;
            const Rgb c = ReactiveEffect::hsv(k.rect.midX() / 655.0 + t * speed * 0.1, 1, 1);
            f[size_t(k.slot) * 3] = uint8_t(c.r * 255);
            f[size_t(k.slot) * 3 + 1] = uint8_t(c.g * 255);
            f[size_t(k.slot) * 3 + 2] = uint8_t(c.b * 255);
        }
        return f;
    };
    return fx;
}

void BM_PlayerStep(benchmark::State& state) {
    platform::OvikRun::RunFlags soak;
    soak.soak = true;  // the player takes a SoakLink
    platform::OvikRun::overrideForTesting(soak);

    platform::FakeClock clock;
    KeyActivity activity(clock);
    auto board = std::make_shared<Board>(
        "benchkb", "benchkb", hundredKeys(), 0x1234, 0x5678, -1, "lights.benchkb.",
        [] { return std::make_shared<SoakLink>(); }, [] { return true; });
    auto player = LightPlayer::make(board, LightPlayer::Env{&clock, &activity, false});
    player->play(rainbow());
    player->step();  // first step outside the measurement

    for (auto _ : state) {
        player->step();
    }
    benchmark::DoNotOptimize(player->lastSent());
    platform::OvikRun::overrideForTesting(std::nullopt);
}
BENCHMARK(BM_PlayerStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Never the user's settings or data folder.
    platform::installSettings(platform::makeMemorySettings());
    char tmpl[] = "/tmp/ovik-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) return 2;
    platform::setDataDir(dir);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
