// A large preset import killed (SIGKILL) in each state it passes through:
// before it wrote anything, while the zoned effects' file is being written,
// with the effects in and the presets not yet, while the presets' file is
// being written, and after both. After each kill both stores read back
// whole, each holding what it held before the import or everything the
// import gave it. Zoned effects are written before the presets that play
// them, so the one state between the two (effects in, presets not yet)
// points at nothing that is missing. The state a kill lands in is read off
// the stores' folder with the importer stopped, so the test knows which
// state each kill met rather than leaving it to chance.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "platform/files/data_dir.h"
#include "platform/threads/serial_queue.h"
#include "presets/preset_codec.h"
#include "presets/preset_store.h"
#include "support/queue_settle.h"
#include "zones/custom_fx_store.h"
#include "zones/preset_transfer.h"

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

// Where an import stands, as its stores' folder shows it.
enum class At { before, effectsWriting, effectsIn, presetsWriting, after };

const char* name(At at) {
    switch (at) {
        case At::before:
            return "before any write";
        case At::effectsWriting:
            return "while the zoned effects are written";
        case At::effectsIn:
            return "with the zoned effects in, the presets not yet";
        case At::presetsWriting:
            return "while the presets are written";
        case At::after:
            return "after both writes";
    }
    return "?";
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

    void resetStores() {
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path() != importFile) fs::remove(e.path());
        }
        std::ofstream(dir / "presets.json", std::ios::binary) << presetsBefore;
        std::ofstream(dir / "customfx.json", std::ios::binary) << defsBefore;
        presetsFile = inode(dir / "presets.json");
        defsFile = inode(dir / "customfx.json");
    }

    static ino_t inode(const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    // Where the import stands: a store's file replaced (a write renames a
    // new file over it) or its temporary beside it (a write on its way).
    At at() const {
        bool defsTmp = false, presetsTmp = false;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            defsTmp = defsTmp || n.starts_with("customfx.json.tmp-");
            presetsTmp = presetsTmp || n.starts_with("presets.json.tmp-");
        }
        if (inode(dir / "presets.json") != presetsFile) return At::after;
        if (presetsTmp) return At::presetsWriting;
        if (inode(dir / "customfx.json") != defsFile) return At::effectsIn;
        if (defsTmp) return At::effectsWriting;
        return At::before;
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
        // Each store's write runs on that store's queue.
        for (int turn = 0; turn < 32 && !done; ++turn) {
            testing_support::settle(
                q, [&] { return done; }, 1);
            (void)custom.flush();
            (void)presets.flush();
            platform::drainMainQueue();
        }
        ::_exit(done ? 0 : 3);
    }

    // Starts the child after resetting the stores; its pid once it is about
    // to import.
    pid_t start() {
        resetStores();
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
        return child;
    }

    // Lets a whole import run; whether it ended well.
    bool runToTheEnd() {
        const pid_t child = start();
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Starts an import and kills it once the folder shows `target` (or as
    // soon as it shows a later state: the window was missed). The importer
    // is stopped first, so the state read then is the one it is killed in;
    // that state is returned. The watch has a generous bound, a safety net
    // against a hang.
    At killAt(At target) {
        const pid_t child = start();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        At seen = at();
        while (seen < target && std::chrono::steady_clock::now() < end) seen = at();
        EXPECT_GE(seen, target) << "the import never got " << name(target);
        int status = 0;
        ::kill(child, SIGSTOP);
        EXPECT_EQ(::waitpid(child, &status, WUNTRACED), child);
        const At killed = at();
        if (WIFSTOPPED(status)) {
            ::kill(child, SIGKILL);
            EXPECT_EQ(::waitpid(child, &status, 0), child);
        }
        return killed;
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
    ino_t presetsFile = 0, defsFile = 0;  // the stores' files as reset
};

TEST_F(ImportKill, AKillInEachStateOfTheImportLeavesEveryStoreWhole) {
    const std::pair<size_t, size_t> before{kHad, kHadDefs};
    const std::pair<size_t, size_t> effectsIn{kHad, kHadDefs + kImported};
    const std::pair<size_t, size_t> after{kHad + kImported, kHadDefs + kImported};

    // Once through: the import ends well and both stores hold everything.
    ASSERT_TRUE(runToTheEnd());
    ASSERT_EQ(readBack(), after);

    // A kill in each state: the stores read back as that state left them,
    // a write on its way leaving the file it replaces whole. A write's
    // window is short, so a state is tried a few times before the test
    // gives up on hitting it.
    const struct {
        At target;
        std::pair<size_t, size_t> readsBack;
    } cases[] = {
        {At::before, before},       {At::effectsWriting, before},
        {At::effectsIn, effectsIn}, {At::presetsWriting, effectsIn},
        {At::after, after},
    };
    constexpr int kTries = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(name(c.target));
        bool hit = false;
        for (int i = 0; i < kTries && !hit; ++i) {
            const At killed = killAt(c.target);
            const std::pair<size_t, size_t> got = readBack();
            const auto expected = [&]() -> std::pair<size_t, size_t> {
                for (const auto& k : cases) {
                    if (k.target == killed) return k.readsBack;
                }
                return {};
            }();
            EXPECT_EQ(got, expected) << "killed " << name(killed) << ": " << got.first
                                     << " presets, " << got.second << " zoned effects";
            hit = killed == c.target;
        }
        EXPECT_TRUE(hit) << "no kill of " << kTries << " landed there";
    }
}

}  // namespace
}  // namespace ovik
