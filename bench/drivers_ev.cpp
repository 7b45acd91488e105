// Send time per frame of the EV links against the simulated EV keyboard: the
// acknowledged stream (one answer per packet), the timed stream of a
// software-mode keyboard and the Rainy75 stream. The clocks are fake, so the
// protocol's waits cost nothing; the simulated keyboard answers at once.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/ev/ev_link.h"
#include "drivers/ev/ev_mode_link.h"
#include "drivers/ev/sim/sim_ev.h"
#include "drivers/ev/vgn98_link.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void softLink(benchmark::State& state, const char* boardId, const EvLayout& L, const EvStream& s,
              EvSoftModeImpl::Finder find) {
    SimWorld w;
    EvRegistry::setPrograms([] { return std::vector<std::string>{}; });
    sim::SimEv kb(*w.hid, sim::SimEv::profile(boardId));
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    auto mode = std::make_shared<EvSoftModeImpl>(L, s, L.tag + ".pendingMode", "bench",
                                                 std::move(find), time);
    Vgn98Link link(mode, time);
    bench::sendFrames(state, link, w.clock, *kb.device(), s.gapSec + 0.001);
    if (kb.frames() == 0) state.SkipWithError("the keyboard showed nothing");
}

void BM_Lio87Link_sendAcknowledged(benchmark::State& state) {
    softLink(state, "geekelite-lio87", EvLayout::lio87(), EvStream::lio87(),
             [] { return Lio87::iface(); });
}
BENCHMARK(BM_Lio87Link_sendAcknowledged);

void BM_Z87Link_sendTimed(benchmark::State& state) {
    softLink(state, "atk-z87", EvLayout::z87(), EvStream::z87(),
             [] { return AtkZ87::iface(false); });
}
BENCHMARK(BM_Z87Link_sendTimed);

void BM_Rainy75Link_send(benchmark::State& state) {
    SimWorld w;
    sim::SimEv kb(*w.hid, sim::SimEv::profile("wobkey-rainy75"));
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    auto link = Vgn98Link::rainy75(time);
    link->setCapsLock([] { return false; });
    bench::sendFrames(state, *link, w.clock, *kb.device(), 0.034);
}
BENCHMARK(BM_Rainy75Link_send);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
