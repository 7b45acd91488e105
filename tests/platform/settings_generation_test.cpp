// The settings' change counter, which per-frame readers use to keep a value
// until the settings change. Every store moves it the same way.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/files/settings.h"

namespace ovik::platform {
namespace {

namespace fs = std::filesystem;

struct Store {
    std::string name;
    std::function<std::unique_ptr<Settings>(const fs::path& dir)> make;
};

void PrintTo(const Store& s, std::ostream* os) {
    *os << s.name;
}

class SettingsGeneration : public ::testing::TestWithParam<Store> {
  protected:
    SettingsGeneration() {
        char tmpl[] = "/tmp/ovik-settings-gen-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~SettingsGeneration() override {
        // Back to a store with no file before the folder goes.
        installSettings(makeMemorySettings());
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_P(SettingsGeneration, MovesOnEveryWriteAndRemovalAndWhenAStoreIsInstalled) {
    const uint64_t before = settingsGeneration();
    installSettings(GetParam().make(dir_));
    Settings& s = settings();
    const uint64_t g0 = s.generation();
    EXPECT_NE(g0, before) << "installing moves it";
    EXPECT_EQ(s.generation(), g0);  // reads leave it
    (void)s.number("gen.test", 1);
    (void)s.contains("gen.test");
    (void)s.keys();
    EXPECT_EQ(s.generation(), g0);

    s.set("gen.test", 2.0);
    const uint64_t g1 = s.generation();
    EXPECT_NE(g1, g0);
    s.set("gen.test", 2.0);  // the same value again still counts
    const uint64_t g2 = s.generation();
    EXPECT_NE(g2, g1);
    s.remove("gen.test");
    const uint64_t g3 = s.generation();
    EXPECT_NE(g3, g2);
    EXPECT_FALSE(s.contains("gen.test"));
    // A flush writes but changes nothing a reader keeps.
    EXPECT_TRUE(s.flush(10));
    EXPECT_EQ(s.generation(), g3);

    // A new store (empty, like the one every test binary starts with): a
    // reader that kept a value from the old one must read again.
    Settings* old = &settings();
    installSettings(makeMemorySettings());
    EXPECT_NE(settings().generation(), g3);
    EXPECT_NE(&settings(), old);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, SettingsGeneration,
    ::testing::Values(Store{"memory", [](const fs::path&) { return makeMemorySettings(); }},
                      Store{"ini",
                            [](const fs::path& dir) {
                                return makeIniSettings((dir / "Ovik.ini").string());
                            }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ovik::platform
