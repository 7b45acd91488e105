// How often the settings file is written while the user moves a control: a
// slider swept over its 200 steps and the lights window dragged for two
// seconds are each at most 3 writes of Ovik.ini, however many changes they
// make. The store runs on a fake clock moved at the pace of the events, so
// the count is the same on any machine; the time is what one gesture costs
// end to end (the changes on the calling thread, the writes on the queue).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QByteArray>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "platform/threads/clock.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"

namespace {

using namespace ovik;
namespace fs = std::filesystem;

constexpr int kMaxWrites = 3;

// A store over a settings file of the usual size (about 50 KB), on a fake
// clock, counting the file's writes.
class Rig {
  public:
    Rig() {
        char tmpl[] = "/tmp/ovik-bench-settings-XXXXXX";
        dir_ = mkdtemp(tmpl);
        platform::IniSettingsOptions options;
        options.queue = &queue_;
        options.onFileWritten = [this] { ++writes_; };
        store_ = platform::makeIniSettings((dir_ / "Ovik.ini").string(), {}, options);
        for (int i = 0; i < 600; ++i) {
            store_->set("lights.board" + std::to_string(i % 40) + ".opt" + std::to_string(i),
                        std::string(64, char('a' + i % 26)));
        }
        (void)store_->flush(30);
        writes_ = 0;
    }
    ~Rig() {
        store_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    platform::Settings& store() { return *store_; }
    // The next event comes `seconds` later; what the writer has due runs.
    void step(double seconds) {
        clock_.advance(seconds);
        (void)queue_.sync([] {});
    }
    // Long after the gesture: its last write is done.
    int settle() {
        step(10);
        step(10);
        return writes_.exchange(0);
    }

  private:
    fs::path dir_;
    platform::FakeClock clock_;
    platform::SerialQueue queue_{"bench-settings", clock_};
    std::atomic<int> writes_{0};
    std::unique_ptr<platform::Settings> store_;
};

void report(benchmark::State& state, int most) {
    state.counters["writes"] = most;
    if (most > kMaxWrites) {
        state.SkipWithError(
            ("Ovik.ini written " + std::to_string(most) + " times for one gesture").c_str());
    }
}

// A brisk sweep: 200 steps in 2 s, one change every 10 ms.
void BM_SliderSweepWrites(benchmark::State& state) {
    Rig rig;
    int most = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            rig.store().set("lights.k99.brightness", i / 200.0);
            rig.step(0.010);
        }
        most = std::max(most, rig.settle());
    }
    report(state, most);
}
BENCHMARK(BM_SliderSweepWrites)->Unit(benchmark::kMillisecond)->Iterations(5);

// The window dragged for 2 s: a move event every frame at 60 Hz, each
// storing the window's geometry.
void BM_WindowDragWrites(benchmark::State& state) {
    Rig rig;
    int most = 0;
    for (auto _ : state) {
        for (int i = 0; i < 120; ++i) {
            const QByteArray geometry = QByteArray::number(100 + i) + ",200,1315,760";
            rig.store().set("OvikLights.k99", geometry.toBase64().toStdString());
            rig.step(1.0 / 60.0);
        }
        most = std::max(most, rig.settle());
    }
    report(state, most);
}
BENCHMARK(BM_WindowDragWrites)->Unit(benchmark::kMillisecond)->Iterations(5);

// What one change costs the thread that makes it (the GUI thread): the
// value lands in memory, the file is left to the queue.
void BM_SetValueOnTheCallingThread(benchmark::State& state) {
    Rig rig;
    int i = 0;
    for (auto _ : state) rig.store().set("lights.k99.brightness", ++i);
    (void)rig.settle();
}
BENCHMARK(BM_SetValueOnTheCallingThread);

}  // namespace

int main(int argc, char** argv) {
    return ovik::bench::runBenchmarks(argc, argv);
}
