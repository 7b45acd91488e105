// The zoned effects' file is written on the store's queue: a burst of
// changes reaches it in one write of the newest list, each save is told how
// its write went, a restart reads back every definition, and the file never
// passes the cap its reader reads up to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/data_dir.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/queue_settle.h"
#include "support/unwritable_file.h"
#include "zones/custom_fx_store.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
using K = CustomDef::KeyId;

class CustomFxWrites : public testing::Test {
  protected:
    void SetUp() override {
        dir =
            platform::dataDir() /
            ("cfxw-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static CustomDef def(const std::string& name, const std::string& effect = "纯色",
                         int keys = 1) {
        CustomDef d;
        d.name = name;
        CustomDef::Zone z{"z", {}, effect, 1, std::nullopt};
        for (int k = 1; k <= keys; ++k) z.keys.push_back(K::hid(k));
        d.zones.push_back(std::move(z));
        return d;
    }
    static std::vector<std::string> namesIn(const fs::path& file) {
        CustomFxStore back(file);
        back.load();
        std::vector<std::string> out;
        for (const auto& d : back.defs()) out.push_back(d.name);
        return out;
    }

    fs::path dir;
    testing_support::LogCapture log;
};

TEST_F(CustomFxWrites, ABurstOfChangesIsWrittenOnceWithTheNewestList) {
    platform::SerialQueue q("test.cfx.writes");
    testing_support::Gate gate;
    CustomFxStore s(dir / "customfx.json", &q);
    std::vector<std::string> told;
    s.onReplaced = [&](const std::string& old, const CustomDef& d) {
        told.push_back(old + ">" + d.name);
    };
    // The queue is busy until the test opens the gate: every change below
    // returns at once and waits for the writer.
    q.async([&gate] { (void)gate.wait("the burst to be made"); });
    int outcomes = 0, ok = 0;
    const auto tell = [&](const StoreFile::WriteResult& r) {
        ++outcomes;
        ok += r.ok() ? 1 : 0;
    };
    ASSERT_TRUE(s.store(def("甲"), std::nullopt, tell).ok());
    ASSERT_TRUE(s.store(def("乙", "极光"), std::string("甲"), tell).ok());
    EXPECT_EQ(s.put(def("丙"), std::nullopt), "丙");
    EXPECT_EQ(s.put(def("丁"), std::nullopt), "丁");
    s.remove("丙");
    ASSERT_TRUE(s.store(def("乙", "海浪"), std::string("乙"), tell).ok());
    EXPECT_EQ(s.writes(), 0) << "nothing was written while the queue was held";
    EXPECT_FALSE(fs::exists(dir / "customfx.json"));
    EXPECT_EQ(outcomes, 0);
    EXPECT_TRUE(told.empty()) << "no rename is followed before it is in the file";

    gate.open();
    testing_support::settle(q, [&] { return outcomes == 3; });
    EXPECT_EQ(outcomes, 3);
    EXPECT_EQ(ok, 3);
    EXPECT_EQ(s.writes(), 1) << "one write for the whole burst";
    EXPECT_EQ(s.writeProblem(), std::nullopt);
    EXPECT_EQ(told, (std::vector<std::string>{"甲>乙", "乙>乙"}));

    // A restart reads back every definition, the newest of each.
    CustomFxStore back(dir / "customfx.json");
    back.load();
    ASSERT_EQ(back.defs().size(), 2u);
    EXPECT_EQ(back.defs()[0].name, "丁");
    EXPECT_EQ(back.defs()[1].name, "乙");
    EXPECT_EQ(back.defs()[1].zones[0].effect, "海浪");
}

// Two saves, the first written, the second refused by the disk: only the
// second goes, the list keeps the first as written, and a restart agrees.
TEST_F(CustomFxWrites, AFailedWriteTakesBackOnlyTheSaveItHeld) {
    platform::SerialQueue q("test.cfx.writes");
    const fs::path folder = dir / "folder";
    fs::create_directories(folder);
    CustomFxStore s(folder / "customfx.json", &q);
    std::vector<StoreFile::WriteResult> outcomes;
    const auto tell = [&](const StoreFile::WriteResult& r) { outcomes.push_back(r); };
    ASSERT_TRUE(s.store(def("甲"), std::nullopt, tell).ok());
    testing_support::settle(q, [&] { return outcomes.size() == 1; });
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].ok());

    // The folder becomes a file: the next write cannot be made.
    fs::remove_all(folder);
    std::ofstream(folder) << "a file where the folder should be";
    ASSERT_TRUE(s.store(def("甲", "极光"), std::string("甲"), tell).ok());
    ASSERT_TRUE(s.store(def("乙"), std::nullopt, tell).ok());
    EXPECT_EQ(s.defs().size(), 2u) << "in the list while the write is on its way";
    testing_support::settle(q, [&] { return outcomes.size() == 3; });
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_FALSE(outcomes[1].ok());
    EXPECT_FALSE(outcomes[2].ok());
    ASSERT_EQ(s.defs().size(), 1u);
    EXPECT_EQ(s.defs()[0], def("甲")) << "the written one stands";
    ASSERT_TRUE(s.writeProblem());

    // Two saves of one definition in one failed write: both go, the later
    // one giving back the earlier, which goes too.
    outcomes.clear();
    ASSERT_TRUE(s.store(def("丙"), std::nullopt, tell).ok());
    ASSERT_TRUE(s.store(def("丙", "极光"), std::string("丙"), tell).ok());
    testing_support::settle(q, [&] { return outcomes.size() == 2; });
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_FALSE(outcomes[0].ok());
    EXPECT_FALSE(outcomes[1].ok());
    ASSERT_EQ(s.defs().size(), 1u);
    EXPECT_EQ(s.defs()[0], def("甲"));

    fs::remove(folder);
    fs::create_directories(folder);
    (void)s.save();
    testing_support::settle(q, [&] { return s.writes() == 2; });
    EXPECT_EQ(namesIn(folder / "customfx.json"), std::vector<std::string>{"甲"});
}

// The cap on both sides: a list whose file is exactly maxBytes is taken,
// written and read back whole; one byte more is refused before anything
// changes, in memory and on disk.
TEST_F(CustomFxWrites, TheFileReachesTheCapAndNoFurther) {
    const fs::path file = dir / "customfx.json";
    // About 120 kB each: a few dozen fill the store to just below its cap.
    std::vector<CustomDef> fill;
    while (true) {
        fill.push_back(def("填充 " + std::to_string(fill.size()), "纯色", 4000));
        if (size_t(CustomFxStore::encode(fill).size()) > CustomFxStore::maxBytes - 150'000) break;
    }
    {
        std::ofstream out(file, std::ios::binary);
        out << CustomFxStore::encode(fill).toStdString();
    }
    // The last definition's effect name is as long as makes the file whole.
    const auto last = [](size_t n) { return def("最后", std::string(n, 'x')); };
    std::vector<CustomDef> probe = fill;
    probe.insert(probe.begin(), last(1));
    const size_t at1 = size_t(CustomFxStore::encode(probe).size());
    ASSERT_LT(at1, CustomFxStore::maxBytes);
    const size_t fits = 1 + (CustomFxStore::maxBytes - at1);
    probe.front() = last(fits);
    ASSERT_EQ(size_t(CustomFxStore::encode(probe).size()), CustomFxStore::maxBytes);

    platform::SerialQueue q("test.cfx.writes");
    CustomFxStore s(file, &q);
    s.load();
    ASSERT_EQ(s.defs().size(), fill.size());
    std::vector<StoreFile::WriteResult> outcomes;
    const auto tell = [&](const StoreFile::WriteResult& r) { outcomes.push_back(r); };

    // One byte over: refused at once, nothing changes.
    const auto over = s.store(last(fits + 1), std::nullopt, tell);
    EXPECT_FALSE(over.ok());
    EXPECT_EQ(over.write.error, CustomFxStore::fullText());
    EXPECT_EQ(over.write.error, "分区灯效已经存满了（文件最多 4 MB）");
    EXPECT_EQ(s.defs().size(), fill.size());
    EXPECT_EQ(s.put(last(fits + 1), std::nullopt), "最后");
    EXPECT_EQ(s.defs().size(), fill.size()) << "put() is refused the same way";

    // Exactly the cap: taken, written, read back.
    const auto whole = s.store(last(fits), std::nullopt, tell);
    ASSERT_TRUE(whole.ok()) << whole.write.error;
    testing_support::settle(q, [&] { return outcomes.size() == 1; });
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].ok()) << outcomes[0].error;
    EXPECT_EQ(fs::file_size(file), CustomFxStore::maxBytes);
    {
        CustomFxStore back(file);
        back.load();
        EXPECT_EQ(back.defs().size(), fill.size() + 1);
        EXPECT_EQ(back.damage(), std::nullopt);
    }

    // Full now: a longer name for the last one is refused, a shorter one
    // goes through.
    const auto longer = s.store(last(fits + 1), std::string("最后"), tell);
    EXPECT_FALSE(longer.ok());
    EXPECT_EQ(longer.write.error, CustomFxStore::fullText());
    EXPECT_EQ(s.defs().front(), last(fits));
    const auto shorter = s.store(last(fits - 1), std::string("最后"), tell);
    EXPECT_TRUE(shorter.ok());
    testing_support::settle(q, [&] { return outcomes.size() == 2; });
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[1].ok());
    EXPECT_EQ(fs::file_size(file), CustomFxStore::maxBytes - 1);
}

// An import's write comes after an editor's save already written and told
// saved: the file never goes back to the list the import took, and when the
// import cannot be written on top of the newest list it is told it failed
// and nothing of it is kept.
TEST_F(CustomFxWrites, AnImportNeverUndoesASaveWrittenBeforeIt) {
    platform::SerialQueue q("test.cfx.writes");
    testing_support::Gate gate;
    const fs::path file = dir / "customfx.json";
    CustomFxStore s(file, &q);
    std::vector<StoreFile::WriteResult> saves, imports;
    const auto tell = [&](const StoreFile::WriteResult& r) { saves.push_back(r); };
    q.async([&gate] { (void)gate.wait("the saves and the import to be made"); });
    ASSERT_TRUE(s.store(def("甲"), std::nullopt, tell).ok());
    // The import takes the list with 甲 in it; 乙 joins the write that is
    // waiting already, ahead of the import's.
    std::vector<CustomDef> withImport = s.defs();
    withImport.insert(withImport.begin(), def("导入", "极光"));
    s.importWhenWritten({def("导入", "极光")}, withImport, s.version(),
                        [&](const StoreFile::WriteResult& r) { imports.push_back(r); });
    ASSERT_TRUE(s.store(def("乙"), std::nullopt, tell).ok());
    // Every write after those two is refused by the disk.
    testing_support::UnwritableFile unwritable(file);
    q.async([&unwritable] { unwritable.block(); });
    gate.open();
    testing_support::settle(q, [&] { return saves.size() == 2 && imports.size() == 1; });
    // Whatever is still on its way is written before the file comes back.
    (void)s.flush();
    unwritable.restore();

    ASSERT_EQ(saves.size(), 2u);
    EXPECT_TRUE(saves[0].ok());
    EXPECT_TRUE(saves[1].ok());
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_FALSE(imports[0].ok()) << "the import never reached the file";
    std::vector<std::string> kept;
    for (const auto& d : s.defs()) kept.push_back(d.name);
    EXPECT_EQ(kept, (std::vector<std::string>{"乙", "甲"}));
    EXPECT_EQ(namesIn(file), (std::vector<std::string>{"乙", "甲"}))
        << "a restart finds every save told saved";
}

// The quit writes an import in place while an editor's save still waits on
// the store's queue behind other work: whatever the one write that holds
// them does, each is told how it went, and a restart finds what was told
// kept: the save in the file or the editor told it was not saved, the
// import likewise.
TEST_F(CustomFxWrites, AnImportTheQuitWritesWhileASaveWaitsKeepsWhatEachWasTold) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the write fails" : "the write goes through");
        const fs::path file = dir / (fails ? "failing" : "sound") / "customfx.json";
        fs::create_directories(file.parent_path());
        platform::SerialQueue q("test.cfx.quit");
        testing_support::Gate gate;
        std::vector<StoreFile::WriteResult> saves, imports;
        std::vector<std::string> kept;
        {
            CustomFxStore s(file, &q);
            q.async([&gate] { (void)gate.wait("the save and the import to be made"); });
            ASSERT_TRUE(s.store(def("甲"), std::nullopt,
                                [&](const StoreFile::WriteResult& r) { saves.push_back(r); })
                            .ok());
            // The quit: the queue takes no more work and still runs what it holds.
            EXPECT_FALSE(q.drainFor(0));
            testing_support::UnwritableFile unwritable(file);
            if (fails) unwritable.block();
            std::vector<CustomDef> withImport = s.defs();
            withImport.insert(withImport.begin(), def("导入", "极光"));
            s.importWhenWritten({def("导入", "极光")}, withImport, s.version(),
                                [&](const StoreFile::WriteResult& r) { imports.push_back(r); });
            unwritable.restore();
            gate.open();
            ASSERT_TRUE(q.drainFor(10)) << "the queue never finished";
            for (int turn = 0; turn < 4; ++turn) platform::drainMainQueue();
            for (const auto& d : s.defs()) kept.push_back(d.name);
        }
        ASSERT_EQ(saves.size(), 1u);
        ASSERT_EQ(imports.size(), 1u);
        const std::vector<std::string> back = namesIn(file);
        const auto holds = [&back](const char* name) {
            return std::find(back.begin(), back.end(), name) != back.end();
        };
        EXPECT_EQ(holds("甲"), saves[0].ok()) << "the save is in the file as the editor was told";
        EXPECT_EQ(holds("导入"), imports[0].ok()) << "the import is in the file as it was told";
        EXPECT_EQ(back, kept) << "the restart finds the list the run ended with";
        if (!fails) {
            EXPECT_EQ(back, (std::vector<std::string>{"导入", "甲"}));
        }
    }
}

}  // namespace
}  // namespace ovik
