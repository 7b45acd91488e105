// One pass of the mouse light follower against the simulated mouse on its
// cable: sampling a changing keyboard frame, smoothing and the colour write.
// The clock is fake.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/mouse/mouse_link.h"
#include "drivers/mouse/sim/sim_mouse.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::SimWorld;

void BM_MouseLight_pass(benchmark::State& state) {
    SimWorld w;
    sim::SimMouse mouse(*w.hid);
    platform::settings().set("mouse.follow", true);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    bench::Frames frames;
    MouseSource src;
    src.id = "kb";
    src.title = "kb";
    src.live = true;
    for (int k = 0; k < 100; ++k) src.keys.push_back({k, "k", 4, {double(k), 0, 1, 1}});
    MouseLight m([&] { return std::vector<MouseLight::Reader>{[&] { return src; }}; }, time, false);
    m.probe();
    size_t n = 0;
    for (auto _ : state) {
        src.frame = frames.next();
        src.sentAt = w.clock.now();
        const double s = m.pass();
        w.clock.advance(s > 0 ? s : 0.016);
        bench::trim(state, *mouse.device(), n);
    }
}
BENCHMARK(BM_MouseLight_pass);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
