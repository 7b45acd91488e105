// The menu learns of a lone G87 V2 1K receiver through the standard hooks.
#include <gtest/gtest.h>

#include "app/shell_hooks.h"
#include "drivers/k99/ace_g87_link.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"

namespace ovik {
namespace {

TEST(ShellHooksG87, ReportsTheLone1kReceiverUntilItsCableIsPlugged) {
    platform::FakeClock clock;
    auto hid = platform::SimHid::create(clock);
    // Puts the simulated devices in place of the real ones for this scope, before the hooks are
    // first asked.
    platform::ScopedHidService use(hid);
    // G87V2 keeps state outside this test, so it is reset here and again at the end.
    G87V2::resetForTesting();
    const auto hooks = ShellHooks::standard();
    ASSERT_TRUE(hooks.g87Rx1kOnly);
    EXPECT_FALSE(hooks.g87Rx1kOnly());
    hid->add({.vendorId = 0x3837, .productId = 0x201B, .usagePage = 1, .usage = 6});
    EXPECT_TRUE(hooks.g87Rx1kOnly());
    // The receiver stays plugged in; adding product 0x201A beside it is enough to turn the answer
    // to false.
    hid->add({.vendorId = 0x3837, .productId = 0x201A, .usagePage = 0xFF00, .usage = 1,
              .maxFeatureReportSize = 520});
    EXPECT_FALSE(hooks.g87Rx1kOnly());
    G87V2::resetForTesting();
}

}  // namespace
}  // namespace ovik
