// The sound-server capture when no server answers: it fails at once with a
// reason and leaves nothing running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/scoped_env.h"

#include "platform/audio/audio_capture.h"

namespace ovik::platform {
namespace {

using test::ScopedEnv;

TEST(PulseCapture, NoServerFailsCleanly) {
    const ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/ovik-test/native");
    auto capture = makePulseCapture();
    std::string error;
    bool called = false;
    EXPECT_FALSE(capture->start([&](std::span<const float>, double) { called = true; }, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(capture->defaultOutput(), std::nullopt);
    capture->stop();
    capture->stop();
    // A second attempt behaves the same; nothing was left half open.
    EXPECT_FALSE(capture->start([&](std::span<const float>, double) { called = true; }, error));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace ovik::platform
