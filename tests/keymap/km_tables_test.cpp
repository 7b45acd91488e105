/*
 * Checks the key, modifier and media tables through their public lookups, with expected values
 * written out by hand. Rows are tested for order and for mapping from usage to code and back, then
 * the lookups for what they give when no row exists: an empty optional, a made-up name or the id
 * itself. The tests share no fixture and only read the tables, so they can run in any order.
 */
#include "keymap/km_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace ovik {
namespace {

TEST(KMKeysTable, HasAscendingUniqueUsagesAndSkipsTheKeysWithoutRow) {
    const auto& t = KMKeys::table();
    ASSERT_EQ(t.size(), 114u);
    // Strictly less, so this one pass proves both the order and that no usage occurs twice.
    for (size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1].usage, t[i].usage) << i;
    std::set<int64_t> usages;
    for (const auto& k : t) usages.insert(k.usage);
    for (int64_t missing : {0x32, 0x66, 0x70, 0xA0, 0xDF}) EXPECT_EQ(usages.count(missing), 0u);
}

TEST(KMKeysTable, RepeatedCodesMapBackToTheEarlierRow) {
    // PrtSc, ScrLk and Pause share F13..F15's codes and keep them.
    EXPECT_EQ(KMKeys::usage(0x69), 0x46);
    EXPECT_EQ(KMKeys::usage(0x6B), 0x47);
    EXPECT_EQ(KMKeys::usage(0x71), 0x48);
    // The way back differs here: usage 0x68 gives code 0x69, but code 0x69 gives usage 0x46, the
    // earlier row.
    EXPECT_EQ(KMKeys::vk(0x68), 0x69);
    EXPECT_EQ(KMKeys::usage(0x72), 0x49);
    EXPECT_EQ(KMKeys::usage(0x7F), std::nullopt);
    EXPECT_EQ(KMKeys::vk(0x32), std::nullopt);
    EXPECT_EQ(KMKeys::vk(0x66), std::nullopt);
    // Every other code goes there and back.
    for (const auto& k : KMKeys::table()) {
        // These three rows share their codes with earlier rows, so the reverse lookup can't return
        // them.
        if (k.usage >= 0x68 && k.usage <= 0x6A) continue;
        EXPECT_EQ(KMKeys::usage(k.vk), k.usage) << k.name;
        EXPECT_EQ(KMKeys::vk(k.usage), k.vk) << k.name;
    }
}

TEST(KMKeysTable, NamesOfKeysAndOfUsagesWithoutRow) {
    // A name always comes back, with the usage in hex padded to two digits, while symbolOf() below
    // gives nullopt for a key that is no modifier.
    EXPECT_EQ(KMKeys::name(0x32), "键码 0x32");
    EXPECT_EQ(KMKeys::name(0), "键码 0x00");
    EXPECT_EQ(KMKeys::name(0xE6), "右 Alt");
    EXPECT_EQ(KMMods::symbolOf(0xE6), "右 Alt");
    EXPECT_EQ(KMMods::symbolOf(0x04), std::nullopt);
    EXPECT_EQ(KMKeys::name(0x64), "§");
}

TEST(KMKeysTable, LayerKeyRules) {
    struct Case {
        int64_t usage;
        bool modifier;
        bool allowed;
    };
    // Being a modifier doesn't decide it alone: 0xE0 and 0xE5 are refused, 0xE4 and 0xE7 allowed.
    for (const Case c : {Case{0xDF, false, true}, Case{0xE8, false, true}, Case{0xE5, true, false},
                         Case{0xE0, true, false}, Case{0xE4, true, true}, Case{0x39, false, true},
                         Case{0x200, false, true}, Case{0xE7, true, true}}) {
        EXPECT_EQ(KMKeys::isModifier(c.usage), c.modifier) << c.usage;
        EXPECT_EQ(KMKeys::layerKeyAllowed(c.usage), c.allowed) << c.usage;
    }
}

TEST(KMModsTable, FlagsAndSymbolsIgnoreUnknownNamesAndListOrder) {
    EXPECT_EQ(KMMods::flags({"cmd", "Cmd", "shift"}), 0x100000u | 0x20000u);
    EXPECT_EQ(KMMods::flags({}), 0u);
    // The repeated cmd is written once, and the order is fixed: Ctrl, Alt, Shift, Win.
    EXPECT_EQ(KMMods::symbol({"cmd", "ctrl", "cmd"}), "Ctrl+Win+");
    EXPECT_EQ(KMMods::symbol({"fn"}), "");
    EXPECT_EQ(KMMods::symbol({"cmd", "shift", "alt", "ctrl"}), "Ctrl+Alt+Shift+Win+");
}

TEST(KMMediaTable, TitlesFallBackToTheId) {
    EXPECT_EQ(KMMedia::title("mute"), "静音");
    EXPECT_EQ(KMMedia::title("eject"), "eject");
    ASSERT_EQ(KMMedia::list().size(), 8u);
    EXPECT_EQ(KMMedia::list()[0].id, "playPause");
    EXPECT_EQ(KMMedia::list()[0].nxKeyType, 16u);
}

TEST(KMModKeysTable, DeviceBitsTellLeftFromRight) {
    EXPECT_EQ(KMModKeys::isDown(0xE4, 0x40000 | 0x1), false);
    EXPECT_EQ(KMModKeys::isDown(0xE0, 0x40000 | 0x1), true);
    // With no device bit set the side is unknown, so both sides count as down.
    EXPECT_EQ(KMModKeys::isDown(0xE4, 0x40000), true);
    EXPECT_EQ(KMModKeys::isDown(0xE0, 0x40000), true);
    EXPECT_EQ(KMModKeys::isDown(0xE1, 0), false);
    EXPECT_EQ(KMModKeys::isDown(0x04, 0xFFFFFFFF), std::nullopt);
    uint64_t all = 0;
    for (const auto& [u, i] : KMModKeys::info()) all |= i.deviceBit;
    // A device bit added to info() must be added to deviceMask too.
    EXPECT_EQ(all, KMModKeys::deviceMask);
}

TEST(KMKeysTable, FirstUseFromManyThreadsBuildsOneTable) {
    std::vector<const void*> seen(8, nullptr);
    std::vector<std::thread> ts;
    // Each thread writes only its own element of a vector already at full size, so no lock is
    // needed; the joins come before the reads.
    for (size_t i = 0; i < seen.size(); ++i) {
        ts.emplace_back([&seen, i] { seen[i] = &KMKeys::table(); });
    }
    for (auto& t : ts) t.join();
    for (const void* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace ovik
