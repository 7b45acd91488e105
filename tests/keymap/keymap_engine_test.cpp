#include "keymap/keymap_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

#include "boards/board.h"
#include "keymap/km_config_file.h"
#include "keymap/km_tables.h"
#include "log/lights_log.h"
#include "platform/threads/clock.h"
#include "platform/files/data_dir.h"
#include "platform/input/key_mapping_store.h"
#include "platform/files/settings.h"
#include "platform/files/store_damage.h"
#include "platform/files/store_file.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/thread_check.h"
#include "support/log_capture.h"
#include "support/taken_copy_names.h"

namespace ovik {
namespace {

using KMMapping::Pair;
using platform::KeyMappingPair;

constexpr uint64_t kSvc = 0x1a2b;
constexpr int64_t kVid = 0x1234;
constexpr int64_t kPid = 0xABCD;

KeyMappingPair kp(int64_t src, int64_t dst) {
    return {KMMapping::page | src, KMMapping::page | dst};
}

KMAction keyTo(int64_t usage) {
    KMAction a;
    a.type = "key";
    a.usage = usage;
    return a;
}

KMAction combo(int64_t usage) {
    KMAction a;
    a.type = "combo";
    a.usage = usage;
    a.mods = std::vector<std::string>{"cmd"};
    return a;
}

std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        store = std::make_shared<platform::FakeKeyMappingStore>();
        addKeyboard(kSvc, kVid, kPid, 42, "Test Board");
        dir = platform::dataDir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        engine = make();
    }
    void TearDown() override {
        engine.reset();
        KMMacroNames::set({});
        std::filesystem::remove_all(dir);
    }

    std::unique_ptr<KeymapEngine> make() {
        KeymapEngine::Hooks h;
        h.trusted = [this] { return trusted; };
        h.tapStart = [this] { ++tapStarts; };
        h.accessProblem = [] {
            return std::string(
                "不能打开 /dev/uinput;请安装 Ovik 的 udev 规则 70-ovik-hidraw.rules");
        };
        h.tapError = [this] { return tapError; };
        h.tapStop = [this] { ++tapStops; };
        h.monotonic = [] { return 0.0; };
        h.stopMacros = [this](const std::string& why) { stopReasons.push_back(why); };
        h.skippedRewrite = [this] { ++skipped; };
        auto e = std::make_unique<KeymapEngine>(std::move(h), store, dir / "keymap.json",
                                                &writeClock);
        e->onChange = [this] { ++changes; };
        return e;
    }

    void addKeyboard(uint64_t id, int64_t vid, int64_t pid, int64_t loc, std::string name) {
        platform::KeyMappingService s;
        s.id = id;
        s.vendorId = vid;
        s.productId = pid;
        s.locationId = loc;
        s.product = std::move(name);
        store->addService(s);
    }

    // A configuration switched on with one profile for every keyboard.
    KMConfig withProfile(const KMProfile& p) {
        KMConfig c;
        c.enabled = true;
        c.profiles.push_back(p);
        return c;
    }

    static KMProfile anyKeyboard() {
        KMProfile p;
        p.id = "*";
        p.name = "所有键盘";
        return p;
    }

    std::vector<KeyMappingPair> mapping(uint64_t id = kSvc) { return store->mapping(id); }

    std::shared_ptr<platform::FakeKeyMappingStore> store;
    std::filesystem::path dir;
    // Times the pause before the file is written; moves only when told.
    platform::FakeClock writeClock;
    std::unique_ptr<KeymapEngine> engine;
    bool trusted = true;
    int tapStarts = 0;
    std::string tapError;
    int tapStops = 0;
    int changes = 0;
    int skipped = 0;
    std::vector<std::string> stopReasons;
};

TEST_F(EngineTest, APlainSwapIsWrittenOwnedAndRunsTheTapThatTurnsIt) {
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);  // CapsLock -> Esc
    p.base["4"] = keyTo(0x04);   // a key mapped to itself gives no pair
    engine->setConfigForSnapshot(withProfile(p), {});
    engine->apply("配置改动", false);
    EXPECT_EQ(mapping(), std::vector<KeyMappingPair>{kp(0x39, 0x29)});
    EXPECT_TRUE(engine->issues().empty());
    // Only the tap turns keys on Linux: a swap alone starts it.
    EXPECT_TRUE(engine->plan()->needsTap());
    EXPECT_TRUE(engine->plan()->triggers.empty());
    EXPECT_EQ(tapStarts, 1);
    EXPECT_EQ(tapStops, 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(engine->lastApply(), "配置改动:Test Board(1234:ABCD):1 条");
    EXPECT_EQ(engine->blocked(), "");
    // Switched off again: the pair goes, and so do the record of it and the
    // tap.
    engine->setConfigForSnapshot(KMConfig(), {});
    engine->apply("配置改动", false);
    EXPECT_TRUE(mapping().empty());
    EXPECT_EQ(platform::settings().text("keymap.owned"), "{}");
    EXPECT_FALSE(engine->plan()->needsTap());
    EXPECT_EQ(tapStops, 1);
}

TEST_F(EngineTest, ASwapWhoseTapCannotStartIsNotCountedAsApplied) {
    tapError = "/dev/uinput: Permission denied";
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);
    engine->setConfigForSnapshot(withProfile(p), {});
    testing_support::LogCapture log;
    engine->apply("配置改动", false);
    EXPECT_EQ(tapStarts, 1);
    EXPECT_EQ(engine->lastApply(), "配置改动:没生效(/dev/uinput: Permission denied)");
    EXPECT_EQ(engine->blocked(), "/dev/uinput: Permission denied");
    EXPECT_EQ(log.count("[改键] 配置改动:没生效(/dev/uinput: Permission denied)"), 1u);
    EXPECT_EQ(log.count("1 条"), 0u);
}

TEST_F(EngineTest, ForeignPairsAreDisplacedAndPutBack) {
    store->preset(kSvc, {kp(0x39, 0x2A), kp(0x04, 0x05)});
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);
    engine->setConfigForSnapshot(withProfile(p), {});
    engine->apply("配置改动", false);
    EXPECT_EQ(mapping(), (std::vector<KeyMappingPair>{kp(0x04, 0x05), kp(0x39, 0x29)}));
    engine->setConfigForSnapshot(KMConfig(), {});
    engine->apply("配置改动", false);
    EXPECT_EQ(mapping(), (std::vector<KeyMappingPair>{kp(0x04, 0x05), kp(0x39, 0x2A)}));
}

TEST_F(EngineTest, ActionsGetTriggersAndThePlanNamesThemByKeyCode) {
    KMProfile p = anyKeyboard();
    p.base["57"] = combo(0x06);
    p.base["58"] = keyTo(0x3B);
    engine->setConfigForSnapshot(withProfile(p), {});
    engine->apply("配置改动", false);
    EXPECT_EQ(mapping(), (std::vector<KeyMappingPair>{kp(0x3A, 0x3B), kp(0x39, 0x6B)}));
    const auto plan = engine->plan();
    ASSERT_EQ(plan->triggers.size(), 1u);
    const auto& trig = plan->triggers.at(*KMKeys::vk(0x6B));
    EXPECT_EQ(trig.kind, KeymapEngine::Plan::Trig::Kind::action);
    EXPECT_EQ(trig.action, combo(0x06));
    EXPECT_EQ(trig.profile, "*");
    EXPECT_EQ(engine->usedTriggers(), std::vector<int64_t>{0x6B});
    EXPECT_EQ(tapStarts, 1);
    // The assignment is remembered across engines, and the next apply
    // changes nothing.
    EXPECT_EQ(engine->trigMemory().at("*").at(0x39), 0x6B);
    engine = make();
    engine->setConfigForSnapshot(withProfile(p), {});
    const int before = store->writes();
    engine->apply("配置改动", false);
    EXPECT_EQ(store->writes(), before);
    EXPECT_EQ(engine->lastApply(), "配置改动:无变化");
}

TEST_F(EngineTest, WithoutInputAccessEveryMappingSaysWhyAndNothingIsWritten) {
    trusted = false;
    store->preset(kSvc, {kp(0x04, 0x05)});  // someone else's pair stays
    KMProfile p = anyKeyboard();
    p.base["57"] = combo(0x06);
    p.base["58"] = keyTo(0x3B);
    engine->setConfigForSnapshot(withProfile(p), {});
    testing_support::LogCapture log;
    engine->apply("配置改动", false);
    EXPECT_EQ(mapping(), std::vector<KeyMappingPair>{kp(0x04, 0x05)});
    const std::string why =
        "改键用不了:不能打开 /dev/uinput;请安装 Ovik 的 udev 规则 70-ovik-hidraw.rules";
    EXPECT_EQ(engine->issues(), (std::vector<KeymapEngine::Issue>{{"*", 0x39, "默认层", why},
                                                                  {"*", 0x3A, "默认层", why}}));
    EXPECT_FALSE(engine->plan()->needsTap());
    EXPECT_EQ(tapStarts, 0);
    EXPECT_TRUE(engine->trigMemory().empty());
    EXPECT_EQ(engine->lastApply(), "配置改动:无变化");
    EXPECT_EQ(engine->blocked(),
              "不能打开 /dev/uinput;请安装 Ovik 的 udev 规则 70-ovik-hidraw.rules");
    EXPECT_EQ(log.count("未生效 2 个:* CapsLock " + why + ";* F1 " + why), 1u) << log.text();
}

TEST_F(EngineTest, MoreKeysThanTriggersReportTheRestKeyboardProfilesFirst) {
    KMConfig c;
    c.enabled = true;
    KMProfile any = anyKeyboard();
    any.base["30"] = combo(0x04);
    KMProfile model;
    model.id = "1234:ABCD";
    model.name = "型号";
    for (int64_t u = 4; u < 12; ++u) model.base[kmKeyText(u)] = combo(0x05);
    c.profiles = {any, model};  // the wildcard first in the file
    engine->setConfigForSnapshot(c, {});
    engine->apply("配置改动", false);
    ASSERT_EQ(engine->issues().size(), 1u);
    EXPECT_EQ(engine->issues()[0].profile, "*");
    EXPECT_EQ(engine->issues()[0].why, "触发键用完了(最多 8 个)");
    EXPECT_EQ(engine->usedTriggers().size(), 8u);
}

TEST_F(EngineTest, TheFnLayerKeyGetsATriggerAndItsLayerListsResolvedActions) {
    KMConfig c;
    c.enabled = true;
    c.macros = std::vector<KMMacroDef>{KMMacroDef{"m1", "宏一", {KMStep{}}, 30}};
    KMProfile p = anyKeyboard();
    p.base["53"] = combo(0x06);  // the layer key also has an action: asked once
    p.base["5"] = keyTo(0x06);   // B sends C
    KMAction ref;
    ref.type = "macro";
    ref.macroId = "m1";
    p.fn["5"] = ref;  // listed under the usage the tap sees: C
    p.fn["4"] = keyTo(0x50);
    p.fn["224"] = keyTo(0x04);  // a modifier: ignored
    p.fn["53"] = keyTo(0x04);   // the layer key itself: ignored
    KMAction gone = ref;
    gone.macroId = "deleted";
    p.fn["7"] = gone;  // does not resolve: skipped
    c.profiles.push_back(p);
    engine->setConfigForSnapshot(c, {});
    engine->apply("配置改动", false);
    const auto plan = engine->plan();
    ASSERT_EQ(plan->triggers.size(), 1u);
    const auto& t = plan->triggers.begin()->second;
    EXPECT_EQ(t.kind, KeymapEngine::Plan::Trig::Kind::layer);
    EXPECT_EQ(t.orig, 0x35);
    const auto& fn = plan->fn.at("*");
    ASSERT_EQ(fn.size(), 2u);
    EXPECT_EQ(fn.at(0x04), keyTo(0x50));
    EXPECT_EQ(fn.at(0x06).steps->size(), 1u);
    EXPECT_EQ(fn.at(0x06).interval, 30);
    // Only B's swap and the layer key's trigger reach the keyboard.
    EXPECT_EQ(mapping(), (std::vector<KeyMappingPair>{kp(0x05, 0x06), kp(0x35, 0x6B)}));
}

TEST_F(EngineTest, ARightModifierLayerKeyIsFoundByTheKeyTheBoardReallySends) {
    // In Mac mode this board sends right Cmd for the key drawn as right Option.
    auto board = std::make_shared<Board>("halo96", "Halo96", KeySlots{}, int(kVid), int(kPid), -1,
                                         "lights.test.", nullptr, nullptr);
    board->swapsInMacMode({{226, 227}, {227, 226}, {231, 230}});
    KMProfile p = anyKeyboard();
    p.vendorId = kVid;
    p.productId = kPid;
    p.layerKey = 0xE6;
    p.fn["4"] = keyTo(0x50);
    engine->setConfigForSnapshot(withProfile(p), {board});
    EXPECT_EQ(engine->real(p, 0xE6), 0xE7);
    EXPECT_EQ(engine->real(p, 0x04), 0x04);
    engine->apply("配置改动", false);
    const auto plan = engine->plan();
    ASSERT_EQ(plan->modLayers.size(), 1u);
    EXPECT_EQ(plan->modLayers.begin()->first, *KMKeys::vk(0xE7));
    EXPECT_EQ(plan->modLayers.begin()->second.orig, 0xE7);
    EXPECT_EQ(mapping(), std::vector<KeyMappingPair>{kp(0xE7, 0x6B)});
}

TEST_F(EngineTest, ProfilesMatchDeviceKeyThenModelThenAnyKeyboard) {
    KMConfig c;
    for (const char* id : {"*", "1234:ABCD", "1234:ABCD@42"}) {
        KMProfile p;
        p.id = id;
        p.name = id;
        c.profiles.push_back(p);
    }
    engine->setConfigForSnapshot(c, {});
    EXPECT_EQ(engine->profileFor(KMDevice{kVid, kPid, 42, ""})->id, "1234:ABCD@42");
    EXPECT_EQ(engine->profileFor(KMDevice{kVid, kPid, 7, ""})->id, "1234:ABCD");
    EXPECT_EQ(engine->profileFor(KMDevice{kVid, 1, 42, ""})->id, "*");
    KMProfile noLayer = anyKeyboard();
    KeySlots keys{KeySlot{0, "A", 0x04, {}}};
    EXPECT_EQ(engine->layerKey(noLayer, &keys), 0x39);
    EXPECT_EQ(engine->layerKey(noLayer, nullptr), 0x35);
    noLayer.layerKey = 0;
    EXPECT_EQ(engine->layerKey(noLayer, &keys), 0);
    noLayer.layerKey = 0xE5;  // right Shift may not hold a layer
    EXPECT_EQ(engine->layerKey(noLayer, &keys), 0x35);
}

TEST_F(EngineTest, KeyboardsAreListedOncePerDeviceKey) {
    addKeyboard(0x99, kVid, kPid, 42, "Twin");
    platform::KeyMappingService notKeyboard;
    notKeyboard.id = 0x77;
    notKeyboard.keyboard = false;
    notKeyboard.vendorId = 1;
    store->addService(notKeyboard);
    platform::KeyMappingService noIds;
    noIds.id = 0x78;
    store->addService(noIds);
    engine->lookAtKeyboards();
    const auto kb = engine->lastKeyboards();
    ASSERT_EQ(kb.size(), 1u);
    EXPECT_EQ(kb[0].name, "Test Board");
    EXPECT_EQ(engine->services().size(), 2u);
}

TEST_F(EngineTest, ARefusedMappingIsRewrittenOnceThenLeftAloneByQuietChecks) {
    testing_support::LogCapture log;
    // The keyboard drops every pair onto a trigger.
    store->setFilter([](uint64_t, std::vector<KeyMappingPair> v) {
        std::erase_if(v, [](const KeyMappingPair& p) { return KMMapping::isTrigger(p.dst); });
        return v;
    });
    KMProfile p = anyKeyboard();
    p.base["57"] = combo(0x06);
    engine->setConfigForSnapshot(withProfile(p), {});
    engine->apply("配置改动", false);
    EXPECT_EQ(store->writesTo(kSvc), 2);  // the write and one rewrite
    EXPECT_EQ(log.count("读回不一致(缺 1 条、对不上 0 条:CapsLock→F16),重写"), 1u);
    EXPECT_EQ(log.count("重写后仍不一致(缺 1、对不上 0)"), 1u);
    engine->apply("定时复查", true);
    EXPECT_EQ(store->writesTo(kSvc), 2);
    EXPECT_EQ(skipped, 1);
    // A change by the user writes again.
    engine->apply("配置改动", false);
    EXPECT_EQ(store->writesTo(kSvc), 4);
}

TEST_F(EngineTest, QuietChecksThatChangeNothingStaySilent) {
    testing_support::LogCapture log;
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);
    engine->setConfigForSnapshot(withProfile(p), {});
    engine->apply("配置改动", false);
    const size_t lines = log.count("[改键] ");
    const int changesBefore = changes;
    engine->apply("定时复查", true);
    EXPECT_EQ(log.count("[改键] "), lines);
    EXPECT_EQ(changes, changesBefore);
    EXPECT_EQ(engine->lastApply(), "定时复查:无变化");
    engine->apply("唤醒", false);
    EXPECT_GT(log.count("[改键] "), lines);
    EXPECT_EQ(changes, changesBefore + 1);
}

TEST_F(EngineTest, ARecordingPausesEveryMappingOnceAndResumesIt) {
    KMProfile p = anyKeyboard();
    p.base["57"] = combo(0x06);
    p.base["58"] = keyTo(0x3B);
    engine->setConfigForSnapshot(withProfile(p), {});
    engine->apply("配置改动", false);
    ASSERT_EQ(mapping().size(), 2u);
    const int applied = changes;
    engine->pauseForRecording(true);
    engine->pauseForRecording(true);
    EXPECT_EQ(changes, applied + 1);
    EXPECT_EQ(stopReasons, std::vector<std::string>{"开始录键"});
    EXPECT_TRUE(mapping().empty());
    EXPECT_FALSE(engine->plan()->needsTap());
    EXPECT_TRUE(engine->issues().empty());
    EXPECT_TRUE(engine->usedTriggers().empty());
    engine->pauseForRecording(false);
    EXPECT_EQ(mapping(), (std::vector<KeyMappingPair>{kp(0x3A, 0x3B), kp(0x39, 0x6B)}));
    EXPECT_TRUE(engine->plan()->needsTap());
}

TEST_F(EngineTest, TriggersOfAbsentKeyboardsDoNotStartTheTap) {
    KMProfile p;
    p.id = "9999:9999";
    p.name = "不在";
    p.base["57"] = combo(0x06);
    testing_support::LogCapture log;
    engine->setConfigForSnapshot(withProfile(p), {});
    engine->apply("配置改动", false);
    EXPECT_TRUE(engine->plan()->needsTap());
    EXPECT_EQ(tapStarts, 0);
    EXPECT_EQ(tapStops, 1);
    EXPECT_EQ(log.count("配置 9999:9999「不在」→ 没有匹配的键盘服务"), 1u);
}

TEST_F(EngineTest, QuitTakesOurPairsOutAndKeepsSwapsWhenAskedTo) {
    store->preset(kSvc, {kp(0x3A, 0x3C)});
    KMProfile p = anyKeyboard();
    p.base["57"] = combo(0x06);
    p.base["58"] = keyTo(0x3B);  // displaces the foreign F1 -> F3
    KMConfig c = withProfile(p);
    engine->setConfigForSnapshot(c, {});
    engine->apply("配置改动", false);
    EXPECT_EQ(mapping(), (std::vector<KeyMappingPair>{kp(0x3A, 0x3B), kp(0x39, 0x6B)}));

    c.clearOnQuit = false;
    engine->setConfigForSnapshot(c, {});
    engine->quitRestore();
    EXPECT_EQ(mapping(), std::vector<KeyMappingPair>{kp(0x3A, 0x3B)});
    EXPECT_NE(platform::settings().text("keymap.owned")->find("1234:ABCD@42"), std::string::npos);

    c.clearOnQuit = true;
    engine->setConfigForSnapshot(c, {});
    engine->quitRestore();
    EXPECT_EQ(mapping(), std::vector<KeyMappingPair>{kp(0x3A, 0x3C)});
    EXPECT_EQ(platform::settings().text("keymap.owned"), "{}");
}

TEST_F(EngineTest, AtQuitAPairTheKeyboardWillNotDropStaysOwned) {
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);
    engine->setConfigForSnapshot(withProfile(p), {});
    engine->apply("配置改动", false);
    // From now on the keyboard keeps whatever it holds.
    store->setFilter(
        [this](uint64_t id, std::vector<KeyMappingPair>) { return store->mapping(id); });
    const int before = store->writesTo(kSvc);
    engine->quitRestore();
    EXPECT_EQ(store->writesTo(kSvc), before + 2);  // tried, then tried once more
    EXPECT_EQ(mapping(), std::vector<KeyMappingPair>{kp(0x39, 0x29)});
    // Still recorded as ours: the next run takes it out.
    const auto owned = platform::settings().text("keymap.owned");
    ASSERT_TRUE(owned);
    EXPECT_NE(owned->find(std::to_string(KMMapping::page | 0x29)), std::string::npos) << *owned;
    store->setFilter({});
    engine = make();
    engine->setConfigForSnapshot(KMConfig(), {});
    engine->apply("启动", false);
    EXPECT_TRUE(mapping().empty());
}

TEST_F(EngineTest, DuringAnApplyARefusedRemovalStaysOwned) {
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);
    engine->setConfigForSnapshot(withProfile(p), {});
    engine->apply("配置改动", false);
    store->setFilter(
        [this](uint64_t id, std::vector<KeyMappingPair>) { return store->mapping(id); });
    engine->setConfigForSnapshot(KMConfig(), {});
    engine->apply("配置改动", false);
    EXPECT_EQ(mapping(), std::vector<KeyMappingPair>{kp(0x39, 0x29)});
    store->setFilter({});
    engine->apply("配置改动", false);
    EXPECT_TRUE(mapping().empty());
}

TEST_F(EngineTest, OtherThreadsReadAnImmutableCopyOfTheConfiguration) {
    engine->load();  // points the name slot at this engine
    KMConfig c;
    c.macros = std::vector<KMMacroDef>{KMMacroDef{"m1", "旧名", {}, std::nullopt}};
    engine->setConfigForSnapshot(c, {});
    const auto held = engine->published();
    EXPECT_EQ(KMMacroNames::name("m1"), "旧名");
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const auto n = KMMacroNames::name("m1");
            if (n && (*n == "旧名" || *n == "新名")) ++reads;
        }
    });
    for (int i = 0; i <= 50; ++i) {
        engine->update([&](KMConfig& cfg) { (*cfg.macros)[0].name = i % 2 ? "旧名" : "新名"; });
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ((*held->macros)[0].name, "旧名");  // the copy a reader held never changed
    EXPECT_EQ(KMMacroNames::name("m1"), "新名");
    EXPECT_EQ(KMMacroNames::name("nosuch"), std::nullopt);
    engine.reset();
    EXPECT_EQ(KMMacroNames::name("m1"), std::nullopt);
}

TEST_F(EngineTest, UpdateSavesAndAppliesOnlyRealChanges) {
    int before = changes;
    engine->update([](KMConfig& c) { c.profiles.push_back(anyKeyboard()); });  // blank: dropped
    EXPECT_EQ(changes, before);
    EXPECT_FALSE(std::filesystem::exists(engine->file()));
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);
    engine->setProfile(p);
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(stopReasons, std::vector<std::string>{"改键设置变了"});
    EXPECT_EQ(engine->flush(), std::nullopt);
    const auto saved = KMConfigFile::decode(fileText(engine->file()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved.config, engine->config());
    KMProfile q = p;
    q.id = "1234:ABCD";
    engine->setProfile(q);
    p.base["58"] = keyTo(0x29);
    engine->setProfile(p);  // replaced in place
    ASSERT_EQ(engine->config().profiles.size(), 2u);
    EXPECT_EQ(engine->config().profiles[0], p);
    EXPECT_EQ(engine->config().profiles[1], q);
}

// The file holds at most 4 MiB (4,194,304 bytes): a change that fits is
// saved and comes back after a restart; one byte more is refused before the
// configuration changes, and the file stays as it was.
TEST_F(EngineTest, AChangeUpToTheFilesLimitIsSavedAndOnePastItIsRefused) {
    const auto withMacroNamed = [](const KMConfig& base, size_t nameLength) {
        KMConfig c = base;
        KMMacroDef m;
        m.id = "m1";
        m.name = std::string(nameLength, 'a');
        c.macros = std::vector<KMMacroDef>{m};
        return c;
    };
    // The bytes around the name: the same configuration with an empty one.
    const size_t around = KMConfigFile::encode(withMacroNamed(engine->config(), 0)).size();
    const size_t fits = 4'194'304 - around;
    engine->update([&](KMConfig& c) { c = withMacroNamed(c, fits); });
    EXPECT_EQ(engine->flush(), std::nullopt);
    EXPECT_FALSE(engine->writeProblem()) << *engine->writeProblem();
    EXPECT_EQ(std::filesystem::file_size(engine->file()), 4'194'304u);
    const KMConfig kept = engine->config();

    engine->update([&](KMConfig& c) { c = withMacroNamed(c, fits + 1); });
    ASSERT_TRUE(engine->writeProblem());
    EXPECT_EQ(*engine->writeProblem(), "改键设置超过了 4 MB，这次改动没有存");
    EXPECT_EQ(engine->config(), kept) << "nothing changed in memory";
    EXPECT_EQ(engine->flush(), std::nullopt);
    EXPECT_EQ(std::filesystem::file_size(engine->file()), 4'194'304u);

    // After a restart the accepted one is there.
    engine = make();
    engine->load();
    ASSERT_TRUE(engine->config().macros);
    EXPECT_EQ((*engine->config().macros)[0].name.size(), fits);
}

// Changes reach the file from the writer's queue once they pause: a burst
// of them is one write of the latest configuration, and nothing is written
// before the pause.
TEST_F(EngineTest, ABurstOfChangesIsOneWriteOfTheLatest) {
    KMProfile p = anyKeyboard();
    for (int64_t usage : {0x29, 0x2A, 0x2B}) {
        p.base["57"] = keyTo(usage);
        engine->setProfile(p);
    }
    EXPECT_EQ(engine->profile(p.id)->base.at("57"), keyTo(0x2B)) << "read at once";
    EXPECT_EQ(engine->fileWrites(), 0u);
    EXPECT_FALSE(std::filesystem::exists(engine->file()));
    writeClock.advance(KeymapEngine::kWriteDelay);
    EXPECT_EQ(engine->flush(), std::nullopt);
    EXPECT_EQ(engine->fileWrites(), 1u);
    const auto saved = KMConfigFile::decode(fileText(engine->file()));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved.config->profiles.size(), 1u);
    EXPECT_EQ(saved.config->profiles[0].base.at("57"), keyTo(0x2B));
    // Nothing changed since: a second flush writes nothing.
    EXPECT_EQ(engine->flush(), std::nullopt);
    EXPECT_EQ(engine->fileWrites(), 1u);
}

// The engine going (as at quit) writes what still waits for its pause, whole;
// the next start reads it.
TEST_F(EngineTest, ChangesStillWaitingAreWrittenWhenTheEngineGoes) {
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);
    engine->setProfile(p);
    p.base["58"] = keyTo(0x3B);
    engine->setProfile(p);
    ASSERT_FALSE(std::filesystem::exists(engine->file()));
    engine.reset();
    engine = make();
    engine->load();
    ASSERT_EQ(engine->config().profiles.size(), 1u);
    EXPECT_EQ(engine->config().profiles[0].base.at("57"), keyTo(0x29));
    EXPECT_EQ(engine->config().profiles[0].base.at("58"), keyTo(0x3B));
    EXPECT_FALSE(engine->damage());
}

// A write that stops part-way (the process may not make files past 64 KiB)
// leaves the old file whole and no temporary beside it; the problem is told
// in Chinese and through the change hook, and the next start reads the old
// file.
TEST_F(EngineTest, AWriteThatFailsPartWayKeepsTheOldFileWhole) {
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);
    engine->setProfile(p);
    ASSERT_EQ(engine->flush(), std::nullopt);
    const std::string before = fileText(engine->file());
    ASSERT_FALSE(before.empty());

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSig = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    engine->update([](KMConfig& c) {
        KMMacroDef m;
        m.id = "m1";
        m.name = std::string(200'000, 'a');
        c.macros = std::vector<KMMacroDef>{m};
    });
    const int heardBefore = changes;
    const auto problem = engine->flush();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, oldSig);

    ASSERT_TRUE(problem);
    EXPECT_EQ(engine->writeProblem(), problem);
    EXPECT_EQ(changes, heardBefore + 1) << "the failed write is told";
    EXPECT_EQ(*problem, "文件超出了系统允许的大小");
    EXPECT_EQ(fileText(engine->file()), before);
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(e.path().filename().string(), "keymap.json") << e.path();
    }
    EXPECT_EQ(engine->fileWrites(), 1u);

    // The next start has what the file held.
    engine = make();
    engine->load();
    EXPECT_FALSE(engine->config().macros && !engine->config().macros->empty());
    ASSERT_EQ(engine->config().profiles.size(), 1u);
    EXPECT_EQ(engine->config().profiles[0].base.at("57"), keyTo(0x29));
    EXPECT_FALSE(engine->writeProblem());
}

TEST_F(EngineTest, AKeymapFileThatIsALinkStaysOneAndItsTargetIsSaved) {
    // The user keeps keymap.json elsewhere (a dotfiles folder) and links it.
    const auto elsewhere = dir / "dotfiles";
    std::filesystem::create_directories(elsewhere);
    KMProfile first = anyKeyboard();
    first.base["58"] = keyTo(0x3B);
    KMConfig c = withProfile(first);
    c.format = "ovik-keymap";
    std::ofstream(elsewhere / "keymap.json") << KMConfigFile::encode(c) << std::flush;
    std::filesystem::create_symlink("dotfiles/keymap.json", engine->file());
    engine->load();
    ASSERT_EQ(engine->config().profiles.size(), 1u);
    KMProfile p = first;
    p.base["57"] = keyTo(0x29);
    engine->setProfile(p);
    EXPECT_EQ(engine->flush(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(engine->file()));
    EXPECT_EQ(std::filesystem::read_symlink(engine->file()), "dotfiles/keymap.json");
    const auto saved = KMConfigFile::decode(fileText(elsewhere / "keymap.json"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved.config->profiles.size(), 1u);
    EXPECT_EQ(saved.config->profiles[0].base.count("57"), 1u);
    // Nothing but the link and the folder beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST_F(EngineTest, TheWatchHearsOfTheStartAndOfRealChangesOnly) {
    // What the periodic re-check and the permission poll follow: they may
    // only run while mappings exist, so every real change must reach it,
    // with the new configuration already in place.
    std::vector<bool> heard;
    KeymapEngine::Hooks h = engine->hooks();
    h.configChanged = [&] { heard.push_back(engine->hasAnyMapping()); };
    engine->setHooks(h);
    engine->start({});
    engine->start({});  // later starts only replace the boards
    EXPECT_EQ(heard, std::vector<bool>{false});
    engine->update([](KMConfig& c) { c.profiles.push_back(anyKeyboard()); });  // blank: dropped
    EXPECT_EQ(heard.size(), 1u);
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);
    engine->setProfile(p);
    engine->setProfile(p);  // the same again: no change
    engine->update([](KMConfig& c) { c.profiles.clear(); });
    EXPECT_EQ(heard, (std::vector<bool>{false, true, false}));
}

// The lines the stores' set-aside logs, each with whether the GUI thread
// logged it: the line comes from the thread that moved the file. The
// program's log takes the lines again once the test ends.
class AsideLines {
  public:
    AsideLines() {
        StoreFile::setLog([this](const std::string& line) {
            std::lock_guard g(mu_);
            lines_.emplace_back(line, platform::isMainThread());
        });
    }
    ~AsideLines() {
        StoreFile::setLog([](const std::string& line) { LightsLog::write(line); });
    }
    AsideLines(const AsideLines&) = delete;
    AsideLines& operator=(const AsideLines&) = delete;
    // The lines that name `file`, and whether each came from the GUI thread.
    std::vector<std::pair<std::string, bool>> about(const std::filesystem::path& file) {
        std::lock_guard g(mu_);
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& l : lines_) {
            if (l.first.find(file.string() + " 读不了") != std::string::npos) out.push_back(l);
        }
        return out;
    }

  private:
    std::mutex mu_;  // guards lines_
    std::vector<std::pair<std::string, bool>> lines_;
};

// The start's set-aside is over, and its answer is back on the main thread.
void settleStart(KeymapEngine& e) {
    (void)e.flush();
    platform::drainMainQueue();
}

// The engine starts as the program starts it, on the GUI thread, and finds
// its file damaged (unreadable as a configuration, or one byte past the
// reader's 4 MiB): the file is moved aside, a file write, away from the GUI
// thread; the user is told where it went, and the next save writes a fresh
// file in its place.
TEST_F(EngineTest, ADamagedFileIsMovedAsideAwayFromTheGuiThreadAtTheStart) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a configuration", "garbage{"},
        {"one byte past 4 MiB", std::string(4'194'305, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine = make();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(engine->file(), std::ios::binary) << c.bytes;
        AsideLines lines;
        engine->start({});
        settleStart(*engine);

        const auto said = lines.about(engine->file());
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].first.find("原文件留在"), std::string::npos) << said[0].first;
        EXPECT_FALSE(said[0].second) << "moved on the GUI thread: " << said[0].first;
        ASSERT_TRUE(engine->damage());
        ASSERT_TRUE(engine->damage()->copy);
        EXPECT_EQ(engine->damage()->file, engine->file());
        EXPECT_FALSE(std::filesystem::exists(engine->file()));
        EXPECT_EQ(fileText(*engine->damage()->copy), c.bytes);
        const auto note = StoreFile::unseenDamage(KeymapEngine::damageKey);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->damage.copy, engine->damage()->copy);

        // The user's next change stands in the file's place, the copy
        // untouched, and the note goes.
        KMProfile p = anyKeyboard();
        p.base["57"] = keyTo(0x29);
        engine->setProfile(p);
        writeClock.advance(KeymapEngine::kWriteDelay);
        EXPECT_EQ(engine->flush(), std::nullopt);
        const auto saved = KMConfigFile::decode(fileText(engine->file()));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved.config->profiles.size(), 1u);
        EXPECT_EQ(fileText(*engine->damage()->copy), c.bytes);
        EXPECT_FALSE(StoreFile::unseenDamage(KeymapEngine::damageKey));
        engine.reset();
    }
}

// A damaged file that cannot be moved aside (every name for the copy taken)
// is never written over, even by a change made at once after the start,
// before the GUI thread heard that the move failed: the writer refuses it,
// and once the answer is back the engine refuses every save itself.
TEST_F(EngineTest, AChangeRightAfterTheStartNeverWritesOverAFileThatCouldNotBeMoved) {
    std::ofstream(engine->file(), std::ios::binary) << "garbage{";
    const std::string name = engine->file().filename().string();
    for (const auto& taken : testing_support::takenCopyNames(dir, name)) {
        std::ofstream(taken) << "old copy";
    }
    AsideLines lines;
    engine->start({});
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);
    engine->setProfile(p);
    writeClock.advance(KeymapEngine::kWriteDelay);
    (void)engine->flush();
    EXPECT_EQ(fileText(engine->file()), "garbage{");
    const auto problem = engine->writeProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, "读不出来的旧文件没能挪开，为了不覆盖它，什么都不往里写");
    EXPECT_EQ(engine->fileWrites(), 0u);
    const auto said = lines.about(engine->file());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].first.find("备份名都被占了"), std::string::npos) << said[0].first;
    EXPECT_FALSE(said[0].second) << "tried on the GUI thread: " << said[0].first;

    platform::drainMainQueue();
    ASSERT_TRUE(engine->damage());
    EXPECT_FALSE(engine->damage()->copy);
    EXPECT_FALSE(engine->save());
    EXPECT_EQ(engine->writeProblem(), problem);
    p.base["58"] = keyTo(0x3B);
    engine->setProfile(p);
    writeClock.advance(KeymapEngine::kWriteDelay);
    (void)engine->flush();
    EXPECT_EQ(fileText(engine->file()), "garbage{");
    size_t others = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path() == engine->file()) continue;
        ++others;
        EXPECT_EQ(fileText(e.path()), "old copy") << e.path();
    }
    EXPECT_EQ(others, 3u * 100u) << "nothing added beside it";
}

TEST_F(EngineTest, ABrokenFileIsKeptAsideAndNeverOverwritten) {
    {
        std::ofstream out(engine->file());
        out << R"({"format":"ovik-keymap","version":1,"enabled":true,"profiles":[]})";
    }
    engine->load();
    settleStart(*engine);
    EXPECT_EQ(engine->config(), KMConfig());
    EXPECT_FALSE(std::filesystem::exists(engine->file()));
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename().string().starts_with("keymap.json.damaged-")) {
            ++kept;
            EXPECT_NE(fileText(e.path()).find("\"enabled\":true"), std::string::npos);
        }
    }
    EXPECT_EQ(kept, 1);
    // A missing file leaves the defaults and writes nothing.
    engine = make();
    engine->load();
    EXPECT_FALSE(std::filesystem::exists(engine->file()));
}

TEST_F(EngineTest, AFolderWhereTheFileShouldBeIsNeitherReadNorReplaced) {
    std::filesystem::create_directories(engine->file());
    engine->load();
    settleStart(*engine);
    EXPECT_EQ(engine->config(), KMConfig());
    // The folder is moved aside like any unusable file, whole.
    bool aside = false;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        aside = aside || (e.is_directory() &&
                          e.path().filename().string().starts_with("keymap.json.damaged-"));
    }
    EXPECT_TRUE(aside);
    EXPECT_FALSE(std::filesystem::exists(engine->file()));
}

TEST_F(EngineTest, LoadingMovesInlineMacrosAndSavesAtOnce) {
    testing_support::LogCapture log;
    KMConfig c;
    KMProfile p = anyKeyboard();
    KMAction inl;
    inl.type = "macro";
    inl.steps = std::vector<KMStep>{KMStep{}};
    p.base["4"] = inl;
    p.base["5"] = inl;
    c.profiles.push_back(p);
    {
        std::ofstream out(engine->file());
        out << KMConfigFile::encode(c);
    }
    engine->load();
    ASSERT_TRUE(engine->config().macros);
    EXPECT_EQ(engine->config().macros->size(), 2u);
    EXPECT_EQ(log.count("[改键] 老配置的 2 个宏挪进了宏库"), 1u);
    EXPECT_EQ(engine->flush(), std::nullopt);
    const auto saved = KMConfigFile::decode(fileText(engine->file()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved.config, engine->config());
}

TEST_F(EngineTest, ImportsAreCheckedAndShowTheApplicationsTheyWouldOpen) {
    const auto path = dir / "shared.json";
    KMConfig c;
    c.model = "K99";
    c.modelId = "3837:2020";
    KMProfile p = anyKeyboard();
    KMAction app;
    app.type = "app";
    app.path = "/usr/bin/xterm -e sh";
    p.base["58"] = app;
    c.profiles.push_back(p);
    std::string err;
    ASSERT_TRUE(KeymapFile::exportConfig(path, c, std::string("导出机"), std::nullopt, &err))
        << err;
    const auto read = KeymapFile::readConfig(path);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.appPaths, std::vector<std::string>{"/usr/bin/xterm -e sh"});
    EXPECT_EQ(read.config->model, "导出机");
    EXPECT_EQ(read.config->modelId, std::nullopt);
    engine->importConfig(*read.config);
    EXPECT_EQ(engine->config().model, std::nullopt);
    EXPECT_EQ(engine->config().profiles.at(0).base.at("58").path, "/usr/bin/xterm -e sh");

    c.format = "something-else";
    ASSERT_TRUE(KeymapFile::exportConfig(path, c, std::nullopt, std::nullopt, &err));
    const auto foreign = KeymapFile::readConfig(path);
    EXPECT_FALSE(foreign);
    EXPECT_EQ(foreign.error, "不是 Ovik 的改键配置文件");
    EXPECT_FALSE(KeymapFile::readConfig(dir / "nothing.json"));
    EXPECT_FALSE(KeymapFile::readConfig(dir));
}

}  // namespace
}  // namespace ovik

namespace ovik {
namespace {

// The engine as the program wires it: the machine looked at and the tap
// asked away from the main thread. The test runs that work and brings the
// answers back by hand.
class EngineAsyncTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        KeymapEngine::Hooks h = engine->hooks();
        h.trusted = [this] {
            ++trustAsked;
            return trusted;
        };
        h.offMain = [this](std::function<void()> fn) { worker.push_back(std::move(fn)); };
        h.toMain = [this](std::function<void()> fn) { main.push_back(std::move(fn)); };
        h.tapWant = [this](bool on, std::function<void(const std::string&)> answered) {
            wants.push_back(on);
            answers.push_back(std::move(answered));
        };
        engine->setHooks(h);
    }

    static void run(std::vector<std::function<void()>>& jobs) {
        while (!jobs.empty()) {
            auto fn = std::move(jobs.front());
            jobs.erase(jobs.begin());
            fn();
        }
    }
    // The tap's answer to request n.
    void answer(size_t n, const std::string& error) { answers.at(n)(error); }

    std::vector<std::function<void()>> worker, main;
    std::vector<bool> wants;
    std::vector<std::function<void(const std::string&)>> answers;
    int trustAsked = 0;
};

TEST_F(EngineAsyncTest, TheMachineIsLookedAtAndTheTapAskedAwayFromTheMainThread) {
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);  // CapsLock -> Esc
    engine->setConfigForSnapshot(withProfile(p), {});
    testing_support::LogCapture log;
    engine->apply("配置改动", false);
    // Nothing of the machine was touched on the asking thread.
    EXPECT_EQ(trustAsked, 0);
    EXPECT_TRUE(mapping().empty());
    EXPECT_TRUE(wants.empty());
    EXPECT_TRUE(engine->applyPending());
    run(worker);
    EXPECT_EQ(trustAsked, 1);
    EXPECT_TRUE(mapping().empty()) << "applied on the main thread only";
    run(main);
    EXPECT_EQ(mapping(), std::vector<KeyMappingPair>{kp(0x39, 0x29)});
    EXPECT_TRUE(engine->plan()->needsTap());
    EXPECT_EQ(wants, std::vector<bool>{true});
    EXPECT_EQ(tapStarts, 0) << "the tap is asked, never started in place";
    // The report waits for the tap's answer.
    EXPECT_EQ(engine->lastApply(), "");
    EXPECT_EQ(changes, 0);
    answer(0, "");
    EXPECT_EQ(engine->lastApply(), "配置改动:Test Board(1234:ABCD):1 条");
    EXPECT_EQ(engine->blocked(), "");
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(engine->applyPending());
    EXPECT_EQ(log.count("[改键] 配置改动:Test Board(1234:ABCD):1 条"), 1u) << log.text();
}

// A key pressed right after the recording began is the keyboard's own: the
// mappings come off before the pause returns, with the keyboards of the last
// look, not after a fresh look on the worker. The end of the recording puts
// them back by the usual way.
TEST_F(EngineAsyncTest, ARecordingTakesTheMappingsOffBeforeThePauseReturns) {
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);  // CapsLock -> Esc
    engine->setConfigForSnapshot(withProfile(p), {});
    engine->apply("配置改动", false);
    run(worker);
    run(main);
    answer(0, "");
    ASSERT_EQ(mapping(), std::vector<KeyMappingPair>{kp(0x39, 0x29)});

    engine->pauseForRecording(true);
    EXPECT_TRUE(worker.empty()) << "no fresh look before the mappings come off";
    EXPECT_TRUE(mapping().empty()) << "off before the pause returned";
    EXPECT_FALSE(engine->plan()->needsTap());

    engine->pauseForRecording(false);
    EXPECT_TRUE(mapping().empty()) << "back on only once the machine was looked at";
    run(worker);
    run(main);
    EXPECT_EQ(mapping(), std::vector<KeyMappingPair>{kp(0x39, 0x29)});
    for (size_t n = 1; n < answers.size(); ++n) answer(n, "");
    EXPECT_FALSE(engine->applyPending());
}

TEST_F(EngineAsyncTest, ATapThatDidNotStartIsReportedWhenItsAnswerComes) {
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);
    engine->setConfigForSnapshot(withProfile(p), {});
    testing_support::LogCapture log;
    engine->apply("配置改动", false);
    run(worker);
    run(main);
    answer(0, "/dev/uinput: Permission denied");
    EXPECT_EQ(engine->lastApply(), "配置改动:没生效(/dev/uinput: Permission denied)");
    EXPECT_EQ(engine->blocked(), "/dev/uinput: Permission denied");
    EXPECT_EQ(log.count("1 条"), 0u) << log.text();
}

TEST_F(EngineAsyncTest, RequestsWhileTheMachineIsLookedAtAreJoinedIntoOneApply) {
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);
    engine->setConfigForSnapshot(withProfile(p), {});
    engine->apply("定时复查", true);
    engine->apply("配置改动", false);
    engine->apply("设备插上(4 秒后复查)", true);
    EXPECT_EQ(worker.size(), 1u);
    run(worker);
    run(main);
    EXPECT_EQ(trustAsked, 1);
    ASSERT_EQ(wants.size(), 1u);
    answer(0, "");
    // The loud request's reason, and loud: it is reported and heard.
    EXPECT_EQ(engine->lastApply(), "配置改动:Test Board(1234:ABCD):1 条");
    EXPECT_EQ(changes, 1);
}

TEST_F(EngineAsyncTest, ReportsFollowTheApplyOrderWhateverOrderTheAnswersCome) {
    KMProfile p = anyKeyboard();
    p.base["57"] = keyTo(0x29);
    engine->setConfigForSnapshot(withProfile(p), {});
    testing_support::LogCapture log;
    engine->apply("配置改动", false);
    run(worker);
    run(main);
    engine->setConfigForSnapshot(KMConfig(), {});
    engine->apply("关掉", false);
    run(worker);
    run(main);
    ASSERT_EQ(wants, (std::vector<bool>{true, false}));
    // The stop's answer first: its report waits for the start's.
    answer(1, "");
    EXPECT_EQ(engine->lastApply(), "");
    answer(0, "");
    EXPECT_EQ(engine->lastApply(), "关掉:Test Board(1234:ABCD):0 条");
    const std::string text = log.text();
    EXPECT_LT(text.find("[改键] 配置改动:"), text.find("[改键] 关掉:")) << text;
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace ovik
