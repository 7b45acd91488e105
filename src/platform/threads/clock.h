#pragma once

#include <atomic>

namespace ovik::platform {

// Wall time in seconds since 1970, the clock of key presses and effect time.
// Code that depends on time takes a Clock so tests can drive it by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    // Wait about this long (never negative); a fake clock just advances.
    virtual void sleepFor(double seconds) = 0;

    // The real clock.
    static Clock& system();
};

// A clock that moves only when told to: sleepFor() advances it at once.
class FakeClock final : public Clock {
public:
    explicit FakeClock(double start = 1'700'000'000.0) : t_(start) {}
    double now() const override { return t_.load(); }
    void sleepFor(double seconds) override {
        if (seconds > 0) advance(seconds);
    }
    void advance(double seconds) {
        double cur = t_.load();
        while (!t_.compare_exchange_weak(cur, cur + seconds)) {
        }
    }
    void set(double t) { t_.store(t); }

private:
    std::atomic<double> t_;
};

}  // namespace ovik::platform
