// A large preset import killed (SIGKILL) at random moments, twenty times:
// after each kill both stores read back whole, each holding what it held
// before the import or everything the import gave it. Zoned effects are
// written before the presets that play them, so the one state between the
// two (effects in, presets not yet) points at nothing that is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "zones/custom_fx_store.h"
#include "zones/preset_transfer.h"
#include "platform/files/data_dir.h"
#include "platform/threads/serial_queue.h"
#include "presets/preset_codec.h"
#include "presets/preset_store.h"
#include "support/queue_settle.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

constexpr size_t kHad = 10, kHadDefs = 5, kImported = 300;

OvikPreset zonedPreset(const std::string& name) {
    CustomDef d;
    d.name = name;
    CustomDef::Zone z{"z", {}, "纯色", 1, std::string("#00FF00")};
    for (int k = 4; k < 40; ++k) z.keys.push_back(CustomDef::KeyId::hid(k));
    d.zones.push_back(z);
    OvikPreset p;
    p.name = name;
    p.created = "2026-01-01T00:00:00Z";
    p.base.kind = "custom";
    p.base.effect = name;
    p.custom = d;
    return p;
}

class ImportKill : public testing::Test {
  protected:
    void SetUp() override {
        dir = platform::dataDir() / "import-kill";
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::vector<OvikPreset> had;
        for (size_t i = 0; i < kHad; ++i) {
            OvikPreset p;
            p.name = "原有" + std::to_string(i);
            p.base.effect = "极光";
            had.push_back(p);
        }
        std::vector<CustomDef> hadDefs;
        for (size_t i = 0; i < kHadDefs; ++i) hadDefs.push_back(*zonedPreset("原有分区" + std::to_string(i)).custom);
        presetsBefore = PresetStore::encode(had).toStdString();
        defsBefore = CustomFxStore::encode(hadDefs).toStdString();
        std::vector<OvikPreset> big;
        for (size_t i = 0; i < kImported; ++i) big.push_back(zonedPreset("导入" + std::to_string(i)));
        importFile = dir / "big.ovikfx";
        std::ofstream(importFile, std::ios::binary)
            << PresetCodec::encode(big, "1", false).toStdString();
    }
    void TearDown() override { fs::remove_all(dir); }

    void resetStores() const {
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path() != importFile) fs::remove(e.path());
        }
        std::ofstream(dir / "presets.json", std::ios::binary) << presetsBefore;
        std::ofstream(dir / "customfx.json", std::ios::binary) << defsBefore;
    }

    // In a child: the import as the pop-over runs it, to its end.
    [[noreturn]] void importInChild(int ready) const {
        PresetStore presets(dir / "presets.json");
        presets.load();
        CustomFxStore custom(dir / "customfx.json");
        custom.load();
        platform::SerialQueue q("test.kill.import");
        bool done = false;
        PresetTransfer::Host host{
            [](const std::string& k, const std::string&) { return std::optional<std::string>(k); },
            [](const std::string&) { return true; }, {}, {}};
        const char go = 1;
        (void)!::write(ready, &go, 1);
        (void)PresetTransfer::importFiles(std::vector<fs::path>{importFile}, presets, custom,
                                          host, q, [&](const PresetTransfer::Message&) { done = true; });
        // The presets' write runs on their store's queue.
        for (int turn = 0; turn < 32 && !done; ++turn) {
            testing_support::settle(
                q, [&] { return done; }, 1);
            (void)presets.flush();
            platform::drainMainQueue();
        }
        ::_exit(done ? 0 : 3);
    }

    // Starts the child, kills it `after` its start (none: lets it finish);
    // whether it ended by the kill.
    bool run(std::optional<std::chrono::microseconds> after) const {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        EXPECT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            importInChild(fds[1]);
        }
        ::close(fds[1]);
        char got = 0;
        EXPECT_EQ(::read(fds[0], &got, 1), 1);
        ::close(fds[0]);
        // The moment of the kill is the point of the test, not a wait for
        // a thread.
        if (after) {
            std::this_thread::sleep_for(*after);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (!after) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        return WIFSIGNALED(status);
    }

    // What a fresh start reads: (presets, zoned effects), both whole.
    std::pair<size_t, size_t> readBack() const {
        PresetStore presets(dir / "presets.json");
        presets.load();
        CustomFxStore custom(dir / "customfx.json");
        custom.load();
        EXPECT_FALSE(presets.damage());
        EXPECT_FALSE(custom.damage());
        return {presets.items().size(), custom.defs().size()};
    }

    fs::path dir, importFile;
    std::string presetsBefore, defsBefore;
};

TEST_F(ImportKill, AKilledImportLeavesEveryStoreWholeBeforeOrAfter) {
    const std::pair<size_t, size_t> before{kHad, kHadDefs};
    const std::pair<size_t, size_t> effectsIn{kHad, kHadDefs + kImported};
    const std::pair<size_t, size_t> after{kHad + kImported, kHadDefs + kImported};

    // Once through, to know how long an import takes here.
    resetStores();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_FALSE(run(std::nullopt));
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - t0);
    ASSERT_EQ(readBack(), after);

    std::mt19937 rng(46);
    std::uniform_int_distribution<long long> at(0, whole.count() * 6 / 5);
    int seen[3] = {0, 0, 0};
    for (int i = 0; i < 20; ++i) {
        resetStores();
        (void)run(std::chrono::microseconds(at(rng)));
        const auto got = readBack();
        SCOPED_TRACE(i);
        EXPECT_TRUE(got == before || got == effectsIn || got == after)
            << got.first << " presets, " << got.second << " zoned effects";
        seen[got == before ? 0 : got == effectsIn ? 1 : 2] += 1;
    }
    // Which states the kills met is left to chance; each one is whole.
    EXPECT_EQ(seen[0] + seen[1] + seen[2], 20);
    std::fprintf(stderr, "killed before: %d, effects in: %d, after: %d\n", seen[0], seen[1], seen[2]);
}

}  // namespace
}  // namespace ovik
