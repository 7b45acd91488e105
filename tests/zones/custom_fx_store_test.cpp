// The custom effect store: names, installs, renames, its file (atomic, kept
// aside when damaged), the published effects and a zoned effect played by a
// LightPlayer on a simulated K99.
#include "zones/custom_fx_store.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "boards/key_activity.h"
#include "boards/key_map.h"
#include "boards/render_board.h"
#include "drivers/k99/k99_catalog.h"
#include "drivers/k99/sim/sim_k99.h"
#include "light_show/light_show_store.h"
#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/data_dir.h"
#include "platform/hid/sim_hid.h"
#include "platform/files/settings.h"
#include "player/light_player.h"
#include "support/log_capture.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
using K = CustomDef::KeyId;

// Gives a test its own folder, named after the test, and an empty light show store. Settings and
// the show store are process-wide, so both are cleared before and after; otherwise a show left by
// one test would turn up in the next.
class CustomFxStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        dir = platform::dataDir() /
              ("cfx-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        platform::settings().remove(LightShowStore::key());
        LightShowStore::resetForTesting();
    }
    void TearDown() override {
        fs::remove_all(dir);
        // The render board is global too: ShowZonesKeepTheirOwnRuns sets "tb", which would
        // otherwise stay set for later tests.
        RenderContext::setBoard(std::nullopt);
        platform::settings().remove(LightShowStore::key());
        LightShowStore::resetForTesting();
    }
    // Equal arguments give equal definitions, so a test can compare a whole list entry with
    // def("甲") instead of checking it field by field.
    static CustomDef def(const std::string& name, const std::string& effect = "纯色") {
        CustomDef d;
        d.name = name;
        d.zones.push_back({"z", {K::hid(4)}, effect, 1, std::string("#FF0000")});
        return d;
    }
    static std::string read(const fs::path& p) {
        // Binary mode, because the damaged-file tests compare the copy with the original byte for
        // byte.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
    testing_support::LogCapture log;
};

TEST_F(CustomFxStoreTest, NamesOnPut) {
    CustomFxStore s(dir / "customfx.json");
    std::vector<std::string> told;
    s.onReplaced = [&](const std::string& old, const CustomDef& d) {
        told.push_back(old + ">" + d.name);
    };
    // An empty name and a name of spaces get different defaults. The second empty one clashes with
    // the first and takes the " (2)" suffix.
    EXPECT_EQ(s.put(def(""), std::nullopt), "我的分区灯效");
    EXPECT_EQ(s.put(def(""), std::nullopt), "我的分区灯效 (2)");
    EXPECT_EQ(s.put(def("   "), std::nullopt), "未命名组合");
    // Replacing a definition under its own name is no clash with itself, so no suffix is added.
    // The next call renames it onto a name another definition holds, and that does get one.
    EXPECT_EQ(s.put(def("我的分区灯效"), std::string("我的分区灯效")), "我的分区灯效");
    EXPECT_EQ(s.put(def("未命名组合"), std::string("我的分区灯效")), "未命名组合 (2)");
    // Replacing a name the store does not hold still stores the definition, at the front of the
    // list, and still reports the old name to onReplaced.
    EXPECT_EQ(s.put(def("X"), std::string("不存在")), "X");
    EXPECT_EQ(s.defs().front().name, "X");
    // The three puts without an old name report nothing. put() has reported by this point without
    // a flush or a main queue drain, whereas store() in the next test holds its report back until
    // the write is done.
    EXPECT_EQ(told, (std::vector<std::string>{"我的分区灯效>我的分区灯效",
                                              "我的分区灯效>未命名组合 (2)", "不存在>X"}));
    // The suffix " (2)" is four characters long, so a 40-character name is cut to 36 before it is
    // added: 36 + 4 = 40.
    const std::string forty(40, 'n');
    s.put(def(forty), std::nullopt);
    // The number stays within the 40 characters a name keeps.
    EXPECT_EQ(s.duplicate(forty), std::string(36, 'n') + " (2)");
    EXPECT_EQ(s.duplicate("无"), std::nullopt);
}

// The editor's save into a store whose file cannot be written: the store
// takes the save at once, and once its write failed it keeps the list it had,
// publishes nothing new and tells the presets of no rename; once the file can
// be written the same save goes through.
TEST_F(CustomFxStoreTest, ASaveThatCannotBeWrittenLeavesTheListAsItWas) {
    const fs::path folder = dir / "folder";
    // With a plain file at the folder's path, nothing below that path can be opened or created, so
    // the write fails without any change to permissions.
    auto block = [&] {
        fs::remove_all(folder);
        std::ofstream(folder) << "a file where the folder should be";
    };
    auto unblock = [&] {
        fs::remove_all(folder);
        fs::create_directories(folder);
    };
    block();
    CustomFxStore s(folder / "customfx.json");
    std::vector<std::string> told;
    s.onReplaced = [&](const std::string& old, const CustomDef& d) {
        told.push_back(old + ">" + d.name);
    };
    std::vector<StoreFile::WriteResult> outcomes;
    const auto tell = [&](const StoreFile::WriteResult& r) { outcomes.push_back(r); };
    // Finishes the pending write, then runs what was posted to the main queue. Read outcomes,
    // defs() and told for a finished write only after calling this.
    const auto written = [&] {
        (void)s.flush();
        platform::drainMainQueue();
    };
    const auto taken = s.store(def("甲"), std::nullopt, tell);
    EXPECT_TRUE(taken.ok()) << "taken at once; the file follows";
    written();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].outcome, StoreFile::WriteOutcome::failed);
    EXPECT_FALSE(outcomes[0].error.empty());
    // The failed save is taken out of the list again, and the reason stays readable through
    // writeProblem() after the callback has run.
    EXPECT_TRUE(s.defs().empty());
    EXPECT_TRUE(s.effects().empty());
    EXPECT_EQ(s.writeProblem(), outcomes[0].error);

    unblock();
    const auto first = s.store(def("甲"), std::nullopt, tell);
    ASSERT_TRUE(first.ok());
    // The plain name shows that the failed attempt left nothing behind: a leftover 甲 would have
    // made this one "甲 (2)".
    EXPECT_EQ(first.name, "甲");
    written();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[1].ok());
    ASSERT_EQ(s.effects().size(), 1u);

    block();
    const auto renamed = s.store(def("乙", "极光"), std::string("甲"), tell);
    EXPECT_TRUE(renamed.ok());
    EXPECT_TRUE(told.empty()) << "nobody follows a rename before it is in the file";
    written();
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_FALSE(outcomes[2].ok());
    ASSERT_EQ(s.defs().size(), 1u);
    // The rename changed both the name and the effect, so comparing the whole definition shows
    // that both were put back.
    EXPECT_EQ(s.defs()[0], def("甲"));
    EXPECT_EQ(s.effects()[0].name, "我的:甲");
    EXPECT_TRUE(told.empty());

    unblock();
    // The old name 甲 is valid here because the failed rename gave it back.
    const auto again = s.store(def("乙", "极光"), std::string("甲"), tell);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.name, "乙");
    written();
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_TRUE(outcomes[3].ok());
    // One entry for two attempts: the rename that failed was never reported, not even late.
    EXPECT_EQ(told, std::vector<std::string>{"甲>乙"});
    EXPECT_FALSE(s.def("甲"));
    // A second store on the same path checks what is on disk rather than what the first store
    // holds in memory.
    CustomFxStore back(folder / "customfx.json");
    back.load();
    ASSERT_EQ(back.defs().size(), 1u);
    EXPECT_EQ(back.defs()[0].zones[0].effect, "极光");
}

TEST_F(CustomFxStoreTest, InstallAndRenameWriteOnlyWhenSomethingChanged) {
    CustomFxStore s(dir / "customfx.json");
    s.put(def("A", "灯光秀:夜"), std::nullopt);
    (void)s.flush();
    // Taken after a flush, so the put above is already counted and a later difference comes from
    // the calls under test.
    const int w = s.writes();
    // Installing a definition equal to a stored one returns the existing name and causes no write.
    EXPECT_EQ(s.install(def("A", "灯光秀:夜")), "A");
    (void)s.flush();
    EXPECT_EQ(s.writes(), w);
    // Same name but another effect: both are kept. The newcomer takes the suffix and goes to the
    // front, while the stored A keeps its effect.
    EXPECT_EQ(s.install(def("A", "极光")), "A (2)");
    EXPECT_EQ(s.defs().front().name, "A (2)");
    EXPECT_EQ(s.def("A")->zones[0].effect, "灯光秀:夜");
    (void)s.flush();
    const int w2 = s.writes();
    // Two renames that change nothing: one to the same name, one of a show that no zone plays.
    // Neither may cost a write.
    s.renameZoneEffect("灯光秀:夜", "灯光秀:夜");
    s.renameZoneEffect("灯光秀:无人用", "灯光秀:x");
    (void)s.flush();
    EXPECT_EQ(s.writes(), w2);
    s.renameZoneEffect("灯光秀:夜", "灯光秀:晨");
    (void)s.flush();
    EXPECT_EQ(s.writes(), w2 + 1);
    EXPECT_EQ(s.def("A")->zones[0].effect, "灯光秀:晨");
}

TEST_F(CustomFxStoreTest, FileRoundTripAndDamagedFilesKeptAside) {
    {
        // The inner scope ends the store before its file is read. There is no flush() here, so the
        // file must be complete once the store is gone.
        CustomFxStore s(dir / "customfx.json");
        s.put(def("甲"), std::nullopt);
        s.put(def("乙"), std::nullopt);
    }
    const std::string text = read(dir / "customfx.json");
    EXPECT_NE(text.find("\"customOnly\": true"), std::string::npos);
    CustomFxStore back(dir / "customfx.json");
    back.load();
    ASSERT_EQ(back.defs().size(), 2u);
    // The list is newest first, and the file keeps that order: 乙 was put last and is read back
    // first.
    EXPECT_EQ(back.defs()[0], def("乙"));

    // Three kinds of damage: text that is not JSON, a root that is not an object, and "presets"
    // that is not a list.
    for (const std::string bad : {"{oops", "[]", "{\"presets\": 3}"}) {
        // Empties the folder so that a copy set aside in the previous round does not count towards
        // kept.
        for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // load() reads it.
        std::ofstream(dir / "customfx.json") << bad;
        CustomFxStore s(dir / "customfx.json");
        s.load();
        EXPECT_TRUE(s.defs().empty());
        // This put writes a new customfx.json, and the damaged bytes must still be found in
        // exactly one file beside it.
        s.put(def("新"), std::nullopt);
        int kept = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().filename().string().starts_with("customfx.json.damaged-")) {
                ++kept;
                EXPECT_EQ(read(e.path()), bad);
            }
        }
        EXPECT_EQ(kept, 1) << bad;
    }
    // A file from another version with extra keys and no "customOnly" loads.
    std::ofstream(dir / "customfx.json") << R"({"format": "x", "extra": 1, "presets": [
        {"name": "n", "base": {"kind": "custom", "effect": "丙"}, "custom": {"zones": []}},
        {"name": "m", "base": {"kind": "reactive", "effect": "极光"}}]})";
    CustomFxStore other(dir / "customfx.json");
    other.load();
    // The "reactive" entry is left out. The one that loads is named after its base effect 丙, not
    // its "name" field, and an empty zone list is accepted.
    ASSERT_EQ(other.defs().size(), 1u);
    EXPECT_EQ(other.defs()[0].name, "丙");
}

// An entry that cannot be read is skipped and named, not the file: the rest
// loads, presets of another kind are no damage, the file is copied aside as
// it was before the first write replaces it, and a restart reads back what
// was written.
TEST_F(CustomFxStoreTest, AnUnreadableEntryIsSkippedAndNamedAndTheFileCopiedBeforeTheFirstWrite) {
    const std::string original = R"({"presets": [
        {"name": "n", "base": {"kind": "custom", "effect": "丙"}, "custom": {"zones": []}},
        {"name": "m", "base": {"kind": "reactive", "effect": "极光"}},
        7]})";
    std::ofstream(dir / "customfx.json") << original;
    const auto asides = [this] {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            // The trailing dot in the prefix leaves out customfx.json itself and matches whatever
            // suffix a copy carries.
            if (e.path().filename().string().starts_with("customfx.json.")) out.push_back(e.path());
        }
        return out;
    };
    CustomFxStore s(dir / "customfx.json");
    s.load();
    ASSERT_EQ(s.defs().size(), 1u);
    EXPECT_EQ(s.defs()[0].name, "丙");
    ASSERT_TRUE(s.damage());
    EXPECT_TRUE(s.damage()->partial);
    // The position counts from 1 over the whole list: the bare 7 is at index 2 and is reported as
    // the third. The reactive entry takes up a position but is not counted as unreadable.
    EXPECT_EQ(s.damage()->why, "1 个分区灯效读不出来（第 3 个），已跳过，其余的照常");
    EXPECT_TRUE(asides().empty()) << "nothing moves before a write";
    // Loading again must start the damage report afresh; a count that added up would now say 2.
    s.load();
    EXPECT_EQ(s.damage()->why, "1 个分区灯效读不出来（第 3 个），已跳过，其余的照常");

    ASSERT_TRUE(s.store(def("新"), std::nullopt).ok());
    (void)s.flush();
    const auto copies = asides();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read(copies.front()), original);

    CustomFxStore restarted(dir / "customfx.json");
    restarted.load();
    // The file now holds 丙 and 新. The unreadable entry was not written back, so the restart has no
    // damage to report.
    ASSERT_EQ(restarted.defs().size(), 2u);
    EXPECT_EQ(restarted.damage(), std::nullopt);
}

TEST_F(CustomFxStoreTest, PublishedEffectsAndCaches) {
    CustomFxStore s(dir / "customfx.json");
    s.put(def("甲"), std::nullopt);
    const auto fx = s.effects();
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0].name, "我的:甲");
    EXPECT_FALSE(fx[0].music);
    EXPECT_EQ(CustomFxStore::displayName("我的:甲"), "甲");
    // Without the 我的: prefix a name is not a published zoned effect, so there is no display name
    // to give.
    EXPECT_EQ(CustomFxStore::displayName("甲"), std::nullopt);

    // Two lists of equal length and different content, so a cache that went by length alone would
    // answer one with the other's result.
    std::vector<ReactiveEffect> a(3), b(3);
    b[0].name = "other";
    const auto m = s.merged(a);
    // Three given effects plus one stored definition. After 乙 is put the answer must grow to 3 + 2
    // = 5, so a change to the store has to drop the cached list.
    EXPECT_EQ(m.size(), 4u);
    // Another list of the same length is not the cached one.
    EXPECT_EQ(s.merged(b)[0].name, "other");
    EXPECT_EQ(s.merged(a)[0].name, "");
    s.put(def("乙"), std::nullopt);
    EXPECT_EQ(s.merged(b).size(), 5u);

    // A zone running a music look or a music show makes the effect a music effect.
    std::string musicLook;
    // Takes the first music look on offer instead of a fixed name. The assertion below stops the
    // test if there is none, since an empty effect name would prove nothing.
    for (const auto& e : CustomFxStore::zoneEffects()) {
        if (e.music) {
            musicLook = e.name;
            break;
        }
    }
    ASSERT_FALSE(musicLook.empty());
    EXPECT_TRUE(CustomFxStore::makeEffect(def("m", musicLook)).music);
    EXPECT_TRUE(CustomFxStore::makeEffect(def("m", "音乐灯光秀:律动派对")).music);
    EXPECT_FALSE(CustomFxStore::makeEffect(def("m", "灯光秀:星河漫游")).music);
    EXPECT_TRUE(CustomFxStore::zoneKnown("灯光秀:星河漫游"));
    // The 灯光秀: prefix is not enough; the show behind it has to exist.
    EXPECT_FALSE(CustomFxStore::zoneKnown("灯光秀:没有"));
    EXPECT_FALSE(CustomFxStore::zoneKnown("我的:甲"));
}

TEST_F(CustomFxStoreTest, ShowZonesKeepTheirOwnRuns) {
    CustomDef d;
    d.name = "分区";
    // Both zones play the same show, so a run kept per show would be shared between them. The keys
    // expected below differ by the zone's index after the #, following the board and the effect's
    // name.
    d.zones = {{"左", {K::hid(4)}, "灯光秀:星河漫游", 1, std::nullopt},
               {"右", {K::hid(5)}, "灯光秀:星河漫游", 2, std::nullopt}};
    const auto fx = CustomFxStore::makeEffect(d);
    KeySlots keys{{0, "A", 4, {0, 0, 40, 40}}, {1, "B", 5, {50, 0, 40, 40}}};
    RenderContext::setBoard("tb");
    (void)fx.renderT(1.7e9, 1, keys, {});
    EXPECT_EQ(LightShowStore::runKeys(),
              (std::vector<std::string>{"lights.tb|分区#0", "lights.tb|分区#1"}));
    EXPECT_FALSE(LightShowStore::zoneRun());  // cleared after the zone
}

TEST_F(CustomFxStoreTest, ZonedEffectPlaysOnASimulatedK99) {
    platform::FakeClock clock;
    KeyActivity activity{clock};
    auto hid = platform::SimHid::create(clock);
    // Puts the simulated HID service in place before the player is made. Being declared earlier,
    // the service, clock and activity also outlive the player.
    platform::ScopedHidService scoped{hid};
    sim::SimK99 rx(*hid, sim::SimK99::receiverProfile());
    const auto& board = catalog::k99();
    // W A S D in red, the rest of the board in the rest colour.
    CustomDef d;
    d.name = "红";
    d.rest = "color";
    d.restColor = "#0000FF";
    d.zones.push_back({"wasd",
                       {K::hid(0x1A), K::hid(0x04), K::hid(0x16), K::hid(0x07)},
                       "纯色",
                       1,
                       std::string("#FF0000")});
    auto player = LightPlayer::make(board, LightPlayer::Env{&clock, &activity, false});
    player->play(CustomFxStore::makeEffect(d));
    player->step();
    const Frame sent = player->state().lastSent();
    // Three bytes per slot, in red, green, blue order: slot 10 is at bytes 30 to 32.
    ASSERT_EQ(sent.size(), size_t(KeyMap::slotCount) * 3);
    int red = 0, blue = 0;
    for (const auto& k : board->keys) {
        // Keys whose slot lies outside the frame are skipped, because indexing with them would
        // read past its end.
        if (k.slot < 0 || k.slot >= KeyMap::slotCount) continue;
        const size_t p = size_t(k.slot) * 3;
        const bool wasd = k.code == 0x1A || k.code == 0x04 || k.code == 0x16 || k.code == 0x07;
        if (wasd) {
            // Checks that red is lit and blue is off, not the exact level.
            EXPECT_GT(sent[p], 0) << k.name;
            EXPECT_EQ(sent[p + 2], 0) << k.name;
            ++red;
        } else if (sent[p + 2] > 0 && sent[p] == 0) {
            ++blue;
        }
    }
    // Shows that none of the four keys was lost to the slot check above, which would have skipped
    // its expectations without failing.
    EXPECT_EQ(red, 4);
    EXPECT_GT(blue, 50);
    // Looks at the receiving end as well: lastSent() is the player's own record, while these
    // counts come from the simulated device.
    EXPECT_GT(rx.reportsWith(0xDD), 0);
    EXPECT_EQ(rx.badReports(), 0);
    player->stop();
}

}  // namespace
}  // namespace ovik

namespace ovik {
namespace {

// A plain TEST without the fixture, so it clears the show settings itself at both ends.
TEST(CustomFxFollowsShows, ARenamedShowIsFollowedByTheZonesThatPlayIt) {
    platform::settings().remove(LightShowStore::key());
    LightShowStore::resetForTesting();
    ShowDef a;
    a.name = "旧秀";
    a.segs = {{"极光", 5}};
    LightShowStore::put(a, std::nullopt);
    CustomDef d;
    d.name = "跟随";
    d.zones.push_back({"z", {CustomDef::KeyId::hid(4)}, "灯光秀:旧秀", 1, std::nullopt});
    // The show store's rename has to reach this process-wide store. It outlives the test, which is
    // why the definition is removed again at the end.
    CustomFxStore& s = CustomFxStore::shared();
    s.put(d, std::nullopt);
    ShowDef b = a;
    b.name = "新秀";
    EXPECT_EQ(LightShowStore::put(b, std::string("旧秀")), "新秀");
    EXPECT_EQ(s.def("跟随")->zones[0].effect, "灯光秀:新秀");

    // The board's lists: its own effects, the zoned effects, then the shows.
    const auto list = withStoredEffects({ReactiveEffect{}});
    // One effect passed in, one zoned effect and at least ten shows.
    ASSERT_GE(list.size(), 1u + 1u + 10u);
    EXPECT_EQ(list[1].name, "我的:跟随");
    EXPECT_EQ(list.back().name, "灯光秀:新秀");
    EXPECT_EQ(storedEffect("我的:跟随")->name, "我的:跟随");
    EXPECT_EQ(storedEffect("灯光秀:新秀")->name, "灯光秀:新秀");
    EXPECT_FALSE(storedEffect("灯光秀:旧秀"));
    // 极光 is an effect a zone can play, but it is neither a stored zoned effect nor a show, so the
    // lookup finds nothing.
    EXPECT_FALSE(storedEffect("极光"));

    s.remove("跟随");
    platform::settings().remove(LightShowStore::key());
    LightShowStore::resetForTesting();
}

}  // namespace
}  // namespace ovik

namespace ovik {
namespace {

using K = CustomDef::KeyId;

// One published effect on two boards whose layouts agree on the number of
// keys, the first and the last slot and the first key's usage, but put two
// keys in between on each other's LEDs: on each board every key shows its
// own zone.
TEST(CustomFxPlans, BoardsThatDifferOnlyInTheMiddleKeepTheirOwnPlans) {
    CustomDef d;
    d.name = "两块";
    d.zones = {{"红", {K::hid(5)}, "纯色", 1, std::string("#FF0000")},
               {"绿", {K::hid(6)}, "纯色", 1, std::string("#00FF00")}};
    d.rest = "color";
    d.restColor = "#0000FF";
    const auto fx = CustomFxStore::makeEffect(d);
    const KeySlots one{{0, "A", 4, {0, 0, 40, 40}},
                       {1, "B", 5, {50, 0, 40, 40}},
                       {2, "C", 6, {100, 0, 40, 40}},
                       {3, "F", 9, {150, 0, 40, 40}}};
    // B and C trade slots 1 and 2, while the key count, the end slots and the first usage match
    // the other board. A plan looked up by those alone would light B's red on C's key.
    const KeySlots two{{0, "A", 4, {0, 0, 40, 40}},
                       {2, "B", 5, {50, 0, 40, 40}},
                       {1, "C", 6, {100, 0, 40, 40}},
                       {3, "F", 9, {150, 0, 40, 40}}};
    // Reads one slot's colour: slot 2 is at bytes 6, 7 and 8.
    auto at = [](const Frame& f, int slot) {
        return std::array<int, 3>{f[size_t(slot) * 3], f[size_t(slot) * 3 + 1],
                                  f[size_t(slot) * 3 + 2]};
    };
    const std::array<int, 3> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);  // the second round takes the plans made in the first
        const Frame a = fx.renderT(1.7e9, 1, one, {});
        const Frame b = fx.renderT(1.7e9, 1, two, {});
        EXPECT_EQ(at(a, 1), red);
        EXPECT_EQ(at(a, 2), green);
        EXPECT_EQ(at(b, 2), red);
        EXPECT_EQ(at(b, 1), green);
        for (const Frame* f : {&a, &b}) {
            // A and F belong to no zone, so slots 0 and 3 show the rest colour on both boards.
            EXPECT_EQ(at(*f, 0), blue);
            EXPECT_EQ(at(*f, 3), blue);
        }
        // The press closure finds the same plans.
        const Frame c = fx.render(1.7e9, {}, {}, 1, two);
        EXPECT_EQ(at(c, 2), red);
        EXPECT_EQ(at(c, 1), green);
    }
}

}  // namespace
}  // namespace ovik
