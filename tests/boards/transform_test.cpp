/*
 * Checks that the three flags of a Transform survive a save to the settings store and a read back,
 * and that a prefix never written reads as all false.
 */
#include "boards/transform.h"

#include <gtest/gtest.h>

#include "platform/files/settings.h"

namespace ovik {
namespace {

TEST(Transform, NeverWrittenReadsAllFalse) {
    EXPECT_EQ(Transform::saved("lights.t-never."), (Transform{false, false, false}));
}

TEST(Transform, SaveThenSavedRoundTrips) {
    const Transform cases[] = {{true, false, false},
                               {false, true, false},
                               {false, false, true},
                               {true, true, true},
                               {false, false, false}};
    // All cases share one prefix, so the final all-false save must overwrite the all-true one
    // before it.
    for (const Transform& t : cases) {
        t.save("lights.t-trip.");
        EXPECT_EQ(Transform::saved("lights.t-trip."), t);
    }
    // The flags sit under the prefix, one key each, and other prefixes are apart.
    Transform{true, false, true}.save("lights.t-keys.");
    // Each fallback is the opposite of the expected flag, so a missing key fails the check.
    EXPECT_TRUE(platform::settings().boolean("lights.t-keys.flipH", false));
    EXPECT_FALSE(platform::settings().boolean("lights.t-keys.flipV", true));
    EXPECT_TRUE(platform::settings().boolean("lights.t-keys.reverse", false));
    EXPECT_EQ(Transform::saved("lights.t-other."), Transform{});
}

}  // namespace
}  // namespace ovik
