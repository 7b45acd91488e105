#include "kit2_gui.h"

#include <gtest/gtest.h>

namespace ovik::kit2test {

namespace {

// Ends the application these helpers made after the last test, while Qt's
// own globals (font caches among them) still exist.
class Teardown final : public testing::Environment {
  public:
    void TearDown() override {
        delete appSlot();
        appSlot() = nullptr;
    }
};

[[maybe_unused]] testing::Environment* const kTeardown =
    testing::AddGlobalTestEnvironment(new Teardown);

}  // namespace

}  // namespace ovik::kit2test
