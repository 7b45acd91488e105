/*
 * Feeds a KeyListener made-up presses and releases with explicit times in seconds, then reads the
 * result back as copies, as a running press count and as a checksum. No real clock value or key
 * event enters, so the expected numbers are exact. In each listener test the board is declared
 * before the listener built on it, so it is destroyed after it.
 */
#include "boards/key_listener.h"

#include <gtest/gtest.h>

#include <cmath>

#include "boards/board.h"

namespace ovik {
namespace {

std::shared_ptr<Board> listenerBoard() {
    return std::make_shared<Board>(
        "listenkb", "listenkb", KeySlots{}, 1, 2, -1, "lights.listenkb.",
        [] { return std::make_shared<SoakLink>(); }, [] { return true; });
}

TEST(KeyListener, PressesGetHuesInTurnAndTwelveMakeACircle) {
    auto board = listenerBoard();
    KeyListener keys(*board);
    // Thirteen presses are one more than the circle holds, which shows the wrap. They span 1.2
    // seconds, well inside the four seconds a record lives, so none has aged out when the copy is
    // taken.
    for (int i = 0; i < 13; ++i) {
        keys.record(i, 0, 0, 100 + i * 0.1);
        keys.lift(i, 100 + i * 0.1 + 0.05);
    }
    const Presses presses = keys.snapshot().first;
    ASSERT_EQ(presses.size(), 13u);
    // The first press gets 1/12, not 0. The twelfth would be 12/12 and wraps to 0, and the
    // thirteenth starts again at 1/12.
    for (int i = 0; i < 11; ++i) EXPECT_DOUBLE_EQ(presses[i].hue, (i + 1) / 12.0);
    EXPECT_DOUBLE_EQ(presses[11].hue, 0.0);
    EXPECT_DOUBLE_EQ(presses[12].hue, 1 / 12.0);
    EXPECT_EQ(keys.pressSeq(), 13);
}

TEST(KeyListener, CopiesFollowInjectedPressesAndReleasesPerCaller) {
    auto board = listenerBoard();
    KeyListener keys(*board);
    Presses a, b;
    HeldSlots heldA, heldB;
    uint64_t seenA = 0, seenB = 0;
    // A caller that starts with a count of 0 gets a copy even before the first press; that call
    // brings its count up to date, so the next one reports no change.
    EXPECT_TRUE(keys.snapshotIfChanged(a, heldA, seenA));
    EXPECT_FALSE(keys.snapshotIfChanged(a, heldA, seenA));

    keys.record(5, 10, 20, 100);
    ASSERT_TRUE(keys.snapshotIfChanged(a, heldA, seenA));
    EXPECT_EQ(std::make_pair(a, heldA), keys.snapshot());
    // Each caller keeps its own count: the second one still gets its copy.
    ASSERT_TRUE(keys.snapshotIfChanged(b, heldB, seenB));
    EXPECT_EQ(b, a);
    EXPECT_FALSE(keys.snapshotIfChanged(a, heldA, seenA));

    keys.lift(5, 100.5);
    ASSERT_TRUE(keys.snapshotIfChanged(a, heldA, seenA));
    EXPECT_TRUE(heldA.empty());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].up, 100.5);
    keys.record(6, 0, 0, 101);
    ASSERT_TRUE(keys.snapshotIfChanged(a, heldA, seenA));
    EXPECT_EQ(std::make_pair(a, heldA), keys.snapshot());
    // The other caller catches up on both changes in one copy.
    ASSERT_TRUE(keys.snapshotIfChanged(b, heldB, seenB));
    EXPECT_EQ(std::make_pair(b, heldB), keys.snapshot());
}

TEST(KeyListener, AKeyAlreadyHeldMakesNoSecondPress) {
    auto board = listenerBoard();
    KeyListener keys(*board);
    keys.record(5, 10, 20, 100);
    keys.record(5, 10, 20, 100.1);
    auto [presses, held] = keys.snapshot();
    EXPECT_EQ(presses.size(), 1u);
    EXPECT_EQ(held, HeldSlots{5});
    EXPECT_EQ(keys.pressSeq(), 1);
}

TEST(KeyListener, ReleaseClosesTheNewestOpenRecordOfTheSlot) {
    auto board = listenerBoard();
    KeyListener keys(*board);
    keys.record(5, 0, 0, 100);
    keys.lift(5, 100.5);
    keys.record(5, 0, 0, 101);
    keys.lift(5, 101.5);
    keys.lift(5, 102);  // nothing open: changes nothing
    const Presses presses = keys.snapshot().first;
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].up, 100.5);
    EXPECT_EQ(presses[1].up, 101.5);
    EXPECT_TRUE(keys.snapshot().second.empty());
}

TEST(KeyListener, RecordsOlderThanFourSecondsAgeOutButTheKeyStaysHeld) {
    auto board = listenerBoard();
    KeyListener keys(*board);
    keys.record(1, 0, 0, 100);
    // Five seconds after the first press its record is gone, but slot 1 was never lifted. The held
    // set is kept apart from the records, so it still lists both slots.
    keys.record(2, 0, 0, 105);
    auto [presses, held] = keys.snapshot();
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].slot, 2);
    EXPECT_EQ(held, (HeldSlots{1, 2}));
}

TEST(KeyListener, SignatureFollowsPressesAndHeldKeys) {
    Press held;
    held.slot = 3;
    held.t = 1.5;
    // The sum is 7919 for the press, 1500 for its start in milliseconds, and 31 + 393 for the held
    // slot: 9843. After the release the held part goes and the release time comes in, giving
    // 15419.
    EXPECT_EQ(KeyListener::signature({held}, {3}), 7919 + 31 + 1500 + 131 * 3);
    Press released = held;
    released.up = 2.0;
    EXPECT_EQ(KeyListener::signature({released}, {}), 7919 + 1500 + 3 * 2000);
    EXPECT_EQ(KeyListener::signature({}, {}), 0);
    // The sum wraps instead of overflowing (a trap under the sanitizers).
    Press late;
    late.t = 9.2e15;  // 9.2e18 ms: four of them pass 2^63
    // Unsigned arithmetic wraps modulo 2^64 by definition, so the expected value is built that way
    // and turned into a signed one only at the end.
    const uint64_t wrapped = 4u * 7919u + 4u * uint64_t(9'200'000'000'000'000'000u);
    EXPECT_EQ(KeyListener::signature(Presses(4, late), {}), int64_t(wrapped));
}

}  // namespace
}  // namespace ovik
