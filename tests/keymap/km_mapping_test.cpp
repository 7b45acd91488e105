#include "keymap/km_mapping.h"

#include <gtest/gtest.h>

namespace ovik {
namespace {

using KMMapping::Pair;

Pair p(int64_t src, int64_t dst) {
    return KMMapping::pair(src, dst);
}

TEST(KMTriggerTest, RememberedTriggersAreKeptAndFreshOnesGoInPoolOrder) {
    const auto r = KMTrigger::allocate({{"A", 0x04}, {"A", 0x05}}, {{"A", {{0x05, 0x6B}}}});
    EXPECT_EQ(r.assign.at("A").at(0x05), 0x6B);
    EXPECT_EQ(r.assign.at("A").at(0x04), 0x6C);
    EXPECT_TRUE(r.overflow.empty());
}

TEST(KMTriggerTest, TheEarlierNeedKeepsAContestedTrigger) {
    const auto r = KMTrigger::allocate({{"A", 0x04}, {"B", 0x04}},
                                       {{"A", {{0x04, 0x6B}}}, {"B", {{0x04, 0x6B}}}});
    EXPECT_EQ(r.assign.at("A").at(0x04), 0x6B);
    EXPECT_EQ(r.assign.at("B").at(0x04), 0x6C);
}

TEST(KMTriggerTest, AMemoryOutsideThePoolCountsForNothing) {
    const auto r = KMTrigger::allocate({{"A", 0x04}}, {{"A", {{0x04, 0x70}}}});
    EXPECT_EQ(r.assign.at("A").at(0x04), 0x6B);
}

TEST(KMTriggerTest, NineNeedsOverflowByOneAndRepeatsAreServedOnce) {
    std::vector<KMNeed> needs;
    for (int64_t u = 4; u < 13; ++u) needs.push_back({"A", u});
    needs.push_back({"A", 4});  // a repeat
    const auto r = KMTrigger::allocate(needs, {});
    const std::vector<int64_t> want{0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x68, 0x69, 0x6A};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(r.assign.at("A").at(4 + int64_t(i)), want[i]);
    ASSERT_EQ(r.overflow.size(), 1u);
    EXPECT_EQ(r.overflow[0], (KMNeed{"A", 12}));
}

TEST(KMTriggerTest, ARememberedNeedIsNeverPushedOutByANewOne) {
    // Eight new keys come first in need order; the ninth remembers F13.
    std::vector<KMNeed> needs;
    for (int64_t u = 4; u < 12; ++u) needs.push_back({"A", u});
    needs.push_back({"B", 0x39});
    const auto r = KMTrigger::allocate(needs, {{"B", {{0x39, 0x68}}}});
    EXPECT_EQ(r.assign.at("B").at(0x39), 0x68);
    ASSERT_EQ(r.overflow.size(), 1u);
    EXPECT_EQ(r.overflow[0], (KMNeed{"A", 11}));
}

TEST(KMTriggerTest, TableSortsByPoolPositionThenKey) {
    EXPECT_EQ(KMTrigger::table({{0x04, 0x68}, {0x05, 0x6B}, {0x06, 0x6B}}), "B→F16、C→F16、A→F13");
    EXPECT_EQ(KMTrigger::table({}), "");
    EXPECT_EQ(KMTrigger::table({{0x32, 0x04}, {0x39, 0x6C}}), "CapsLock→F17、键码 0x32→A");
}

TEST(KMMappingTest, OwnTriggerRecognition) {
    EXPECT_TRUE(KMMapping::isTrigger(0x70000006B));
    EXPECT_TRUE(KMMapping::isTrigger(0x7FFFF006B));  // bits 16..31 not looked at
    EXPECT_FALSE(KMMapping::isTrigger(0x80000006B));
    EXPECT_FALSE(KMMapping::isTrigger(0x700000070));
    EXPECT_TRUE(KMMapping::ovikOwnsTrigger(0x70000006B, std::nullopt));
    EXPECT_FALSE(KMMapping::ovikOwnsTrigger(0x70000006B, std::set<int64_t>{0x6C}));
    EXPECT_TRUE(KMMapping::ovikOwnsTrigger(0x70000006C, std::set<int64_t>{0x6C}));
}

TEST(KMMappingTest, OurPairWinsAndTheForeignOneComesBackLater) {
    const Pair foreign = p(0x04, 0x05);
    const Pair ours = p(0x04, 0x6B);
    const auto first = KMMapping::merge({foreign}, {ours}, {}, {}, std::nullopt);
    EXPECT_EQ(first.merged, std::vector<Pair>{ours});
    EXPECT_EQ(first.displaced, std::vector<Pair>{foreign});
    EXPECT_FALSE(first.same);
    const auto later = KMMapping::merge(first.merged, {}, {ours}, first.displaced, std::nullopt);
    EXPECT_EQ(later.merged, std::vector<Pair>{foreign});
    EXPECT_TRUE(later.displaced.empty());
}

TEST(KMMappingTest, LeftoverTriggerPairsAreOursOnlyWhenTheSetSaysSo) {
    const Pair left = p(0x39, 0x6B);
    EXPECT_TRUE(KMMapping::merge({left}, {}, {}, {}, std::nullopt).merged.empty());
    EXPECT_EQ(KMMapping::merge({left}, {}, {}, {}, std::set<int64_t>{0x6C}).merged,
              std::vector<Pair>{left});
}

TEST(KMMappingTest, ForeignPairsStayAheadAndSameIgnoresOrder) {
    const Pair a = p(0x04, 0x05);
    const Pair b = p(0x06, 0x07);
    const Pair mine = p(0x08, 0x09);
    const auto r = KMMapping::merge({mine, a, b}, {mine}, {mine}, {}, std::nullopt);
    EXPECT_EQ(r.merged, (std::vector<Pair>{a, b, mine}));
    EXPECT_TRUE(r.same);
    // A newer foreign pair for a key wins over the remembered displaced one.
    const auto n = KMMapping::merge({p(0x04, 0x0A)}, {}, {}, {a}, std::nullopt);
    EXPECT_EQ(n.merged, std::vector<Pair>{p(0x04, 0x0A)});
}

TEST(KMMappingTest, VerifyFindsMissingPairsAndTriggersOnTheWrongKey) {
    const Pair ours = p(0x39, 0x6C);
    EXPECT_TRUE(KMMapping::verify({ours}, {ours}, {{0x6C, 0x39}}, std::nullopt).ok());
    const auto other = KMMapping::verify({ours}, {}, {{0x6C, 0x3A}}, std::nullopt);
    EXPECT_EQ(other.wrong, std::vector<Pair>{ours});
    const auto none = KMMapping::verify({ours}, {}, {}, std::nullopt);
    EXPECT_EQ(none.wrong, std::vector<Pair>{ours});
    // An empty set of our triggers makes every such pair pass.
    EXPECT_TRUE(KMMapping::verify({ours}, {}, {}, std::set<int64_t>{}).wrong.empty());
    const auto missing = KMMapping::verify({}, {p(0x04, 0x05)}, {}, std::nullopt);
    EXPECT_EQ(missing.missing, std::vector<Pair>{p(0x04, 0x05)});
}

TEST(KMMappingTest, PairFormsAndStoredLists) {
    EXPECT_EQ(p(0x39, 0x29).display(), "CapsLock→Esc");
    EXPECT_EQ(Pair({1, 2}).signature(), "1:2");
    EXPECT_LT(Pair({1, 9}), Pair({2, 0}));
    EXPECT_LT(Pair({1, 1}), Pair({1, 2}));
    EXPECT_EQ(KMMapping::pairs({{1, 2}, {3}, {4, 5, 6}, {7, 8}}),
              (std::vector<Pair>{{1, 2}, {7, 8}}));
    EXPECT_EQ(KMMapping::stored({{1, 2}}), (std::vector<std::vector<int64_t>>{{1, 2}}));
}

TEST(KMDeviceTest, KeyAndEquality) {
    const KMDevice a{0x3837, 0x2020, 42, "K99"};
    EXPECT_EQ(a.vp(), "3837:2020");
    EXPECT_EQ(a.key(), "3837:2020@42");
    EXPECT_EQ(a, (KMDevice{0x3837, 0x2020, 42, "other name"}));
    EXPECT_NE(a, (KMDevice{0x3837, 0x2020, 7, "K99"}));
    EXPECT_EQ((KMDevice{0xab, 0xc, 0, ""}).vp(), "00AB:000C");
}

}  // namespace
}  // namespace ovik
