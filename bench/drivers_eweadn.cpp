// Send time per changing frame of the Eweadn link against its simulated
// keyboard (direct drive, direct drive with decoration zones, the colour-table
// takeover), and encode time of its colour packets. The link's waits run on
// a fake clock, so the protocol's own waits cost nothing.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/eweadn/eweadn_link.h"
#include "drivers/eweadn/eweadn_proto.h"
#include "drivers/eweadn/sim/sim_eweadn.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::Frames;
using bench::SimWorld;

void eweadnSend(benchmark::State& state, const std::string& id) {
    SimWorld w;
    auto profile = *sim::simEweadnProfile(id);
    sim::SimEweadn kb(*w.hid, profile);
    auto time = std::make_shared<sim::FakeLinkTime>(w.clock);
    time->record = false;
    const Eweadn::Model* m = nullptr;
    for (const auto& row : Eweadn::models()) {
        if (row.id == id) m = &row;
    }
    auto [keys, extra] = Eweadn::load(m->map);
    EweadnLink link(m->pid, keys, extra, id, time);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.05);
    link.release();
}

void BM_EweadnLink_send_direct(benchmark::State& state) {
    eweadnSend(state, "meta60");
}
BENCHMARK(BM_EweadnLink_send_direct);

void BM_EweadnLink_send_decoration(benchmark::State& state) {
    eweadnSend(state, "ae64pro");
}
BENCHMARK(BM_EweadnLink_send_decoration);

void BM_EweadnLink_send_table(benchmark::State& state) {
    eweadnSend(state, "dk68");
}
BENCHMARK(BM_EweadnLink_send_table);

void BM_EweadnCodec_keyPages(benchmark::State& state) {
    Frames frames;
    std::array<uint8_t, EweadnProto::kFrameBytes> f{};
    EweadnCodec::Report r{};
    const ExtraLeds extra = Eweadn::load("meta60_map").extra;
    for (auto _ : state) {
        EweadnCodec::keyFrame(frames.next(), extra, f);
        for (uint8_t p = 0; p < EweadnProto::kPages; ++p) {
            EweadnCodec::keyPage(f, EweadnProto::directColours, p, r);
            benchmark::DoNotOptimize(r.data());
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EweadnCodec_keyPages);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
