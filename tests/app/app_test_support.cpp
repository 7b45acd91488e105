#include "app_test_support.h"

#include <gtest/gtest.h>

namespace ovik::testing_support {

namespace {

// Ends the test binary's QApplication after the last test: at exit, Qt's own
// globals (the input devices, the font caches) may already be gone when an
// application object would clean up after them.
class QtApplicationTeardown final : public testing::Environment {
  public:
    void TearDown() override {
        delete appSlot();
        appSlot() = nullptr;
    }
};

[[maybe_unused]] testing::Environment* const kTeardown =
    testing::AddGlobalTestEnvironment(new QtApplicationTeardown);

}  // namespace

}  // namespace ovik::testing_support
