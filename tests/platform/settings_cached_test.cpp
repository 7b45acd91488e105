// Settings kept in memory by their readers: a cached value is read from the
// store again only after the settings changed, and watchers hear of changes
// on the main thread, once per burst of writes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/threads/main_queue.h"
#include "platform/files/settings.h"
#include "support/counting_settings.h"

namespace ovik::platform {
namespace {

using testing_support::CountingSettings;

class SettingsCache : public testing::Test {
  protected:
    void SetUp() override {
        reads = 0;
        auto store = std::make_unique<CountingSettings>(reads);
        installSettings(std::move(store));
        drainMainQueue();  // the installation's own notice
    }
    void TearDown() override {
        drainMainQueue();
        installSettings(makeMemorySettings());
        drainMainQueue();
    }
    // Shared by every store installed here: a store outlives its test.
    static inline std::atomic<int> reads{0};
};

TEST_F(SettingsCache, ReadsTheStoreOnlyAfterAChange) {
    settings().set("cache.level", int64_t{3});
    SettingsCached<int64_t> level([](const Settings& s) { return s.integer("cache.level", 0); });
    const int before = reads.load();
    EXPECT_EQ(level.get(), 3);
    EXPECT_EQ(reads.load(), before + 1);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(level.get(), 3);
    EXPECT_EQ(reads.load(), before + 1) << "nothing changed: the store is not asked again";

    // A write of any key, from another thread, moves the generation.
    std::thread writer([] { settings().set("cache.level", int64_t{7}); });
    writer.join();
    EXPECT_EQ(level.get(), 7);
    EXPECT_EQ(reads.load(), before + 2);
    EXPECT_EQ(level.get(), 7);
    EXPECT_EQ(reads.load(), before + 2);

    settings().remove("cache.level");
    EXPECT_EQ(level.get(), 0) << "removed: the default";

    // A new store: what the old one held is gone.
    settings().set("cache.level", int64_t{9});
    EXPECT_EQ(level.get(), 9);
    installSettings(makeMemorySettings());
    EXPECT_EQ(level.get(), 0);
}

TEST_F(SettingsCache, ResetReadsAgainWithoutAChange) {
    settings().set("cache.flag", true);
    SettingsCached<bool> flag([](const Settings& s) { return s.boolean("cache.flag", false); });
    EXPECT_TRUE(flag.get());
    const int before = reads.load();
    flag.reset();
    EXPECT_TRUE(flag.get());
    EXPECT_EQ(reads.load(), before + 1);
}

TEST_F(SettingsCache, WatchersHearEachBurstOnceOnTheMainThreadUntilDropped) {
    int calls = 0;
    std::thread::id ranOn;
    auto watch = onSettingsChanged([&] {
        ++calls;
        ranOn = std::this_thread::get_id();
    });
    drainMainQueue();
    EXPECT_EQ(calls, 0) << "nothing changed yet";

    std::thread writer([] {
        settings().set("watch.a", 1);
        settings().set("watch.b", 2);
        settings().remove("watch.a");
    });
    writer.join();
    EXPECT_EQ(calls, 0) << "not on the writing thread";
    drainMainQueue();
    EXPECT_EQ(calls, 1) << "three writes before the call ran: one call";
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    settings().set("watch.a", 3);
    drainMainQueue();
    EXPECT_EQ(calls, 2);
    installSettings(makeMemorySettings());
    drainMainQueue();
    EXPECT_EQ(calls, 3) << "a new store is a change";

    watch.reset();
    settings().set("watch.a", 4);
    drainMainQueue();
    EXPECT_EQ(calls, 3) << "dropped: no more calls";
}

TEST_F(SettingsCache, AWatcherThatWritesIsCalledOnceMoreNotForEver) {
    int calls = 0;
    auto writing = onSettingsChanged([&] {
        if (calls++ == 0) settings().set("watch.c", 1);
    });
    settings().set("watch.d", 1);
    for (int i = 0; i < 4; ++i) drainMainQueue();
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace ovik::platform
