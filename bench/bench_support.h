#pragma once

// What the driver benchmarks share: the simulated HID world on a fake clock,
// frames that never repeat back to back, trimming a device's report record,
// a monotonic time and a pass that clears the caches for the cold benches,
// and a main() that keeps the user's settings, data folder and log out of
// the run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "boards/frame_link.h"
#include "log/lights_log.h"
#include "platform/threads/clock.h"
#include "platform/files/data_dir.h"
#include "platform/hid/sim_hid.h"
#include "platform/files/settings.h"

namespace ovik::bench {

// Seconds on the monotonic clock, for benches that time parts of an
// iteration by hand.
inline double monotonic() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Far more than the caches hold, read a line at a time: what a thread meets
// after the rest of the desktop has used the caches.
inline void evict() {
    static std::vector<uint8_t> big(192u << 20, 1);
    uint8_t s = 0;
    for (size_t i = 0; i < big.size(); i += 64) s = uint8_t(s + big[i]);
    benchmark::DoNotOptimize(s);
}

// A fake clock and a simulated HID service installed for the benchmark.
struct SimWorld {
    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService installed{hid};
};

// The simulated device keeps every report; forget them now and then so a
// long run does not grow without bound.
inline void trim(benchmark::State& state, platform::SimDevice& dev, size_t& n) {
    if ((++n & 1023) != 0) return;
    state.PauseTiming();
    dev.clearReports();
    state.ResumeTiming();
}

// Two frames in turn, so that no frame is skipped as unchanged.
struct Frames {
    Frame a = Frame(kFrameBytes), b = Frame(kFrameBytes);
    bool odd = false;
    Frames() {
        for (size_t i = 0; i < kFrameBytes; ++i) {
            a[i] = uint8_t(i * 7 + 1);
            b[i] = uint8_t(i * 13 + 5);
        }
    }
    const Frame& next() {
        odd = !odd;
        return odd ? a : b;
    }
};

// Sends one frame per iteration, then moves the fake clock on by `gap` (past
// the link's own frame gap, so that its pacing costs nothing).
template <typename Link>
void sendFrames(benchmark::State& state, Link& link, platform::FakeClock& clock,
                platform::SimDevice& dev, double gap) {
    Frames frames;
    size_t n = 0;
    for (auto _ : state) {
        if (!link.send(frames.next())) state.SkipWithError("send failed");
        clock.advance(gap);
        trim(state, dev, n);
    }
}

// The body of main(): never the user's settings, data folder or log.
// `before` runs once the bench's own folder is in place; a result other than
// 0 ends the bench with it, and the folder goes in every case.
inline int runBenchmarks(int argc, char** argv, const std::function<int()>& before = {}) {
    platform::installSettings(platform::makeMemorySettings());
    char tmpl[] = "/tmp/ovik-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) return 2;
    platform::setDataDir(dir);
    LightsLog::setPathForTesting(std::filesystem::path(dir) / "lights.log");

    int result = before ? before() : 0;
    if (result == 0) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            result = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
    }
    LightsLog::flush();
    LightsLog::setPathForTesting({});
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}

}  // namespace ovik::bench
