// Send time per frame of the K99 and Sonix wired links against their
// simulated devices, and encode time of their codecs. The links' clocks are
// fake, so the protocol's own sleeps cost nothing; the K99 cable link still
// waits for each report's answer, which the simulated keyboard sends at once
// from its own thread.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/k99/k99_link.h"
#include "drivers/k99/k99_proto.h"
#include "drivers/k99/sim/sim_k99.h"
#include "drivers/sonix/f98_wired_link.h"
#include "drivers/sonix/sim/sim_sonix.h"
#include "drivers/sonix/sonix_proto.h"

namespace ovik {
namespace {

using bench::Frames;
using bench::SimWorld;

void k99Send(benchmark::State& state, bool isCable) {
    SimWorld w;
    // As the program's simulated mode keeps it: a bounded record whose old
    // buffers serve the new reports.
    w.hid->setHistoryLimit(64);
    sim::SimK99 kb(*w.hid, isCable ? sim::SimK99::cableProfile() : sim::SimK99::receiverProfile());
    K99Link::Options o;
    if (isCable) o.pid = Mchose::wiredPid;
    K99Link link(o, w.clock);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.025);
}

void BM_K99Link_send_receiver(benchmark::State& state) {
    k99Send(state, false);
}
BENCHMARK(BM_K99Link_send_receiver);

void BM_K99Link_send_cable(benchmark::State& state) {
    k99Send(state, true);
}
BENCHMARK(BM_K99Link_send_cable)->UseRealTime();

void BM_F98WiredLink_send(benchmark::State& state) {
    SimWorld w;
    sim::SimSonix kb(*w.hid, {});
    F98WiredLink link(F98WiredLink::Options{}, w.clock);
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.025);
}
BENCHMARK(BM_F98WiredLink_send);

void BM_K99Proto_frameReports(benchmark::State& state) {
    Frames frames;
    K99Proto::Report r{};
    for (auto _ : state) {
        const Frame& f = frames.next();
        for (size_t at = 0; at < f.size();) {
            const auto s = K99Proto::sliceAt(f.size(), K99Proto::kCablePayload, true, at);
            benchmark::DoNotOptimize(
                K99Proto::build(K99Proto::kKeys, s.offset, std::span(f).subspan(s.offset, s.n), r));
            at = s.offset + s.n;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_K99Proto_frameReports);

void BM_SonixProto_table(benchmark::State& state) {
    Frames frames;
    SonixProto::Table t{};
    for (auto _ : state) {
        SonixProto::buildTable(frames.next(), t);
        SonixProto::applySpare(t, 127, frames.a);
        benchmark::DoNotOptimize(t.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SonixProto_table);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
