// The one preset store and the one zoned-effect store read their files at
// the start on their own queues, so that the GUI thread never reads them.
// The only tests in this binary that make the process's stores.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zones/custom_fx_store.h"
#include "platform/files/data_dir.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "platform/files/store_damage.h"
#include "presets/preset_store.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> asides(const std::string& name) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(platform::dataDir())) {
        if (e.path().filename().string().starts_with(name + ".damaged-")) out.push_back(e.path());
    }
    return out;
}

TEST(SharedStoresStart, TheStartsReadsRunOnTheStoresQueues) {
    platform::installSettings(platform::makeMemorySettings());
    fs::create_directories(platform::dataDir());
    const fs::path presets = platform::dataDir() / "presets.json";
    const fs::path customfx = platform::dataDir() / "customfx.json";
    for (const auto& p : {presets, customfx}) {
        for (const auto& a : asides(p.filename().string())) fs::remove_all(a);
        std::ofstream(p, std::ios::binary) << "[1, 2";
    }
    ASSERT_FALSE(StoreFile::unseenDamage(PresetStore::damageKey));
    ASSERT_FALSE(StoreFile::unseenDamage(CustomFxStore::damageKey));

    PresetStore::loadShared();
    CustomFxStore::loadShared();
    PresetStore::loadShared();  // a second call reads nothing more
    ASSERT_TRUE(platform::sharedQueue("ovik.presets").sync([] {}));
    ASSERT_TRUE(platform::sharedQueue("ovik.customfx").sync([] {}));
    // Both files were read (and the damage noted) by the queues, before
    // anything here asked for either store.
    const auto presetNote = StoreFile::unseenDamage(PresetStore::damageKey);
    const auto fxNote = StoreFile::unseenDamage(CustomFxStore::damageKey);
    ASSERT_TRUE(presetNote);
    ASSERT_TRUE(fxNote);
    EXPECT_EQ(presetNote->damage.why, "不是 JSON 对象");
    EXPECT_EQ(fxNote->damage.why, "不是 JSON 对象");
    EXPECT_FALSE(fs::exists(presets));
    EXPECT_FALSE(fs::exists(customfx));

    // The stores are what the queues read: once, with the files aside.
    EXPECT_TRUE(PresetStore::shared().items().empty());
    ASSERT_TRUE(PresetStore::shared().damage());
    ASSERT_TRUE(PresetStore::shared().damage()->copy);
    EXPECT_EQ(read(*PresetStore::shared().damage()->copy), "[1, 2");
    EXPECT_EQ(asides("presets.json").size(), 1u);
    EXPECT_TRUE(CustomFxStore::shared().names().empty());
    ASSERT_TRUE(CustomFxStore::shared().damage());
    ASSERT_TRUE(CustomFxStore::shared().damage()->copy);
    EXPECT_EQ(read(*CustomFxStore::shared().damage()->copy), "[1, 2");
    EXPECT_EQ(asides("customfx.json").size(), 1u);

    for (const auto& name : {"presets.json", "customfx.json"}) {
        for (const auto& a : asides(name)) fs::remove_all(a);
    }
}

}  // namespace
}  // namespace ovik
