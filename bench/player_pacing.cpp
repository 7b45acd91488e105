// The real player thread on a simulated K99 (its 2.4 GHz receiver, on the
// real clock) for 20 s per effect while a scripted typist presses and lets go
// of keys on the keyboard's own interface: what a user pays for the lights.
// Reports per effect:
//   fps               frames the player handed to the link per second
//   cpu_pct           CPU time of the whole process, percent of one core
//   cpu_us_per_frame  that CPU time per frame, microseconds
//   ctxsw_per_s       context switches of the whole process per second
//                     (voluntary and involuntary)
//   player_ctxsw_per_s  the same for the player thread alone
//   player_cpu_pct    CPU time of the player thread alone
//   typist_cpu_pct    CPU time of the scripted typist, the stand-in for the
//                     keyboard: part of the whole, but not of the program
//   lat_p50_ms, lat_p99_ms, lat_max_ms
//                     key press (the report leaving the keyboard) to the
//                     start of the first send() whose frame has it
// Goals: 40 fps within 0.5, the whole process under 0.5 % of one core for a
// typical effect, p99 latency at most one frame interval plus 1 ms.
//
// Each effect runs once, whatever --benchmark_repetitions says: a run is
// 20 s of real time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boards/board.h"
#include "boards/frame_link.h"
#include "boards/key_map.h"
#include "log/lights_log.h"
#include "drivers/k99/k99_link.h"
#include "drivers/k99/k99_proto.h"
#include "drivers/k99/sim/sim_k99.h"
#include "effects/reactive_effect.h"
#include "platform/threads/clock.h"
#include "platform/files/data_dir.h"
#include "platform/hid/sim_hid.h"
#include "platform/files/settings.h"
#include "player/light_player.h"

namespace {

using namespace ovik;
using Steady = std::chrono::steady_clock;

constexpr double kRunSeconds = 20;
constexpr double kWarmUp = 1.5;

double secondsSince(Steady::time_point t0, Steady::time_point t) {
    return std::chrono::duration<double>(t - t0).count();
}

// What the typist did and what the link saw, shared between the typist, the
// player thread (inside send) and the benchmark.
struct Record {
    std::mutex mu;  // guards pressedAt, latency, measured, frames, playerTid
    std::vector<Steady::time_point> pressedAt;  // press n left the keyboard
    std::vector<double> latency;                // ms, in the order measured
    int64_t measured = 0;                       // presses already measured
    int64_t frames = 0;                         // send() calls
    long playerTid = 0;
    std::atomic<LightPlayer*> player{nullptr};
};

// The board's link: the K99's own, with a note of every frame handed to it
// and of the presses already in that frame. The key capture is read on the
// player thread between the frame's render and its send, where no report is
// decoded, so every press it counts is in the frame.
class MeasuredLink final : public FrameLink {
  public:
    MeasuredLink(std::shared_ptr<K99Link> inner, std::shared_ptr<Record> rec)
        : inner_(std::move(inner)), rec_(std::move(rec)) {}

    bool connected() const override { return inner_->connected(); }
    bool send(const Frame& frame) override {
        const Steady::time_point now = Steady::now();
        LightPlayer* player = rec_->player.load();
        const int64_t seq = player ? player->keys.pressSeq() : 0;
        {
            std::lock_guard g(rec_->mu);
            ++rec_->frames;
            if (rec_->playerTid == 0) rec_->playerTid = long(::syscall(SYS_gettid));
            const int64_t known = int64_t(rec_->pressedAt.size());
            for (int64_t n = rec_->measured; n < std::min(seq, known); ++n) {
                rec_->latency.push_back(1000 * secondsSince(rec_->pressedAt[size_t(n)], now));
            }
            rec_->measured = std::max(rec_->measured, std::min(seq, known));
        }
        return inner_->send(frame);
    }
    void release() override { inner_->release(); }
    void stopped() override { inner_->stopped(); }
    bool sendBars(const Bars& bars) override { return inner_->sendBars(bars); }
    double frameInterval() const override { return inner_->frameInterval(); }
    bool selfPaced() const override { return inner_->selfPaced(); }
    void hint(bool keysChanged) override { inner_->hint(keysChanged); }
    bool beforeRender(const std::function<bool()>& newPress) override {
        return inner_->beforeRender(newPress);
    }

  private:
    std::shared_ptr<K99Link> inner_;
    std::shared_ptr<Record> rec_;
};

// Presses a letter key, lets go 70 ms later and presses the next one 90 to
// 230 ms after the last (about six keys a second), on the keyboard's boot
// interface, until told to stop.
class Typist {
  public:
    Typist(std::shared_ptr<platform::SimDevice> kb, std::shared_ptr<Record> rec)
        : kb_(std::move(kb)), rec_(std::move(rec)), thread_([this] { run(); }) {
        std::unique_lock l(mu_);
        cv_.wait(l, [this] { return tid_ != 0; });
    }
    ~Typist() {
        stop_ = true;
        thread_.join();
    }

    long tid() const { return tid_; }

  private:
    // A plain sleep, as cheap as the keyboard's own reader thread that
    // blocks until a report comes; a stop is seen at the next key event.
    bool sleepUntil(Steady::time_point t) {
        std::this_thread::sleep_until(t);
        return !stop_;
    }
    void run() {
        {
            std::lock_guard g(mu_);
            tid_ = long(::syscall(SYS_gettid));
        }
        cv_.notify_all();
        uint32_t seed = 12345;
        Steady::time_point next = Steady::now();
        for (int n = 0;; ++n) {
            seed = seed * 1664525u + 1013904223u;
            next += std::chrono::microseconds(90'000 + (seed >> 8) % 140'000);
            if (!sleepUntil(next)) return;
            const uint8_t usage = uint8_t(4 + (n * 7) % 26);  // a .. z
            {
                // Noted before the report leaves, so the send that shows it
                // always finds its time.
                std::lock_guard g(rec_->mu);
                rec_->pressedAt.push_back(Steady::now());
            }
            kb_->pushInput({0, 0, usage, 0, 0, 0, 0, 0});
            const bool more = sleepUntil(next + std::chrono::milliseconds(70));
            // Always let go: a key left down would swallow its next press.
            kb_->pushInput({0, 0, 0, 0, 0, 0, 0, 0});
            if (!more) return;
        }
    }

    std::shared_ptr<platform::SimDevice> kb_;
    std::shared_ptr<Record> rec_;
    std::mutex mu_;  // guards tid_
    std::condition_variable cv_;
    std::atomic<bool> stop_{false};
    long tid_ = 0;
    std::thread thread_;  // last: it starts running in the constructor
};

// The simulated world and the one player that lives on through every run
// (a player thread is never stopped).
struct Rig {
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(platform::Clock::system());
    platform::ScopedHidService installed{hid};
    sim::SimK99 receiver{*hid, sim::SimK99::receiverProfile()};
    std::shared_ptr<platform::SimDevice> keyboard;
    std::shared_ptr<Record> rec = std::make_shared<Record>();
    std::shared_ptr<LightPlayer> player;

    Rig() {
        // The keyboard's own interface, where its key reports come from.
        platform::SimDeviceProfile kb;
        kb.vendorId = Mchose::vid;
        kb.productId = Mchose::pid;
        kb.product = "2.4G Receiver";
        kb.usagePage = 1;
        kb.usage = 6;
        kb.maxInputReportSize = 8;
        kb.interfaceNumber = 1;
        keyboard = hid->add(kb);
        // Nothing here reads the report history: keep it short, as the
        // program does when it serves simulated devices, so that the record
        // of the simulated device is not what the run measures.
        receiver.device()->setHistoryLimit(256);
        keyboard->setHistoryLimit(256);

        auto rec2 = rec;
        auto board = std::make_shared<Board>(
            "k99", "K99", KeyMap::k99(), Mchose::vid, Mchose::pid, -1, "lights.k99.",
            [rec2] { return std::make_shared<MeasuredLink>(std::make_shared<K99Link>(), rec2); },
            [] { return true; });
        player = LightPlayer::make(board);
        rec->player = player.get();
    }
};

Rig& rig() {
    static Rig* r = new Rig;  // lives with its player thread, to the end
    return *r;
}

const ReactiveEffect* find(const std::vector<ReactiveEffect>& list, const std::string& name) {
    for (const ReactiveEffect& e : list) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

struct Usage {
    double cpu = 0;  // s
    long switches = 0;
};

Usage processUsage() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {sec(ru.ru_utime) + sec(ru.ru_stime), ru.ru_nvcsw + ru.ru_nivcsw};
}

long threadSwitches(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    long total = 0;
    while (std::getline(in, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

// Time on the processor of one thread of this process, from the scheduler's
// own account (nanoseconds, unlike the tick-based counts).
double threadCpu(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    double ns = 0;
    in >> ns;
    return ns / 1e9;
}

double quantile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(double(v.size()) * p));
    return v[i];
}

void playFor20Seconds(benchmark::State& state, const ReactiveEffect* fx) {
    if (!fx) {
        state.SkipWithError("effect not in the catalogue");
        return;
    }
    Rig& r = rig();
    for (auto _ : state) {
        r.player->play(*fx);
        Typist typist(r.keyboard, r.rec);
        std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUp));

        int64_t frames0 = 0;
        long tid = 0;
        {
            std::lock_guard g(r.rec->mu);
            r.rec->latency.clear();
            frames0 = r.rec->frames;
            tid = r.rec->playerTid;
        }
        r.receiver.device()->clearReports();
        const long tidSwitches0 = tid ? threadSwitches(tid) : 0;
        const double tidCpu0 = tid ? threadCpu(tid) : 0;
        const double typistCpu0 = threadCpu(typist.tid());
        const Usage u0 = processUsage();
        const Steady::time_point t0 = Steady::now();

        std::this_thread::sleep_for(std::chrono::duration<double>(kRunSeconds));

        const Usage u1 = processUsage();
        const double elapsed = secondsSince(t0, Steady::now());
        const long tidSwitches1 = tid ? threadSwitches(tid) : 0;
        const double tidCpu1 = tid ? threadCpu(tid) : 0;
        const double typistCpu1 = threadCpu(typist.tid());
        std::vector<double> lat;
        int64_t frames = 0;
        {
            std::lock_guard g(r.rec->mu);
            lat = r.rec->latency;
            frames = r.rec->frames - frames0;
        }
        state.SetIterationTime(elapsed);

        const double cpu = u1.cpu - u0.cpu;
        state.counters["fps"] = double(frames) / elapsed;
        state.counters["cpu_pct"] = 100 * cpu / elapsed;
        state.counters["cpu_us_per_frame"] = frames > 0 ? 1e6 * cpu / double(frames) : 0;
        state.counters["ctxsw_per_s"] = double(u1.switches - u0.switches) / elapsed;
        state.counters["player_cpu_pct"] = 100 * (tidCpu1 - tidCpu0) / elapsed;
        state.counters["typist_cpu_pct"] = 100 * (typistCpu1 - typistCpu0) / elapsed;
        state.counters["player_ctxsw_per_s"] = double(tidSwitches1 - tidSwitches0) / elapsed;
        state.counters["presses"] = double(lat.size());
        state.counters["lat_p50_ms"] = quantile(lat, 0.5);
        state.counters["lat_p99_ms"] = quantile(lat, 0.99);
        state.counters["lat_max_ms"] = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
        if (lat.empty()) state.SkipWithError("no press reached the link");
    }
    r.player->stop();
}

void registerRuns() {
    const struct {
        const char* label;
        const char* name;
        bool ambient;
    } runs[] = {
        // The first key effect of the catalogue, about its median cost.
        {"typical", "余辉(彩虹)", false},
        // A key effect at three times that: a ring per press.
        {"rings", "涟漪", false},
        // The slowest effect of the catalogue, the aurora simulation.
        {"slowest", "霓虹极光", true},
    };
    for (const auto& run : runs) {
        const ReactiveEffect* fx =
            find(run.ambient ? ReactiveEffect::ambientAll() : ReactiveEffect::all(), run.name);
        benchmark::RegisterBenchmark(
            (std::string("PlayerOnK99/") + run.label + "/" + run.name).c_str(), playFor20Seconds,
            fx)
            ->Iterations(1)
            ->Repetitions(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Never the user's settings, data folder or log.
    platform::installSettings(platform::makeMemorySettings());
    char tmpl[] = "/tmp/ovik-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) return 2;
    platform::setDataDir(dir);
    LightsLog::setPathForTesting(std::filesystem::path(dir) / "lights.log");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerRuns();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    LightsLog::flush();
    // The player thread still runs (stopped): end here, before the statics
    // it uses are torn down, and leave the folder to the system's temporary
    // clean-up rather than pull it from under the thread.
    std::fflush(nullptr);
    std::_Exit(0);
}
