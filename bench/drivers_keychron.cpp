// Send time per frame of the Keychron link against its simulated keyboard,
// over the cable (black mode, changed packets only) and through the
// receiver (packets by priority, one acknowledgement each). The clock is
// fake, so the protocol's waits cost nothing; the keyboard answers at once.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/keychron/keychron_link.h"
#include "drivers/keychron/sim/sim_keychron.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void BM_KeychronLink_send(benchmark::State& state) {
    SimWorld w;
    sim::SimKeychron kb(*w.hid, sim::SimKeychronProfile{});
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    KeychronLink link(*Keychron::model("q6ultra"), time);
    bench::sendFrames(state, link, w.clock, *kb.device(), 1.0 / 30);
}
BENCHMARK(BM_KeychronLink_send);

void BM_KeychronLink_sendReceiver(benchmark::State& state) {
    SimWorld w;
    sim::SimKeychron kb(*w.hid, sim::SimKeychronProfile{.pid = 0xD028,
                                                        .product = "Keychron Ultra-Link 8K",
                                                        .leds = 101,
                                                        .version = "1.0.0-QV"});
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    KeychronLink link(*Keychron::model("z5ultra-24g"), time);
    bench::sendFrames(state, link, w.clock, *kb.device(), 1.0 / 30);
}
BENCHMARK(BM_KeychronLink_sendReceiver);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
