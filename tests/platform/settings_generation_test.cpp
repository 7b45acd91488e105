// The settings' change counter, which per-frame readers use to keep a value
// until the settings change.
#include <gtest/gtest.h>

#include "platform/settings.h"

namespace ovik::platform {
namespace {

TEST(SettingsGeneration, MovesOnEveryWriteAndRemovalAndWhenAStoreIsInstalled) {
    Settings& s = settings();
    const uint64_t g0 = s.generation();
    EXPECT_EQ(s.generation(), g0);  // reads leave it
    (void)s.number("gen.test", 1);
    EXPECT_EQ(s.generation(), g0);

    s.set("gen.test", 2.0);
    const uint64_t g1 = s.generation();
    EXPECT_NE(g1, g0);
    s.set("gen.test", 2.0);  // the same value again still counts
    const uint64_t g2 = s.generation();
    EXPECT_NE(g2, g1);
    s.remove("gen.test");
    const uint64_t g3 = s.generation();
    EXPECT_NE(g3, g2);

    // A new store (empty, like the one every test binary starts with): a
    // reader that kept a value from the old one must read again.
    Settings* before = &settings();
    installSettings(makeMemorySettings());
    EXPECT_NE(settings().generation(), g3);
    EXPECT_NE(&settings(), before);
}

}  // namespace
}  // namespace ovik::platform
