// Who may pay a debt at a start: the launch's finishing and the link's
// first take-over each take the key's turn; once a take-over had it, what is
// stored is the debt of the keyboard the link now plays on, and the launch
// must never write it back under the link.
#include "drivers/common/owed_hand_back.h"

#include <gtest/gtest.h>

#include "platform/files/settings.h"

namespace ovik {
namespace {

class OwedTurns : public testing::Test {
  protected:
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }
};

TEST_F(OwedTurns, ATakeOverFirstLeavesTheLaunchNoTurnForTheRestOfTheRun) {
    const OwedHandBack owed("turns-a.pendingBack");
    owed.keep("old debt");
    {
        const ExchangeTurns::Turn takeOver = owed.turn();
        ASSERT_TRUE(takeOver);
        EXPECT_FALSE(owed.launchTurn()) << "held by the take-over";
        // The take-over paid and keeps the debt of its own take-over.
        owed.keep("the playing keyboard's own lighting");
    }
    EXPECT_FALSE(owed.launchTurn()) << "the key is the link's now, though its turn is free";
    EXPECT_TRUE(owed.turn()) << "a later take-over (the cable again) still gets it";
}

TEST_F(OwedTurns, ALaunchFirstHoldsOffTheTakeOverOnlyWhileItWrites) {
    const OwedHandBack owed("turns-b.pendingBack");
    owed.keep("old debt");
    {
        const ExchangeTurns::Turn launch = owed.launchTurn();
        ASSERT_TRUE(launch);
        EXPECT_FALSE(owed.turn()) << "the launch is writing just now";
        owed.clear();
    }
    EXPECT_TRUE(owed.turn()) << "the take-over goes on once the launch is done";
    EXPECT_FALSE(owed.launchTurn());
}

TEST_F(OwedTurns, KeysAreApart) {
    const OwedHandBack a("turns-c.pendingBack");
    const OwedHandBack b("turns-d.pendingBack");
    ASSERT_TRUE(a.turn());
    EXPECT_TRUE(b.launchTurn()) << "another keyboard's take-over says nothing of this one";
}

}  // namespace
}  // namespace ovik
