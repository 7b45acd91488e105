// Send time per frame of the ASUS links against their simulated keyboards: a
// changing frame every 33 ms. The clock is fake, so the 1 ms gaps between
// reports cost nothing.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/asus/asus_aura_link.h"
#include "drivers/asus/asus_tx75_link.h"
#include "drivers/asus/sim/sim_asus.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::Frames;
using bench::SimWorld;
using Kind = sim::SimAsusProfile::Kind;

// The two frame buffers are filled before the loop starts, so an iteration pays for picking one of
// them, the send and the small bookkeeping after it.
template <typename Link>
void run(benchmark::State& state, SimWorld& w, Link& link, platform::SimDevice& dev) {
    Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        if (!link.send(frames.next())) state.SkipWithError("send failed");
        w.clock.advance(0.033);
        // n must outlive the iteration: on every 1024th call the device's reports are cleared with
        // the timer paused.
        bench::trim(state, dev, n);
    }
}

// Shares the world's clock, so the link's waits and the 33 ms step in run() move the same time;
// with record off, no list of waits builds up.
std::shared_ptr<sim::FakeLinkTime> quiet(SimWorld& w) {
    auto t = std::make_shared<sim::FakeLinkTime>(w.clock);
    t->record = false;
    return t;
}

void BM_AuraKbLink_send_wired(benchmark::State& state) {
    SimWorld w;
    sim::SimAsus kb(*w.hid, {.kind = Kind::rog, .pid = 0x1A83});
    std::vector<int> lights;
    // Keeps six slots of each eight: 0 to 5 stay, 6 and 7 drop out, 8 is in again. That makes 96
    // of the 126.
    for (int s = 0; s < 126; ++s) {
        if (s % 8 < 6) lights.push_back(s);
    }
    AuraKbLink link(0x1A83, "asus-azoth", lights, false, 126, 8, quiet(w));
    run(state, w, link, *kb.device());
}
BENCHMARK(BM_AuraKbLink_send_wired);

void BM_AuraKbLink_send_omni(benchmark::State& state) {
    // This state is static, and the library may call a benchmark function several times in one
    // process, so each call starts from a reset.
    AuraKb::resetOmniForTesting();
    SimWorld w;
    sim::SimAsus rx(*w.hid, {.kind = Kind::omni, .pid = 0x1ACE});
    std::vector<int> lights(AuraKb::azLeds().begin(), AuraKb::azLeds().end());
    std::sort(lights.begin(), lights.end());
    AuraKbLink link(0x1ACE, "asus-azoth-omni", lights, true, 126, 8, quiet(w));
    run(state, w, link, *rx.device());
}
BENCHMARK(BM_AuraKbLink_send_omni);

void BM_Tx75Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimAsus kb(*w.hid, {.kind = Kind::tx75, .pid = 0x1D68});
    Tx75Link link("asus-tx75", Tx75::leds(), {}, quiet(w));
    run(state, w, link, *kb.device());
}
BENCHMARK(BM_Tx75Link_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
