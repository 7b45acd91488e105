#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/run_loop.h"
#include "platform/files/settings.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"
#include "support/log_capture.h"

namespace ovik::aulatest {

using Bytes = std::vector<uint8_t>;

using testing_support::LogCapture;

// A simulated HID world on a fake clock, with the AULA links' waits on the
// same clock. Links and scans run on the test's thread; their callbacks run
// when the fake waits turn this thread's run loop.
class AulaWorld : public testing::Test {
  protected:
    AulaWorld() {
        // Let go of anything an earlier test left queued on this thread, and
        // of a quit an earlier test posted.
        platform::RunLoop::current()->runPending();
        platform::WillTerminate::resetForTesting();
    }
    ~AulaWorld() override {
        platform::RunLoop::current()->runPending();
        platform::WillTerminate::resetForTesting();
    }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService installed{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    LogCapture log;

    // Output reports that reached a device, as byte lists.
    static std::vector<Bytes> outputs(const platform::SimDevice& dev) {
        std::vector<Bytes> out;
        for (const auto& r : dev.outputs()) out.push_back(r.bytes);
        return out;
    }
};

// A 384-byte frame whose slot s shows (s, 2s, 3s) plus `shift`, wrapping.
inline Frame ramp(uint8_t shift = 0) {
    Frame f(kFrameBytes);
    for (size_t s = 0; s < kFrameSlots; ++s) {
        f[3 * s] = uint8_t(s + shift);
        f[3 * s + 1] = uint8_t(2 * s + shift);
        f[3 * s + 2] = uint8_t(3 * s + shift);
    }
    return f;
}

// A 384-byte frame in which every slot has an RGB565 colour of its own, with
// the channels halved or not: slot s shows (16 * (s % 16), 128, 16 * (s / 16)).
inline Frame slotColours() {
    Frame f(kFrameBytes);
    for (size_t s = 0; s < kFrameSlots; ++s) {
        f[3 * s] = uint8_t(16 * (s % 16));
        f[3 * s + 1] = 128;
        f[3 * s + 2] = uint8_t(16 * (s / 16));
    }
    return f;
}

}  // namespace ovik::aulatest
