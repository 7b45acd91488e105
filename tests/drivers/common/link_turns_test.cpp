/*
 * Drives the single turn that a player and a keeper share to write frames on one link, with times
 * passed in as plain numbers so that no case waits for a clock. The player goes through
 * playerTake, stamp, wrote and end; the keeper starts with keeperTake or keeperTakeOwn and then
 * calls keeperNext until it returns nothing, which also gives the turn back. A frame offered while
 * the keeper writes is left for keeperNext to hand over. The last cases cover ExchangeTurns, which
 * lends one movable turn per interface key.
 */
#include "drivers/common/link_turns.h"

#include <gtest/gtest.h>

#include <thread>

namespace ovik {
namespace {

using Bytes = LinkTurns::Bytes;

const Bytes kA{1, 2, 3};
const Bytes kB{4, 5, 6};
const Bytes kC{7, 8, 9};

// A link that has written kA in full at t = 10.
void showA(LinkTurns& turns) {
    // A copy, because playerTake wants a frame it may change and kA has to stay intact for the
    // comparisons.
    Bytes a = kA;
    ASSERT_TRUE(turns.playerTake(a).taken);
    // stamp sets the time that ages are measured from, wrote sets the frame that counts as shown.
    // Both are needed before a repeat can be due.
    turns.stamp(10.0);
    (void)turns.wrote(a);
    turns.end();
}

TEST(LinkTurnsTest, FramesDuringARepeatGoToTheKeeperNewestOnlyAndThenTheTurnEnds) {
    LinkTurns turns;
    showA(turns);
    // At 10.5 the write of 10.0 is 0.5 s old, past the 0.3 s limit, so the keeper gets the turn
    // and the frame to repeat.
    const auto repeat = turns.keeperTake(10.5, 0.3);
    ASSERT_TRUE(repeat);
    EXPECT_EQ(*repeat, kA);

    Bytes b = kB, c = kC;
    EXPECT_FALSE(turns.playerTake(b).taken) << "the keeper has the turn";
    EXPECT_FALSE(turns.playerTake(c).taken);
    // Only one frame is held for the keeper: kC replaced kB, so a slow repeat cannot build up a
    // queue of old frames.
    const auto next = turns.keeperNext();
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, kC) << "the newest frame left, not the first";
    EXPECT_TRUE(turns.busy()) << "the keeper writes it within the same turn";
    EXPECT_FALSE(turns.keeperNext()) << "nothing more left: the turn ends";
    EXPECT_FALSE(turns.busy());

    Bytes d = kA;
    const auto player = turns.playerTake(d);
    EXPECT_TRUE(player.taken) << "the turn came back to the player";
    EXPECT_FALSE(player.broken);
    EXPECT_EQ(d, kA) << "a frame taken with the turn stays the player's";
}

TEST(LinkTurnsTest, TheKeeperRepeatsOnlyAStillPictureWhileNobodyWrites) {
    LinkTurns turns;
    EXPECT_FALSE(turns.keeperTake(100.0, 0.3)) << "nothing written yet";
    // Without a write there is no due time at all, which is different from a due time of zero.
    EXPECT_FALSE(turns.dueIn(100.0, 0.3));
    showA(turns);

    struct Case {
        double now;
        bool repeats;
    };
    // The last full write was at 10.0; a repeat is due once it is 0.3 s old.
    for (const Case c : {Case{10.0, false}, Case{10.29, false}, Case{10.3, true}, Case{12.0, true}}) {
        // The result goes negative once the repeat is overdue: 0.3 at 10.0, 0 at 10.3 and -1.7 at
        // 12.0.
        const auto due = turns.dueIn(c.now, 0.3);
        ASSERT_TRUE(due);
        EXPECT_NEAR(*due, 10.3 - c.now, 1e-9);
        const auto got = turns.keeperTake(c.now, 0.3);
        EXPECT_EQ(bool(got), c.repeats) << c.now;
        // A turn that was taken must be ended here, or the next round would be refused for being
        // busy and not for its age. No stamp follows, so 12.0 is still measured from 10.0.
        if (got) {
            EXPECT_FALSE(turns.keeperNext());
        }
    }

    Bytes b = kB;
    ASSERT_TRUE(turns.playerTake(b).taken);
    EXPECT_FALSE(turns.keeperTake(20.0, 0.3)) << "the player has the turn";
    turns.end();
    EXPECT_TRUE(turns.keeperTake(20.0, 0.3));
    // Gives the turn back with no call of keeperNext.
    turns.keeperAbandon();
    EXPECT_FALSE(turns.busy());
}

TEST(LinkTurnsTest, AFailedWriteForThePlayerIsToldToItsNextTurnOnce) {
    LinkTurns turns;
    showA(turns);
    ASSERT_TRUE(turns.keeperTake(11.0, 0.3));
    Bytes b = kB;
    EXPECT_FALSE(turns.playerTake(b).taken);
    // This hands out kB, so the write that fails next is one the player believes delivered.
    ASSERT_TRUE(turns.keeperNext());
    turns.keeperFailed();
    Bytes c = kC;
    EXPECT_FALSE(turns.playerTake(c).taken) << "the turn is still the keeper's";
    // kC was offered after the failure and is dropped; this call only ends the turn.
    EXPECT_FALSE(turns.keeperNext()) << "after a failure the rest is left out";
    EXPECT_FALSE(turns.busy());

    Bytes d = kA;
    const auto first = turns.playerTake(d);
    EXPECT_TRUE(first.taken);
    EXPECT_TRUE(first.broken) << "the player reconnects";
    turns.end();
    // The first turn after the failure used up the report, so an ordinary end is enough to start
    // unbroken again.
    const auto second = turns.playerTake(d);
    EXPECT_TRUE(second.taken);
    EXPECT_FALSE(second.broken);
    turns.end();
}

// A keeper that renders a picture of its own takes the turn by the age of
// the last write alone, and ends it the same way.
TEST(LinkTurnsTest, AKeepersOwnPictureTakesTheTurnByTheAgeOfTheLastWrite) {
    LinkTurns turns;
    EXPECT_EQ(turns.lastWrite(), LinkTime::past);
    // Unlike keeperTake, this needs no earlier frame, since the keeper brings its own picture.
    EXPECT_TRUE(turns.keeperTakeOwn(0.0, 0.045)) << "nothing written yet: due";
    EXPECT_FALSE(turns.keeperNext());
    showA(turns);
    EXPECT_EQ(turns.lastWrite(), 10.0);
    // The age is 0.044 s here and 0.05 s in the next line, on either side of the 0.045 s limit.
    EXPECT_FALSE(turns.keeperTakeOwn(10.044, 0.045));
    EXPECT_TRUE(turns.keeperTakeOwn(10.05, 0.045));
    Bytes b = kB;
    EXPECT_FALSE(turns.playerTake(b).taken) << "the keeper has the turn";
    EXPECT_FALSE(turns.keeperTakeOwn(11.0, 0.045)) << "one turn at a time";
    const auto next = turns.keeperNext();
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, kB);
    EXPECT_FALSE(turns.keeperNext());
    Bytes c = kC;
    ASSERT_TRUE(turns.playerTake(c).taken);
    EXPECT_FALSE(turns.keeperTakeOwn(20.0, 0.045)) << "the player has the turn";
    turns.end();
}

TEST(LinkTurnsTest, ShowsIsTheLastNewFrameWhateverItsAge) {
    LinkTurns turns;
    EXPECT_FALSE(turns.shows(kA));
    showA(turns);
    EXPECT_TRUE(turns.shows(kA));
    EXPECT_FALSE(turns.shows(kB));
    // stamp without wrote is what a repeat does: the write time moves on, the shown frame stays.
    turns.stamp(1000.0);
    EXPECT_TRUE(turns.shows(kA)) << "a repeat changes nothing shown";
    (void)turns.wrote(kB);
    EXPECT_TRUE(turns.shows(kB));
    EXPECT_FALSE(turns.shows(kA));
}

TEST(LinkTurnsTest, FreshMeansTheSameFrameWrittenLessThanStillAgo) {
    LinkTurns turns;
    EXPECT_FALSE(turns.fresh(kA, 10.0, 0.3));
    showA(turns);
    EXPECT_TRUE(turns.fresh(kA, 10.0, 0.3));
    EXPECT_TRUE(turns.fresh(kA, 10.29, 0.3));
    // At exactly 0.3 s the frame stops being fresh, the same moment at which keeperTake starts to
    // grant a repeat, so the two never overlap.
    EXPECT_FALSE(turns.fresh(kA, 10.3, 0.3));
    EXPECT_FALSE(turns.fresh(kB, 10.1, 0.3));
    turns.forget();
    EXPECT_FALSE(turns.fresh(kA, 10.1, 0.3)) << "forgotten with the device";
    EXPECT_FALSE(turns.keeperTake(20.0, 0.3));
}

TEST(LinkTurnsTest, CountsFramesAndRepeats) {
    LinkTurns turns;
    const auto w1 = turns.wrote(kA);
    EXPECT_TRUE(w1.first);
    EXPECT_EQ(w1.frames, 1);
    const auto w2 = turns.wrote(kB);
    EXPECT_FALSE(w2.first);
    EXPECT_EQ(w2.frames, 2);
    turns.repeated();
    turns.repeated();
    EXPECT_EQ(turns.frames(), 2);
    EXPECT_EQ(turns.repeats(), 2);

    turns.resetCounts(false);
    EXPECT_EQ(turns.frames(), 0);
    EXPECT_EQ(turns.repeats(), 2) << "the repeats stay";
    turns.resetCounts(true);
    EXPECT_EQ(turns.repeats(), 0);
    turns.forget();
    EXPECT_TRUE(turns.wrote(kC).first) << "nothing kept after forget";
}

// A release takes the turn after the repeat on its way, never during it.
TEST(LinkTurnsTest, TakeWaitingTakesTheTurnOnlyOnceTheRepeatEnded) {
    LinkTurns turns;
    showA(turns);
    ASSERT_TRUE(turns.keeperTake(11.0, 0.3));
    // takeWaiting blocks while the keeper has the turn, so it needs its own thread. If that thread
    // starts late, it finds the turn free and the result is the same.
    std::thread release([&] { turns.takeWaiting(); });
    EXPECT_FALSE(turns.keeperNext());
    release.join();
    EXPECT_TRUE(turns.busy()) << "the release holds the turn";
    EXPECT_FALSE(turns.keeperTake(20.0, 0.3)) << "no repeat during the release";
    Bytes b = kB;
    EXPECT_FALSE(turns.playerTake(b).taken);
    // The turn belongs to no thread: the release thread took it and this one ends it.
    turns.end();
    EXPECT_FALSE(turns.busy());
}

TEST(ExchangeTurnsTest, OneUserPerInterfaceAndOthersAreFree) {
    ExchangeTurns turns;
    auto a = turns.tryTake(std::string("/dev/hidraw3"));
    ASSERT_TRUE(a);
    EXPECT_TRUE(turns.taken("/dev/hidraw3"));
    EXPECT_FALSE(turns.tryTake(std::string("/dev/hidraw3"))) << "a second user of the same interface";
    {
        // The inner block ends the life of b, and its destructor gives the turn back.
        auto b = turns.tryTake(std::string("/dev/hidraw4"));
        EXPECT_TRUE(b) << "another interface is free";
    }
    EXPECT_FALSE(turns.taken("/dev/hidraw4")) << "given back as it went";

    ExchangeTurns::Turn moved = std::move(a);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(turns.taken("/dev/hidraw3")) << "moving keeps the turn";
    moved.giveBack();
    EXPECT_FALSE(turns.taken("/dev/hidraw3"));
    auto again = turns.tryTake(std::string("/dev/hidraw3"));
    EXPECT_TRUE(again);
    // The new turn is taken before the assignment drops the old one, which works because the keys
    // differ.
    again = turns.tryTake(std::string("/dev/hidraw5"));
    EXPECT_FALSE(turns.taken("/dev/hidraw3")) << "replaced: the old turn went back";
    EXPECT_TRUE(turns.taken("/dev/hidraw5"));
}

// Both devices carry registry id 42, so the first result shows that a path wins over the id, and
// the second that the id is used, behind a '#', when there is no path.
TEST(ExchangeTurnsTest, AnInterfaceIsItsPathElseItsRegistryId) {
    platform::HidDeviceInfo withPath;
    withPath.path = "sim:7";
    withPath.registryId = 42;
    platform::HidDeviceInfo noPath;
    noPath.registryId = 42;
    const auto a = std::make_shared<const platform::HidDevice>(withPath, std::weak_ptr<platform::HidService>{});
    const auto b = std::make_shared<const platform::HidDevice>(noPath, std::weak_ptr<platform::HidService>{});
    EXPECT_EQ(ExchangeTurns::keyOf(a), "sim:7");
    EXPECT_EQ(ExchangeTurns::keyOf(b), "#42");
    EXPECT_EQ(ExchangeTurns::keyOf(nullptr), "");
}

}  // namespace
}  // namespace ovik
