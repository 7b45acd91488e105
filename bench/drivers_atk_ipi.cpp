// Send time per frame of the ATK raw-HID link and the IPI-chip link against
// their simulated keyboards, and encode time of the IPI colour payloads. The
// links' clocks are fake, so the reply waits of the take-over and the check
// cost nothing; every frame differs from the one before it.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/atk/atk_catalog.h"
#include "drivers/atk/edge63_link.h"
#include "drivers/atk/sim/sim_atk.h"
#include "drivers/ipi/ipi_link.h"
#include "drivers/ipi/k98pro_link.h"
#include "drivers/ipi/k98pro_proto.h"
#include "drivers/ipi/sim/sim_ipi.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using bench::Frames;
using bench::SimWorld;

// The link must wait on the same clock that sendFrames() advances, or the gap between frames would
// not count for it. Turning record off keeps a long run from piling up a list of waits.
std::shared_ptr<sim::FakeLinkTime> fakeTime(SimWorld& w) {
    auto t = std::make_shared<sim::FakeLinkTime>(w.clock);
    t->record = false;
    return t;
}

// The model drives the link and the profile drives the simulated keyboard, so callers pass a
// matching pair. Locals are destroyed in reverse order: the link goes first, then the keyboard,
// then the world.
void atkSend(benchmark::State& state, const AtkModel& m, sim::SimAtkProfile profile) {
    SimWorld w;
    sim::SimAtk kb(*w.hid, std::move(profile));
    Edge63Link link(m, std::nullopt, true, fakeTime(w));
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.025);
}

void BM_Edge63Link_send_edge63(benchmark::State& state) {
    atkSend(state, Atk::edge63(), sim::SimAtk::edge63());
}
BENCHMARK(BM_Edge63Link_send_edge63);

void BM_Edge63Link_send_fuzzy60v2(benchmark::State& state) {
    atkSend(state, Atk::fuzzy60v2(), sim::SimAtk::fuzzy60v2());
}
BENCHMARK(BM_Edge63Link_send_fuzzy60v2);

// The callers set at most one of ipi and hero: k98pro neither, aurora65 the first, hero68he the
// second. The keys and the profile have to belong to the same board.
void ipiSend(benchmark::State& state, const KeySlots& keys, const char* tag, bool ipi, bool hero,
             sim::SimIpiProfile profile) {
    SimWorld w;
    sim::SimIpi kb(*w.hid, std::move(profile));
    K98ProLink link(keys, tag, ipi, hero, false, false, fakeTime(w));
    bench::sendFrames(state, link, w.clock, *kb.device(), 0.03);
}

void BM_K98ProLink_send_k98pro(benchmark::State& state) {
    ipiSend(state, K98Pro::keys(), "k98pro", false, false, sim::SimIpi::k98pro());
}
BENCHMARK(BM_K98ProLink_send_k98pro);

void BM_K98ProLink_send_aurora65(benchmark::State& state) {
    ipiSend(state, Aurora65::keys(), "aurora65", true, false, sim::SimIpi::aurora65());
}
BENCHMARK(BM_K98ProLink_send_aurora65);

void BM_K98ProLink_send_hero68he(benchmark::State& state) {
    ipiSend(state, Hero68::keys(), "hero68he", false, true, sim::SimIpi::hero68he());
}
BENCHMARK(BM_K98ProLink_send_hero68he);

// No link or device takes part here: the time covers collecting the records from the frame and
// encoding them.
void BM_K98Pro_ipiData(benchmark::State& state) {
    Frames frames;
    std::vector<K98Pro::LedRecord> recs;
    for (auto _ : state) {
        const Frame& f = frames.next();
        // Clearing keeps the vector's capacity, so once it has grown in the first iteration,
        // refilling it allocates nothing.
        recs.clear();
        for (const KeySlot& k : Aurora65::keys()) {
            K98Pro::LedRecord r{uint8_t(k.slot), {}};
            // A slot's colour is three bytes at slot * 3, so slot 10 reads bytes 30 to 32. The
            // slot must also fit the record's single byte.
            std::copy_n(f.begin() + k.slot * 3, 3, r.c.begin());
            recs.push_back(r);
        }
        benchmark::DoNotOptimize(K98Pro::ipiData(recs));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_K98Pro_ipiData);

}  // namespace
}  // namespace ovik

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
