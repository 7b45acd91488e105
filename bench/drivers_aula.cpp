// What a frame costs the AULA links: each link's send() of a frame that
// changes every time, against its simulated device, on a fake clock so that
// the protocol's own waits (frame period, packet gaps, reply waits) cost
// nothing. What is left is the codec, the whitelist, the report writes and
// the device's own bookkeeping.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_support.h"
#include "boards/frame_link.h"
#include "drivers/aula/aa32_proto.h"
#include "drivers/aula/aa35_proto.h"
#include "drivers/aula/al98_rx_link.h"
#include "drivers/aula/aula_wired_link.h"
#include "drivers/aula/f87v2_link.h"
#include "drivers/aula/nova98_link.h"
#include "drivers/aula/nova98_rx_link.h"
#include "drivers/aula/sim/sim_aa35_rx.h"
#include "drivers/aula/sim/sim_aula_wired.h"
#include "sim/fake_link_time.h"

namespace {

using namespace ovik;

// A frame that differs from the last one in every packet.
class Frames {
  public:
    const Frame& next() {
        ++n_;
        for (size_t i = 0; i < frame_.size(); ++i) frame_[i] = uint8_t(i * 7 + n_);
        return frame_;
    }

  private:
    Frame frame_ = Frame(kFrameBytes, 0);
    unsigned n_ = 0;
};

// The links wait through LinkTime: on the fake clock, without keeping a list
// of the waits.
struct World : bench::SimWorld {
    std::shared_ptr<sim::FakeLinkTime> time = [this] {
        auto t = std::make_shared<sim::FakeLinkTime>(clock);
        t->record = false;
        return t;
    }();
};

// Runs send() on a link; the device's report record is emptied now and
// then, outside the timing.
template <typename Link>
void drive(benchmark::State& state, Link& link, platform::SimDevice& dev) {
    Frames frames;
    if (!link.send(frames.next())) state.SkipWithError("the link did not open");
    int i = 0;
    for (auto _ : state) {
        const bool ok = link.send(frames.next());
        benchmark::DoNotOptimize(ok);
        if (++i % 512 == 0) {
            state.PauseTiming();
            dev.clearReports();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AL98RxLink_send(benchmark::State& state) {
    World w;
    sim::SimAa35Rx rx(*w.hid, sim::SimAa35RxProfile::al98());
    AL98RxLink link(w.time);
    drive(state, link, *rx.device());
}
BENCHMARK(BM_AL98RxLink_send)->Unit(benchmark::kMicrosecond);

void BM_Nova98RxLink_send(benchmark::State& state) {
    World w;
    sim::SimAa35Rx rx(*w.hid, sim::SimAa35RxProfile::nova98());
    Nova98RxLink link(w.time);
    drive(state, link, *rx.device());
}
BENCHMARK(BM_Nova98RxLink_send)->Unit(benchmark::kMicrosecond);

// A NUT87: 9 whole packets a frame, each answered.
void BM_F87V2Link_send_whole(benchmark::State& state) {
    World w;
    sim::SimAulaWired kb(*w.hid, {.vid = NUT87::vid, .pid = NUT87::pid, .product = "NUT87"});
    F87V2Link link({.tag = "nut87",
                    .vid = 0x0C45,
                    .pid = 0x880C,
                    .packets = 9,
                    .alwaysFull = true,
                    .replyWait = 0.06,
                    .amp = 0,
                    .find = &NUT87::iface},
                   w.time);
    drive(state, link, *kb.device());
}
BENCHMARK(BM_F87V2Link_send_whole)->Unit(benchmark::kMicrosecond);

// The F87 Pro V2 with every group changed: the partial path at its worst.
void BM_F87V2Link_send_partial(benchmark::State& state) {
    World w;
    sim::SimAulaWired kb(*w.hid, {.vid = F87V2::vid, .pid = 0x2710, .product = "F87 Pro V2"});
    F87V2Link link(F87V2Link::f87v2(0x2710), w.time);
    drive(state, link, *kb.device());
}
BENCHMARK(BM_F87V2Link_send_partial)->Unit(benchmark::kMicrosecond);

// The NOVA98 with its strip firmware: 12 packets, strip average and
// brightness compensation on every frame.
void BM_F87V2Link_send_nova98Strip(benchmark::State& state) {
    World w;
    sim::SimAulaWired kb(
        *w.hid,
        {.vid = Nova98::vid, .pid = Nova98::pid, .product = "AULA NOVA98", .version = 0x4C01});
    F87V2Link link({.tag = "aula-nova98",
                    .vid = 0x38A6,
                    .pid = 0x273B,
                    .packets = 8,
                    .alwaysFull = true,
                    .replyWait = 0.06,
                    .amp = 0,
                    .find = &Nova98::iface},
                   w.time);
    drive(state, link, *kb.device());
}
BENCHMARK(BM_F87V2Link_send_nova98Strip)->Unit(benchmark::kMicrosecond);

// The codecs alone, for comparison.
void BM_AL98Rx_frame(benchmark::State& state) {
    Frames frames;
    for (auto _ : state) benchmark::DoNotOptimize(AL98Rx::frame(frames.next()));
}
BENCHMARK(BM_AL98Rx_frame);

void BM_AA32_colourPackets(benchmark::State& state) {
    Frames frames;
    for (auto _ : state) {
        const Frame& f = frames.next();
        for (size_t u = 0; u < 9; ++u) {
            benchmark::DoNotOptimize(AA32::colourPacket(u, 9, f, 0, u == 8));
        }
    }
}
BENCHMARK(BM_AA32_colourPackets);

}  // namespace

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
