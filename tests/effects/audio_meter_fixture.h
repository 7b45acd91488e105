#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "boards/render_board.h"
#include "effects/meters.h"
#include "platform/threads/clock.h"
#include "platform/audio/feeder_capture.h"

namespace ovik::testing_support {

// A music meter on a sample feeder and a hand-driven clock, and a way to play
// signals into it block by block as a capture thread would.
struct MeterRig {
    static constexpr double kRate = 48000;

    platform::FakeClock clock;
    std::shared_ptr<platform::FeederCapture> feeder = std::make_shared<platform::FeederCapture>();
    AudioMeter meter{clock, feeder};
    int64_t sample = 0;  // samples played so far

    MeterRig() { RenderContext::setBoard("k99"); }
    ~MeterRig() { RenderContext::setBoard(std::nullopt); }

    // Touches the meter and lets its queue start capture.
    void begin() {
        meter.touch();
        meter.settle();
    }

    // Plays `seconds` of f(time in s) in blocks of 512 samples; the clock
    // moves with the samples and the meter is touched as a player would.
    void play(double seconds, const std::function<double(double)>& f) {
        const int64_t n = int64_t(seconds * kRate);
        std::vector<float> block(512);
        for (int64_t done = 0; done < n; done += 512) {
            for (size_t i = 0; i < block.size(); ++i) {
                block[i] = float(f(double(sample + int64_t(i)) / kRate));
            }
            sample += int64_t(block.size());
            clock.advance(double(block.size()) / kRate);
            meter.touch();
            feeder->feed(block, kRate);
        }
    }

    static std::function<double(double)> sine(double hz, double amp = 0.5) {
        return [=](double t) { return amp * std::sin(2 * std::numbers::pi * hz * t); };
    }
};

}  // namespace ovik::testing_support
