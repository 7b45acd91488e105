// Send time per frame of the Centauri 80 link against its simulated keyboard:
// key LEDs, extra LEDs and strip blending into 244 LEDs of CRC-framed
// reports. The clock is fake, so pacing costs nothing; the keeper is off.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/centauri/centauri_link.h"
#include "drivers/centauri/centauri_proto.h"
#include "drivers/centauri/sim/sim_centauri.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void BM_Centauri80Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimCentauri kb(*w.hid, {});
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    const CentauriModel& m = Centauri80::model();
    Centauri80Link::Options o;
    auto dev = kb.device();
    o.find = [dev] { return dev->ref(); };
    o.leds = m.map.leds;
    o.extra = m.extra;
    o.total = m.sendLeds;
    o.blend = m.blend;
    o.time = time;
    o.keeper = false;
    auto link = Centauri80Link::make(o);
    bench::sendFrames(state, *link, w.clock, *kb.device(), 0.031);
    if (kb.frames() == 0) state.SkipWithError("the keyboard showed nothing");
}
BENCHMARK(BM_Centauri80Link_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
