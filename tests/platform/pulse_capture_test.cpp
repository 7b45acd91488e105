// The sound-server capture when no server answers: it fails at once with a
// reason and leaves nothing running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/audio_capture.h"

namespace ovik::platform {
namespace {

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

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
