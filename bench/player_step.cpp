// One light player step as the player thread runs it, with every shaping step
// of the road of one frame switched on: take the keys, render an ambient music
// effect for a 100-key board, lay the music background under it, apply the
// look (brightness and saturation), render and style the overlay (own colour,
// gain, saturation, key ramp), composite it, run the solo gate, then at
// shipping the start-up tracker, the layer hint (a layer key held for the
// whole run), the brightness read-out, the send to a link that drops the
// frame, the record and the latency statistics (the board is a measured one).
// The base key ramp is the one step not on: the player ramps only key-press
// bases, and those never take the overlay.
//
// The clock is a fake one, so the step's own wait costs nothing and what is
// measured is the step's work. The counter "allocs" is the number of heap
// allocations per step: the base frame and the overlay frame the effects
// return, nothing else.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "alloc_count.h"
#include "bench_support.h"
#include "boards/board.h"
#include "boards/key_activity.h"
#include "boards/keymap_layer_hint.h"
#include "platform/threads/clock.h"
#include "platform/session/ovik_run.h"
#include "player/light_player.h"

namespace {

using namespace ovik;

// 100 keys in rows of 20, each 30 units wide, on the 655 x 240 canvas; the
// second row carries the number row's usages (30..39).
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

// A slow rainbow drifting across the keys, dark between its bands.
ReactiveEffect rainbow() {
    ReactiveEffect fx;
    fx.name = "彩虹";
    fx.ambient = true;
    fx.music = true;
    fx.render = [](double t, const Presses&, const HeldSlots&, double speed, const KeySlots& keys) {
        Frame f(kFrameBytes, 0);
        for (const KeySlot& k : keys) {
            if (k.slot < 0 || size_t(k.slot) >= kFrameSlots) continue;
            const double x = k.rect.midX() / 655.0 + t * speed * 0.1;
            const double v = 0.5 + 0.5 * std::sin(x * 12);
            const Rgb c = ReactiveEffect::hsv(x, 1, v);
            f[size_t(k.slot) * 3] = uint8_t(c.r * 255);
            f[size_t(k.slot) * 3 + 1] = uint8_t(c.g * 255);
            f[size_t(k.slot) * 3 + 2] = uint8_t(c.b * 255);
        }
        return f;
    };
    return fx;
}

// A key-press overlay: a moving spot that keeps the overlay lit.
ReactiveEffect spot() {
    ReactiveEffect fx;
    fx.name = "光点";
    fx.render = [](double t, const Presses&, const HeldSlots&, double speed, const KeySlots& keys) {
        Frame f(kFrameBytes, 0);
        const int64_t at = int64_t(t * speed * 20) % int64_t(keys.size());
        for (const KeySlot& k : keys) {
            const int64_t d = std::abs(k.slot - at);
            if (d > 3 || size_t(k.slot) >= kFrameSlots) continue;
            const uint8_t v = uint8_t(255 - 60 * d);
            f[size_t(k.slot) * 3] = v;
            f[size_t(k.slot) * 3 + 1] = uint8_t(v / 2);
            f[size_t(k.slot) * 3 + 2] = uint8_t(v / 4);
        }
        return f;
    };
    return fx;
}

// A layer key held on every keyboard for the whole run, with actions on
// twelve keys in three categories.
class HeldLayer final : public KeymapLayerHint {
  public:
    HeldLayer() {
        auto e = std::make_shared<Entry>();
        e->layerKey = 4;
        for (int64_t u = 5; u < 17; ++u) e->codes.emplace_back(u, u % 3);
        e->mode = "win";
        show_.seq = 1;
        show_.profile = "*";
        show_.entry = std::move(e);
    }
    bool active(int64_t, int64_t, bool, Show& out) const override {
        out = show_;
        return true;
    }

  private:
    Show show_;
};

void BM_PlayerStep(benchmark::State& state) {
    platform::OvikRun::RunFlags soak;
    soak.soak = true;  // the player takes a SoakLink
    platform::OvikRun::overrideForTesting(soak);

    platform::FakeClock clock;
    KeyActivity activity(clock);
    HeldLayer layer;
    auto board = std::make_shared<Board>(
        "made68v2", "bench", hundredKeys(), 0x1234, 0x5678, -1, "lights.benchkb.",
        [] { return std::make_shared<SoakLink>(); }, [] { return true; });
    LightPlayer::Env env;
    env.clock = &clock;
    env.activity = &activity;
    env.spawnThread = false;
    env.layerHints = &layer;
    env.gameEco = [] { return false; };
    auto player = LightPlayer::make(board, env);

    player->look().setBrightness(0.8);
    player->look().setSatOverride(0.7);
    player->look().setBaseBg(Rgb{20, 0, 60});
    player->look().setKeyRampOn(true);
    player->look().setKeyRise(0.15);
    player->look().setKeyFall(0.4);
    player->look().setOvFollow(false);
    player->look().setOverlayGain(0.9);
    player->look().setOvSat(0.8);
    player->look().setOverlayColor(Rgb{1, 0.6, 0.2});
    player->look().setOvExclusive(true);
    player->setOverlay(spot());
    player->play(rainbow());
    player->look().showBrightOSD();
    for (int i = 0; i < 10; ++i) player->runOnce();  // the hint fades in, the ramp fills

    int64_t steps = 0;
    g_allocs = 0;
    g_counting = true;
    for (auto _ : state) {
        // Keep the read-out on the keys (it shows for 1.6 s of fake time).
        if (++steps % 32 == 0) player->look().showBrightOSD();
        player->runOnce();
    }
    g_counting = false;
    state.counters["allocs"] =
        benchmark::Counter(double(g_allocs.load()), benchmark::Counter::kAvgIterations);
    benchmark::DoNotOptimize(player->state().lastSent());
    platform::OvikRun::overrideForTesting(std::nullopt);
}
BENCHMARK(BM_PlayerStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks(argc, argv);
}
