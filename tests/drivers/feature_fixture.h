#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "boards/frame_link.h"
#include "drivers/driver_log.h"
#include "drivers/common/iface_gate.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/feature/feature_link.h"
#include "drivers/g5/g5_link.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"

namespace ovik::test {

// A simulated HID service on a fake clock, an empty interface gate, probes
// that forget what they learnt, and the lights log captured per test.
class FeatureFixture : public ::testing::Test {
  protected:
    FeatureFixture() : hid_(platform::SimHid::create(clock_)), use_(hid_) {
        ByGate::clearForTesting();
        ByModel::resetForTesting(clock_);
        G5Model::resetForTesting(clock_);
        F87Pro::forgetLoggedForTesting();
    }
    ~FeatureFixture() override {
        ByGate::clearForTesting();
        ByModel::resetForTesting();
        G5Model::resetForTesting();
        F87Pro::forgetLoggedForTesting();
    }

    platform::FakeClock clock_;
    std::shared_ptr<platform::SimHid> hid_;
    platform::ScopedHidService use_;
    testing_support::DriverLog log_;
};

// A frame whose every byte differs from its neighbours, so a byte that lands
// in the wrong place shows.
inline Frame rampFrame(uint8_t seed = 0) {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(seed + i * 7 + 1);
    return f;
}

}  // namespace ovik::test
