// Every store, one rule: a file it cannot read that it also cannot move
// aside (every name for the copy taken) is never written over, whatever the
// user changes; the copies already there stay as they were. One adaptor per
// store opens it on the damaged file and makes a change that writes.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "log/lights_log.h"
#include "calibrate/calib_file.h"
#include "zones/custom_fx_store.h"
#include "keymap/keymap_engine.h"
#include "light_show/light_show_store.h"
#include "platform/files/data_dir.h"
#include "platform/input/key_mapping_store.h"
#include "platform/threads/main_queue.h"
#include "platform/files/settings.h"
#include "presets/preset_store.h"
#include "support/log_capture.h"
#include "support/taken_copy_names.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

struct PresetsAdaptor {
    static constexpr const char* file = "presets.json";
    static void openAndChange(const fs::path& path) {
        PresetStore s(path);
        s.load();
        OvikPreset p;
        p.name = "新";
        p.base.effect = "极光";
        (void)s.add(p);
        EXPECT_FALSE(s.save().ok());
    }
};

struct ZonedEffectsAdaptor {
    static constexpr const char* file = "customfx.json";
    static void openAndChange(const fs::path& path) {
        CustomFxStore s(path);
        s.load();
        CustomDef d;
        d.name = "新";
        d.zones.push_back({"z", {CustomDef::KeyId::hid(4)}, "纯色", 1, std::nullopt});
        (void)s.put(d, std::nullopt);
        EXPECT_FALSE(s.store(d, std::nullopt).ok());
        s.remove("新");
    }
};

std::unique_ptr<KeymapEngine> engineOn(const fs::path& path) {
    KeymapEngine::Hooks h;
    h.trusted = [] { return false; };
    h.monotonic = [] { return 0.0; };
    return std::make_unique<KeymapEngine>(std::move(h),
                                          std::make_shared<platform::FakeKeyMappingStore>(), path);
}

// The engine's read, as at the start, and the move of a damaged file its
// writer makes after it, with the answer back on the main thread.
void loadAndSettle(KeymapEngine& e) {
    e.load();
    (void)e.flush();
    platform::drainMainQueue();
}

struct KeyMapAdaptor {
    static constexpr const char* file = "keymap.json";
    static void openAndChange(const fs::path& path) {
        auto e = engineOn(path);
        loadAndSettle(*e);
        KMProfile p;
        p.id = "*";
        p.name = "所有键盘";
        KMAction a;
        a.type = "key";
        a.usage = 5;
        p.base["4"] = a;
        e->setProfile(p);
        EXPECT_FALSE(e->save());
        ASSERT_TRUE(e->writeProblem());
    }
};

// The macro library lives in the key-map file; a macro added through the
// engine's one path of change.
struct MacroLibraryAdaptor {
    static constexpr const char* file = "keymap.json";
    static void openAndChange(const fs::path& path) {
        auto e = engineOn(path);
        loadAndSettle(*e);
        e->update([](KMConfig& c) {
            KMMacroDef m;
            m.id = "m1";
            m.name = "宏一";
            m.steps.push_back(KMStep{});
            c.macros = std::vector<KMMacroDef>{m};
        });
        ASSERT_TRUE(e->config().macros);
        EXPECT_FALSE(e->save());
    }
};

struct CalibrationAdaptor {
    static constexpr const char* file = "kb-calibration.json";
    static void openAndChange(const fs::path& path) {
        const auto r = CalibFile::write(path, {"kb", "测试键盘", "2026-12-27 10:00", {{1, 4}}});
        EXPECT_FALSE(r.ok);
    }
};

// The settings file: a change set, then the store closed, which writes what
// it holds.
struct SettingsAdaptor {
    static constexpr const char* file = "Ovik.ini";
    // The settings store names the copy it could not make in words of its own.
    static constexpr const char* refusedLine = "设置文件备份失败,不写入";
    static void openAndChange(const fs::path& path) {
        // What the store reports goes to the program's log, as at the start.
        auto s = platform::makeIniSettings(path.string(),
                                           [](const std::string& line) { LightsLog::write(line); });
        s->set("lights.test", "新");
        (void)s->flush(2.0);
        EXPECT_TRUE(s->writeProblem()) << "the write is refused";
    }
};

// The light shows' file has its one place in the data folder.
struct ShowsAdaptor {
    static constexpr const char* file = "shows.json";
    static fs::path place(const fs::path&) { return LightShowStore::file(); }
    static void openAndChange(const fs::path&) {
        LightShowStore::restartForTesting();
        ShowDef d;
        d.name = "新";
        d.segs = {{"极光", 10}};
        (void)LightShowStore::put(d, std::nullopt);
        EXPECT_TRUE(LightShowStore::flush()) << "the write is refused";
        // A second start with the same file in the way changes nothing either.
        LightShowStore::restartForTesting();
        (void)LightShowStore::put(d, std::nullopt);
        EXPECT_TRUE(LightShowStore::flush());
    }
    static void cleanUp() {
        StoreFile::damageSeen(LightShowStore::damageKey);
        LightShowStore::resetForTesting();
    }
};

// Where the store keeps its file: its own place, or `file` in the test's
// folder.
template <class A>
fs::path placeOf(const fs::path& dir) {
    if constexpr (requires { A::place(dir); }) {
        return A::place(dir);
    } else {
        return dir / A::file;
    }
}

template <class Store>
class DamagedStoreFile : public testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        dir = platform::dataDir() /
              ("damaged-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name())
                   .substr(0, 40));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
    testing_support::LogCapture log;
};

using Stores = testing::Types<PresetsAdaptor, ZonedEffectsAdaptor, KeyMapAdaptor,
                              MacroLibraryAdaptor, CalibrationAdaptor, ShowsAdaptor,
                              SettingsAdaptor>;
TYPED_TEST_SUITE(DamagedStoreFile, Stores);

TYPED_TEST(DamagedStoreFile, ADamagedFileThatCannotBeMovedAsideIsNeverWrittenOver) {
    const fs::path path = placeOf<TypeParam>(this->dir);
    const fs::path folder = path.parent_path();
    // A store with a folder of its own here: everything in it is checked;
    // in the shared data folder, the names beside the store's file.
    const bool ownFolder = folder == this->dir;
    const std::string name = path.filename().string();
    this->write(path, "garbage{");
    // Every name a copy could take in the next seconds is taken already.
    const std::vector<fs::path> taken = testing_support::takenCopyNames(folder, name);
    for (const fs::path& p : taken) this->write(p, "old copy");
    TypeParam::openAndChange(path);
    EXPECT_EQ(this->read(path), "garbage{");
    size_t others = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path() == path) continue;
        if (!ownFolder && !e.path().filename().string().starts_with(name)) continue;
        ++others;
        EXPECT_EQ(this->read(e.path()), "old copy") << e.path();
    }
    EXPECT_EQ(others, 3u * 100u) << "nothing added beside it";
    std::string refused = "备份名都被占了";
    if constexpr (requires { TypeParam::refusedLine; }) refused = TypeParam::refusedLine;
    EXPECT_GE(this->log.count(refused), 1u) << this->log.text();
    if (!ownFolder) {
        for (const fs::path& p : taken) fs::remove(p);
        fs::remove(path);
    }
    if constexpr (requires { TypeParam::cleanUp(); }) TypeParam::cleanUp();
}

}  // namespace
}  // namespace ovik
