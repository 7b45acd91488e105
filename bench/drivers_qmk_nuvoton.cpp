// Send time per frame of the Raw-HID streaming link (NUT108: keys, keyless
// LEDs and the strip) and of the Nuvoton link against their simulated
// keyboards. The links' waits run on a fake clock, so the protocols' own
// pauses cost nothing; replies are delivered on the benchmark's thread as the
// links turn its run loop.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/nuvoton/cmk87_catalog.h"
#include "drivers/nuvoton/cmk87_link.h"
#include "drivers/nuvoton/sim/sim_nuvoton.h"
#include "drivers/qmk/qmk_catalog.h"
#include "drivers/qmk/signalrgb_link.h"
#include "drivers/qmk/sim/sim_signalrgb.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

std::shared_ptr<sim::FakeLinkTime> quietTime(platform::FakeClock& clock) {
    auto t = std::make_shared<sim::FakeLinkTime>(clock);
    t->record = false;
    return t;
}

void BM_SignalRGBLink_send_nut108(benchmark::State& state) {
    SimWorld w;
    sim::SimSignalRGB kb(*w.hid, {});
    SignalRGBLink link({.vid = Nut108::vid,
                        .pid = Nut108::pid,
                        .keys = Nut108::keys(),
                        .ledCount = Nut108::ledCount,
                        .tag = "nut108",
                        .strict = true,
                        .slow = Nut108::wireless,
                        .side = true},
                       quietTime(w.clock));
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.025);
}
BENCHMARK(BM_SignalRGBLink_send_nut108);

void BM_CMK87Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimNuvoton kb(*w.hid, {});
    CMK87Link link(
        {.vid = CMK87::mac.vid, .pid = CMK87::mac.pid, .tag = "cmk87", .extra = CMK87::extra()},
        quietTime(w.clock));
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.018);
}
BENCHMARK(BM_CMK87Link_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
