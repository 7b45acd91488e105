// Send time per frame of the whole-frame feature-report link against its
// simulated keyboards (the F87 Pro, a G5 board with its descriptor's report
// id and green-first cells, the RK G98's 521-byte report), and pack time of
// the codec. The clock is fake and moves past the frame gap between frames,
// so the link's own pacing costs nothing; no frame is skipped as unchanged.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/common/iface_gate.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/feature/feature_proto.h"
#include "drivers/feature/sim/sim_feature_kb.h"
#include "drivers/g5/g5_link.h"
#include "drivers/g5/sim/sim_g5_kb.h"

namespace ovik {
namespace {

using bench::Frames;
using bench::SimWorld;

void run(benchmark::State& state, F87ProLink& link, platform::FakeClock& clock,
         platform::SimDevice& dev) {
    bench::sendFrames(state, link, clock, dev, 0.05);
    link.release();
}

void BM_F87ProLink_send(benchmark::State& state) {
    SimWorld w;
    sim::SimFeatureKb kb(*w.hid, {});
    F87ProLink link({}, w.clock);
    run(state, link, w.clock, *kb.device());
}
BENCHMARK(BM_F87ProLink_send);

void BM_F87ProLink_send_usedSet(benchmark::State& state) {
    SimWorld w;
    sim::SimFeatureKb kb(*w.hid, {});
    std::vector<int64_t> keys;
    for (int64_t i = 0; i < 87; ++i) keys.push_back(i);
    F87ProLink::Params p;
    p.used = F87Used::unite(keys, {}, {});
    F87ProLink link(p, w.clock);
    run(state, link, w.clock, *kb.device());
}
BENCHMARK(BM_F87ProLink_send_usedSet);

void BM_F87ProLink_send_g5(benchmark::State& state) {
    SimWorld w;
    sim::SimG5Kb kb(*w.hid, {});
    const auto dev = kb.ref();
    F87ProLink::Params p;
    p.iface = [dev] { return dev; };
    p.tag = "ilovbee-b75";
    p.head.assign(B75::head.begin(), B75::head.end());
    p.ridOf = B75::rid;
    p.keepAlive = 1.0;
    p.order = {1, 0, 2};
    F87ProLink link(p, w.clock);
    run(state, link, w.clock, *kb.device());
}
BENCHMARK(BM_F87ProLink_send_g5);

void BM_F87ProLink_send_rkG98(benchmark::State& state) {
    SimWorld w;
    sim::SimG5Kb::Options o;
    o.pid = RkG98::pid;
    o.reportId = 6;
    o.dataLength = 520;
    o.collectionPage = 0xFF00;
    o.collectionUsage = 1;
    sim::SimG5Kb kb(*w.hid, o);
    const auto dev = kb.ref();
    F87ProLink::Params p;
    p.iface = [dev] { return dev; };
    p.tag = RkG98::tag;
    p.length = std::nullopt;
    p.lengthOf = RkG98::reportLength;
    p.ridOf = RkG98::rid;
    p.startPaced = true;
    p.order = {1, 0, 2};
    F87ProLink link(p, w.clock);
    run(state, link, w.clock, *kb.device());
}
BENCHMARK(BM_F87ProLink_send_rkG98);

void BM_F87Used_pack(benchmark::State& state) {
    Frames frames;
    std::vector<uint8_t> report;
    const std::vector<int> order = {1, 0, 2};
    for (auto _ : state) {
        F87Used::packInto(report, FeatureTable::head, std::nullopt, frames.next(),
                          FeatureTable::length, order);
        benchmark::DoNotOptimize(report.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_F87Used_pack);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
