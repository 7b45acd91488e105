// Send time per frame of the 0xDD link against its simulated keyboard: a
// changing frame every 33 ms, each packet acknowledged at once. The clock is
// fake, so the protocol's waits cost nothing but their run-loop slices.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/flalpha/flalpha_link.h"
#include "drivers/flalpha/flalpha_proto.h"
#include "drivers/flalpha/sim/sim_flalpha.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::Frames;
using bench::SimWorld;

void sendFrames(benchmark::State& state, sim::SimFlAlphaProfile profile, FlAlphaLinkConfig config) {
    SimWorld w;
    sim::SimFlAlpha kb(*w.hid, std::move(profile));
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    FlAlphaLink link(std::move(config), time);
    Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        if (!link.send(frames.next())) state.SkipWithError("send failed");
        w.clock.advance(0.033);
        bench::trim(state, *kb.device(), n);
    }
}

// The probing Alpha75 HE: 7 packets a frame in its own LED order.
void BM_FlAlphaLink_send_alpha75(benchmark::State& state) {
    sim::SimFlAlphaProfile s;
    for (const KeySlot& k : FlAlpha::map().keys) s.keys.emplace_back(k.slot, k.code);
    sendFrames(state, s, FlAlphaLinkConfig::alpha75(0xFB84));
}
BENCHMARK(BM_FlAlphaLink_send_alpha75);

// The Flash68: 4 packets of 219 bytes, no probe.
void BM_FlAlphaLink_send_flash68(benchmark::State& state) {
    sim::SimFlAlphaProfile s;
    s.vid = 0x391D;
    s.pid = 0x2007;
    s.leds = 73;
    s.scrambled = false;
    sendFrames(state, s, FlAlphaLinkConfig::flash68(0x2007));
}
BENCHMARK(BM_FlAlphaLink_send_flash68);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
