// The time the event tap adds to one key event: from the moment a keyboard
// event is handed to the tap thread until the virtual keyboard receives what
// the tap decided, with a handler that passes the key on (the common case of
// ordinary typing) and one that replaces it by a key with another modifier.
// Source and sink are in-memory stand-ins, so what is measured is the tap's
// own work and its thread hand-over. Reported per event: the mean (as the
// benchmark's time) and the 50th and 99th percentiles in microseconds.
#include <benchmark/benchmark.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/keytap.h"
#include "platform/input/keytap_codes.h"

namespace {

using namespace ovik::platform;
using Clock = std::chrono::steady_clock;

// One event at a time, handed over through an atomic the tap thread waits on.
struct Channel {
    std::atomic<uint64_t> sent{0};
    std::atomic<uint64_t> received{0};
    std::atomic<bool> closing{false};
    RawKey next;
    Clock::time_point arrived;
};

class BenchSource final : public KeySource {
  public:
    explicit BenchSource(Channel& c) : c_(c) {}
    bool open(std::string&) override { return true; }
    std::optional<TakenKeyboard> keyboard(uint32_t) override { return std::nullopt; }
    std::optional<RawKey> next(double) override {
        for (;;) {
            if (c_.closing.load()) return std::nullopt;
            const uint64_t s = c_.sent.load(std::memory_order_acquire);
            if (s != taken_) {
                taken_ = s;
                return c_.next;
            }
            c_.sent.wait(s, std::memory_order_acquire);
        }
    }
    void wake() override {
        // A wait on an atomic ends only when its value moves.
        c_.closing = true;
        c_.sent.fetch_add(1);
        c_.sent.notify_all();
    }
    void setGrabbed(bool) override {}
    void close() override {}
    void setLed(uint16_t, int32_t) override {}
    void watch(int) override {}

  private:
    Channel& c_;
    uint64_t taken_ = 0;
};

class BenchSink final : public KeySink {
  public:
    explicit BenchSink(Channel& c) : c_(c) {}
    bool open(std::string&) override { return true; }
    bool send(uint16_t code, int32_t) override {
        if (code == KEY_LEFTMETA || code == KEY_LEFTSHIFT) return true;
        c_.arrived = Clock::now();
        c_.received.fetch_add(1, std::memory_order_release);
        c_.received.notify_all();
        return true;
    }
    void close() override {}
    void takeLeds(std::vector<std::pair<uint16_t, int32_t>>&) override {}
    int ledFd() const override { return -1; }

  private:
    Channel& c_;
};

class PassOn final : public KeyTapHandler {
  public:
    explicit PassOn(bool replace) : replace_(replace) {}
    void onEvent(const KeyTapEvent& e, KeyVerdict& out) override {
        if (!replace_) {
            out.emits.push_back(KeyEmit::pass(e.flags));
            return;
        }
        const auto kind =
            e.type == KeyTapEvent::Type::keyUp ? KeyEmit::Kind::up : KeyEmit::Kind::down;
        out.emits.push_back(*KeyEmit::post(0x7B, kind, KeyFlags::command));
    }
    void onTick(double, KeyVerdict&) override {}

  private:
    bool replace_;
};

void run(benchmark::State& state, bool replace) {
    Channel c;
    PassOn handler(replace);
    KeyTap::Options o;
    o.watchdogThread = false;
    KeyTap tap(std::make_unique<BenchSource>(c), std::make_unique<BenchSink>(c), handler, o);
    std::string error;
    if (!tap.start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> us;
    us.reserve(1 << 16);
    int32_t value = 1;
    for (auto _ : state) {
        c.next = RawKey{RawKey::Kind::key, 1, KEY_H, value, 0};
        value = 1 - value;
        const uint64_t before = c.received.load();
        const auto t0 = Clock::now();
        c.sent.fetch_add(1, std::memory_order_release);
        c.sent.notify_all();
        while (c.received.load(std::memory_order_acquire) == before) {
            c.received.wait(before, std::memory_order_acquire);
        }
        const double d = std::chrono::duration<double>(c.arrived - t0).count();
        state.SetIterationTime(d);
        if (us.size() < us.capacity()) us.push_back(d * 1e6);
    }
    tap.stop();
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_KeymapTapPassOn(benchmark::State& state) {
    run(state, false);
}
void BM_KeymapTapReplace(benchmark::State& state) {
    run(state, true);
}

BENCHMARK(BM_KeymapTapPassOn)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(BM_KeymapTapReplace)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
