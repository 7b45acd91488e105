// Render cost of the effects users build themselves, on the K99 map: one
// frame of a light show while it crosses from one segment to the next (each
// of the transitions), and one frame of a zoned effect whose four zones each
// play a different look. Target: under 50 µs a frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "boards/render_board.h"
#include "zones/custom_fx_store.h"
#include "effects/reactive_effect.h"
#include "light_show/light_show_store.h"
#include "light_show/show_def.h"
#include "platform/files/settings.h"

namespace {

using namespace ovik;

constexpr double kFrameStep = 0.025;  // 40 frames a second
constexpr double kStart = 1.7e9;

Frame renderOnce(const ReactiveEffect& e, double t, const KeySlots& keys) {
    return e.renderT ? e.renderT(t, 1, keys, {}) : e.render(t, {}, {}, 1, keys);
}

// Two segments of the first built-in show, each as short as a segment may be
// and the transition as long as it may be, so most frames are mid-transition.
void BM_ShowInTransition(benchmark::State& state) {
    const auto& info = ShowCore::transInfo[size_t(state.range(0))];
    const ShowPtr first = ShowCore::builtins().at(0);
    ShowDef d;
    d.name = "测速";
    d.segs = {{first->segs.at(0).effect, ShowCore::minSec},
              {first->segs.at(1).effect, ShowCore::minSec}};
    d.fixed = true;
    d.trFixed = info.id;
    d.trSec = ShowCore::maxTr;
    const ReactiveEffect fx = LightShowStore::make(d);
    const KeySlots& keys = KeyMap::k99();
    RenderContext::setBoard("k99");
    double t = kStart;
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderOnce(fx, t, keys));
        t += kFrameStep;
    }
    state.SetLabel(info.id);
    RenderContext::setBoard(std::nullopt);
    LightShowStore::resetForTesting();
}
BENCHMARK(BM_ShowInTransition)->DenseRange(0, int(ShowCore::transInfo.size()) - 1);

// Four zones from left to right across the board, each a different look
// from the zone list (no music or screen looks: they would wait on meters).
void BM_ZonedEffectFourZones(benchmark::State& state) {
    std::vector<std::string> looks;
    for (const ReactiveEffect& e : CustomFxStore::zoneEffects()) {
        if (e.music || e.screen || !e.ambient) continue;
        looks.push_back(e.name);
    }
    if (looks.size() < 4) {
        state.SkipWithError("fewer than four looks for zones");
        return;
    }
    const KeySlots& keys = KeyMap::k99();
    double lo = keys.front().rect.midX(), hi = lo;
    for (const KeySlot& k : keys) {
        lo = std::min(lo, k.rect.midX());
        hi = std::max(hi, k.rect.midX());
    }
    CustomDef d;
    d.name = "四区";
    d.rest = "dim";
    for (int z = 0; z < 4; ++z) {
        CustomDef::Zone zone;
        zone.name = "区" + std::to_string(z + 1);
        zone.effect = looks[size_t(z) * looks.size() / 4];
        zone.speed = 1;
        d.zones.push_back(zone);
    }
    for (const KeySlot& k : keys) {
        const int z = std::min(3, int((k.rect.midX() - lo) / (hi - lo + 1e-9) * 4));
        d.zones[size_t(z)].keys.push_back(k.code > 0 ? CustomDef::KeyId::hid(k.code)
                                                     : CustomDef::KeyId::named(k.name));
    }
    const ReactiveEffect fx = CustomFxStore::makeEffect(d);
    std::string label;
    for (const auto& z : d.zones) label += (label.empty() ? "" : " | ") + z.effect;
    state.SetLabel(label);
    RenderContext::setBoard("k99");
    double t = kStart;
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderOnce(fx, t, keys));
        t += kFrameStep;
    }
    RenderContext::setBoard(std::nullopt);
    LightShowStore::resetForTesting();
}
BENCHMARK(BM_ZonedEffectFourZones);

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
