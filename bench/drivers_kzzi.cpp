// Send time per frame of the KZZI i98 link against its simulated keyboard:
// one 520-byte feature report per changing frame. The clock is fake, so the
// frame clock's waits cost nothing.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "boards/key_activity.h"
#include "drivers/common/iface_gate.h"
#include "drivers/kzzi/kzzi_link.h"
#include "drivers/kzzi/sim/sim_kzzi.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void BM_I98Link_send(benchmark::State& state) {
    SimWorld w;
    ByGate::clearForTesting();
    sim::SimKzzi kb(*w.hid);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    // Nobody types: the last key long ago, on a clock of the keys' own.
    platform::FakeClock keysClock{1000};
    KeyActivity activity(keysClock);
    activity.touch(KzziI98::tag);
    keysClock.advance(100);
    I98Link link(time, &activity);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.041);
    if (kb.frames() == 0) state.SkipWithError("the keyboard showed nothing");
    link.release();
}
BENCHMARK(BM_I98Link_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
