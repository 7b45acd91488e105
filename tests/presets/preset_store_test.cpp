// The preset store: its file is written atomically, a damaged file is kept
// aside and never overwritten, and the list operations.
#include "presets/preset_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/files/data_dir.h"
#include "platform/files/settings.h"
#include "platform/files/store_damage.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "presets/preset_sync.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/queue_settle.h"
#include "support/unwritable_file.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

class PresetStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        dir = platform::dataDir() /
              ("presets-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        ::chmod(dir.c_str(), 0700);
        fs::remove_all(dir);
    }
    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<fs::path> aside() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().filename().string().starts_with("presets.json.damaged-")) {
                out.push_back(e.path());
            }
        }
        return out;
    }
    static OvikPreset named(const std::string& n) {
        OvikPreset p;
        p.name = n;
        p.base.effect = "极光";
        return p;
    }
    fs::path dir;
    testing_support::LogCapture log;
};

TEST_F(PresetStoreTest, MissingFileThenFirstAddCreatesIt) {
    PresetStore s(dir / "presets.json");
    s.load();
    EXPECT_TRUE(s.items().empty());
    s.add(named("一"));
    EXPECT_EQ(s.flush(), std::nullopt);
    PresetStore again(dir / "presets.json");
    again.load();
    ASSERT_EQ(again.items().size(), 1u);
    EXPECT_EQ(again.items()[0].name, "一");
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1);
}

// The file names the program that wrote it by the build's version.
TEST_F(PresetStoreTest, TheFileCarriesTheBuildsVersion) {
    PresetStore s(dir / "presets.json");
    s.load();
    s.add(named("一"));
    EXPECT_EQ(s.flush(), std::nullopt);
    const std::string text = read(dir / "presets.json");
    EXPECT_NE(text.find(std::string("\"app\": \"") + OVIK_BUILD_VERSION + "\""), std::string::npos)
        << text;
}

TEST_F(PresetStoreTest, DamagedFilesAreKeptAsideAndNeverOverwritten) {
    const std::string cases[] = {"not json at all", "[1, 2]", "{\"x\": 1}", "{\"presets\": {}}"};
    for (const auto& text : cases) {
        for (const auto& p : aside()) fs::remove(p);
        write(dir / "presets.json", text);
        PresetStore s(dir / "presets.json");
        s.load();
        EXPECT_TRUE(s.items().empty()) << text;
        s.add(named("新"));
        EXPECT_EQ(s.flush(), std::nullopt) << text;
        const auto kept = aside();
        ASSERT_EQ(kept.size(), 1u) << text;
        EXPECT_EQ(read(kept[0]), text);
        PresetStore again(dir / "presets.json");
        again.load();
        ASSERT_EQ(again.items().size(), 1u);
        EXPECT_EQ(again.items()[0].name, "新");
    }
    EXPECT_GE(log.count("读不了"), 4u);
}

// What the store found damaged is kept for the user to be told: which
// file, why and where the copy went, also after a later load finds the
// place empty; a good file never reports damage.
TEST_F(PresetStoreTest, TheDamageIsRememberedWithTheCopysPlace) {
    write(dir / "presets.json", R"({"presets": [{"name": "a", "base": {"effect": "x"}}]})");
    PresetStore good(dir / "presets.json");
    good.load();
    EXPECT_EQ(good.damage(), std::nullopt);

    write(dir / "presets.json", "[1, 2]");
    PresetStore s(dir / "presets.json");
    s.load();
    ASSERT_TRUE(s.damage().has_value());
    EXPECT_EQ(s.damage()->file, dir / "presets.json");
    EXPECT_EQ(s.damage()->why, "不是 JSON 对象");
    ASSERT_TRUE(s.damage()->copy.has_value());
    ASSERT_EQ(aside().size(), 1u);
    EXPECT_EQ(*s.damage()->copy, aside().front());
    s.load();
    ASSERT_TRUE(s.damage().has_value()) << "the file went aside; the user still has to hear of it";
    EXPECT_EQ(*s.damage()->copy, aside().front());
}

TEST_F(PresetStoreTest, MalformedEntriesAreSkippedNotTheFile) {
    write(
        dir / "presets.json",
        R"({"presets": [{"name": "a", "base": {"effect": "x"}}, 7, {"name": "b", "base": {"effect": "y"}}]})");
    const std::string original = read(dir / "presets.json");
    PresetStore s(dir / "presets.json");
    s.load();
    ASSERT_EQ(s.items().size(), 2u);
    EXPECT_EQ(s.items()[1].name, "b");
    EXPECT_TRUE(aside().empty()) << "nothing moves before a write";
    // Named for the user: which entry, and that the rest is kept.
    ASSERT_TRUE(s.damage());
    EXPECT_TRUE(s.damage()->partial);
    EXPECT_EQ(s.damage()->why, "1 个组合读不出来（第 2 个），已跳过，其余的照常");
    const auto note = StoreFile::unseenDamage("presets");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->what, "灯效组合");
    EXPECT_TRUE(note->damage.partial);
    // The first write keeps the file as it was beside it; later ones add
    // nothing more.
    ASSERT_TRUE(s.add(named("c")).ok());
    EXPECT_EQ(s.flush(), std::nullopt);
    ASSERT_EQ(aside().size(), 1u);
    EXPECT_EQ(read(aside()[0]), original);
    ASSERT_TRUE(s.add(named("d")).ok());
    EXPECT_EQ(s.flush(), std::nullopt);
    EXPECT_EQ(aside().size(), 1u);
    PresetStore again(dir / "presets.json");
    again.load();
    EXPECT_EQ(again.items().size(), 4u);
    EXPECT_FALSE(again.damage());
}

// A damaged file that cannot be moved aside: the rule every store keeps,
// tested over all of them in tests/zones/damaged_store_test.cpp.

TEST_F(PresetStoreTest, SaveReportsAFailedWrite) {
    PresetStore s(dir / "no-such-dir-file" / "presets.json");
    write(dir / "no-such-dir-file", "a file where the folder should be");
    s.load();
    (void)s.save();
    // The write runs on the store's queue; its outcome is kept.
    const auto why = s.flush();
    ASSERT_TRUE(why.has_value());
    EXPECT_FALSE(why->empty());
    EXPECT_EQ(s.writeProblem(), why);
    EXPECT_EQ(s.writes(), 0);
}

TEST_F(PresetStoreTest, ListOperations) {
    PresetStore s(dir / "presets.json");
    s.load();
    s.add(named("Q"));
    s.add(std::vector<OvikPreset>{named("P1"), named("P2")});
    EXPECT_EQ(s.flush(), std::nullopt);
    ASSERT_EQ(s.items().size(), 3u);
    EXPECT_EQ(s.items()[0].name, "P1");
    EXPECT_EQ(s.items()[2].name, "Q");
    const auto before = fs::last_write_time(dir / "presets.json");
    s.rename(0, "P1");
    s.rename(0, "   ");
    EXPECT_EQ(s.flush(), std::nullopt);
    EXPECT_EQ(fs::last_write_time(dir / "presets.json"), before);
    s.rename(0, "P2");
    EXPECT_EQ(s.items()[0].name, "P2 (2)");
    s.rename(1, std::string(60, 'n'));
    EXPECT_EQ(s.items()[1].name, std::string(40, 'n'));
    s.remove(7);
    s.remove(2);
    EXPECT_EQ(s.items().size(), 2u);
}

TEST_F(PresetStoreTest, CustomLinks) {
    CustomDef d;
    d.name = "旧";
    d.zones.push_back({"z", {CustomDef::KeyId::hid(4)}, "极光", 1, std::nullopt});
    OvikPreset carry = named("c");
    carry.base.kind = "custom";
    carry.base.effect = "旧";
    carry.custom = d;
    OvikPreset other = carry;
    other.name = "d";
    other.custom->zones.push_back({"y", {}, "极光", 2, std::nullopt});
    OvikPreset reactive = named("r");
    reactive.base.effect = "旧";

    PresetStore s(dir / "presets.json");
    s.load();
    s.add(std::vector<OvikPreset>{carry, other, reactive});
    CustomDef renamed = d;
    renamed.name = "新";
    s.syncCustom("旧", renamed);
    EXPECT_EQ(s.items()[0].base.effect, "新");
    EXPECT_EQ(s.items()[0].custom->name, "新");
    EXPECT_EQ(s.items()[1].base.effect, "旧");
    EXPECT_EQ(s.items()[2].base.effect, "旧");

    // Matching a preset to the store: same name and content first.
    CustomDef same1 = d, same2 = d, sameName = other.custom.value();
    same1.name = "甲";
    same2.name = "旧";
    EXPECT_EQ(PresetSync::resolveCustom(carry, {same1, same2}), "旧");
    EXPECT_EQ(PresetSync::resolveCustom(carry, {same1}), "甲");
    sameName.name = "旧";
    EXPECT_EQ(PresetSync::resolveCustom(carry, {sameName}), std::nullopt);
    EXPECT_EQ(PresetSync::resolveCustom(carry, {}), std::nullopt);

    s.relinkCustom(2, "x");
    EXPECT_EQ(s.items()[2].base.effect, "旧");
    s.relinkCustom(1, "x");
    EXPECT_EQ(s.items()[1].custom->name, "x");
}

}  // namespace
}  // namespace ovik

namespace ovik {
namespace {

// The presets of a store filled close to its cap: `n` presets of about 10 KB.
std::vector<OvikPreset> heavy(size_t n) {
    std::vector<OvikPreset> out;
    for (size_t i = 0; i < n; ++i) {
        OvikPreset p;
        p.name = "重" + std::to_string(i);
        p.created = "2026-01-01T00:00:00Z";
        p.base.effect = "极光";
        p.base.opts["pad"] = std::string(10000, char('a' + i % 26));
        out.push_back(std::move(p));
    }
    return out;
}

// A preset that, put on top of `list`, makes the file exactly `bytes` long
// (its creation text takes up the rest), measured with the real encoder.
OvikPreset fitting(const std::vector<OvikPreset>& list, size_t bytes) {
    OvikPreset p;
    p.name = "满";
    p.base.effect = "极光";
    std::vector<OvikPreset> all{p};
    all.insert(all.end(), list.begin(), list.end());
    const size_t without = size_t(PresetStore::encode(all).size());
    p.created = std::string(bytes - without, 'c');
    return p;
}

// What the store counts for its file is what the encoder writes, for lists
// of every shape (empty, one, many; names and options in other scripts; a
// zoned effect carried along).
TEST_F(PresetStoreTest, TheSizeItKeepsIsTheSizeOfTheFile) {
    OvikPreset zoned = named("分区");
    zoned.base.kind = "custom";
    zoned.base.effect = "角落";
    CustomDef d;
    d.name = "角落";
    d.zones.push_back({"z",
                       {CustomDef::KeyId::hid(4), CustomDef::KeyId::hid(5)},
                       "纯色",
                       1,
                       std::string("#00FF00")});
    zoned.custom = d;
    OvikPreset overlaid = named("叠加 \"引号\" / 斜杠");
    overlaid.overlay.effect = "涟漪";
    overlaid.base.opts["颜色"] = "#FF0000";
    PresetStore s(dir / "presets.json");
    s.load();
    EXPECT_EQ(s.fileBytes(), size_t(PresetStore::encode({}).size()));
    s.add(named("一"));
    s.add(std::vector<OvikPreset>{zoned, overlaid, named("三")});
    s.rename(1, "改过的名字");
    s.remove(2);
    s.add(heavy(3));
    EXPECT_EQ(s.flush(), std::nullopt);
    EXPECT_EQ(s.fileBytes(), fs::file_size(dir / "presets.json"));
    EXPECT_EQ(s.fileBytes(), size_t(PresetStore::encode(s.items()).size()));
    // And as read back from the file at the next start.
    PresetStore again(dir / "presets.json");
    again.load();
    EXPECT_EQ(again.fileBytes(), fs::file_size(dir / "presets.json"));
}

// The cap is 4 MiB (4,194,304 bytes), what the reader reads: a store is
// filled up to it exactly and not one byte past, a rename that would pass it
// is refused (the name stays), and the next start reads every preset.
TEST_F(PresetStoreTest, AFullStoreTakesNoByteMoreAndReadsBackWhole) {
    constexpr size_t cap = 4194304;
    ASSERT_EQ(PresetStore::maxBytes, cap);
    const fs::path file = dir / "presets.json";
    const auto base = heavy(360);
    PresetStore s(file);
    s.load();
    ASSERT_TRUE(s.add(base).ok());
    const OvikPreset exact = fitting(base, cap);
    OvikPreset over = exact;
    over.created += "c";

    const auto refused = s.add(over);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error, "灯效组合已经存满了（文件最多 4 MB）");
    EXPECT_EQ(s.items().size(), 360u) << "nothing changed";
    ASSERT_TRUE(s.add(exact).ok());
    EXPECT_EQ(s.flush(), std::nullopt);
    EXPECT_EQ(fs::file_size(file), cap);

    // A longer name would pass the cap: refused, whatever the write would do.
    const auto renamed = s.rename(0, "满满");
    EXPECT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error, "灯效组合已经存满了（文件最多 4 MB）");
    EXPECT_EQ(s.items()[0].name, "满");
    // One of the same length fits.
    EXPECT_TRUE(s.rename(0, "空").ok());
    EXPECT_EQ(s.flush(), std::nullopt);
    EXPECT_EQ(fs::file_size(file), cap);

    PresetStore again(file);
    again.load();
    EXPECT_FALSE(again.damage());
    ASSERT_EQ(again.items().size(), 361u);
    EXPECT_EQ(again.items()[0].name, "空");
    EXPECT_EQ(again.items()[360].name, "重359");
}

// The writer itself refuses bytes past the cap, whoever hands them over; a
// file of the cap's size is written and read, one byte more is neither.
TEST_F(PresetStoreTest, TheWriterAndTheReaderShareOneLimit) {
    constexpr size_t cap = 4194304;
    const fs::path file = dir / "presets.json";
    std::string doc = PresetStore::encode({named("一")}).toStdString();
    struct Case {
        size_t size;
        bool written;
    };
    for (const Case c : {Case{cap, true}, Case{cap + 1, false}}) {
        fs::remove(file);
        std::string bytes = doc;
        bytes.resize(c.size, ' ');  // JSON takes trailing blanks
        StoreWriter w;
        w.file = file;
        w.cap = PresetStore::maxBytes;
        w.fullText = PresetStore::fullText();
        const auto r = w.write(bytes);
        EXPECT_EQ(r.ok(), c.written) << c.size;
        EXPECT_EQ(fs::exists(file), c.written) << c.size;
        // What the reader makes of a file of that size.
        write(file, bytes);
        PresetStore s(file);
        s.load();
        EXPECT_EQ(s.items().size(), c.written ? 1u : 0u) << c.size;
        EXPECT_EQ(s.damage().has_value(), !c.written) << c.size;
        if (s.damage()) {
            EXPECT_EQ(s.damage()->why, "文件过大");
        }
        for (const auto& p : aside()) fs::remove(p);
    }
}

// Changes made while a write waits fold into one write of the latest list.
TEST_F(PresetStoreTest, ChangesMadeWhileTheWriterIsBusyMakeOneWrite) {
    platform::SerialQueue queue("test.presets.writer");
    PresetStore s(dir / "presets.json", &queue);
    s.load();
    std::promise<void> letGo;
    std::shared_future<void> gate = letGo.get_future().share();
    std::promise<void> holding;
    queue.async([gate, &holding] {
        holding.set_value();
        (void)gate.wait_for(std::chrono::seconds(60));
    });
    ASSERT_EQ(holding.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    for (const char* n : {"一", "二", "三"}) ASSERT_TRUE(s.add(named(n)).ok());
    ASSERT_TRUE(s.rename(0, "叁").ok());
    ASSERT_TRUE(s.remove(2).ok());
    EXPECT_FALSE(fs::exists(dir / "presets.json")) << "nothing written while the writer is held";
    letGo.set_value();
    EXPECT_EQ(s.flush(), std::nullopt);
    EXPECT_EQ(s.writes(), 1);
    PresetStore again(dir / "presets.json");
    again.load();
    std::vector<std::string> got;
    for (const auto& p : again.items()) got.push_back(p.name);
    EXPECT_EQ(got, (std::vector<std::string>{"叁", "二"}));
}

// A write that fails (the folder became a file) is told and kept; the next
// one that goes through writes the whole list, the failed changes with it.
TEST_F(PresetStoreTest, AFailedWriteIsToldAndTheNextOneTakesItsChangesAlong) {
    const fs::path folder = dir / "sub";
    fs::create_directories(folder);
    PresetStore s(folder / "presets.json");
    s.load();
    ASSERT_TRUE(s.add(named("一")).ok());
    EXPECT_EQ(s.flush(), std::nullopt);
    fs::remove_all(folder);
    write(folder, "a file where the folder should be");
    ASSERT_TRUE(s.add(named("二")).ok());
    const auto why = s.flush();
    ASSERT_TRUE(why.has_value());
    EXPECT_EQ(s.writeProblem(), why);
    fs::remove(folder);
    fs::create_directories(folder);
    ASSERT_TRUE(s.add(named("三")).ok());
    EXPECT_EQ(s.flush(), std::nullopt);
    EXPECT_EQ(s.writeProblem(), std::nullopt);
    PresetStore again(folder / "presets.json");
    again.load();
    ASSERT_EQ(again.items().size(), 3u);
    EXPECT_EQ(again.items()[1].name, "二");
}

// Whoever waits for a change is told once the write holding it ended: a
// failed write with a later one on its way leaves its change waiting for
// that one, whose outcome tells both; with nothing waiting the answer is
// at once, how the last write went. A restart reads what was told.
TEST_F(PresetStoreTest, AChangeIsToldOnceTheWriteHoldingItEnded) {
    struct Case {
        const char* what;
        bool later;       // a second change is made before the main thread hears of the first
        bool laterFails;  // the file is still unwritable for the second write
        std::vector<bool> first, second;  // each told outcome: written or not
        std::vector<std::string> held;
    };
    const Case cases[] = {
        {"alone", false, false, {false}, {}, {"零"}},
        {"a later write goes through", true, false, {true}, {true}, {"二", "一", "零"}},
        {"a later write fails too", true, true, {false}, {false}, {"零"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path file = dir / ("told-" + std::to_string(n++) + ".json");
        platform::SerialQueue queue("test.presets.told");
        PresetStore s(file, &queue);
        s.load();
        ASSERT_TRUE(s.add(named("零")).ok());
        ASSERT_EQ(s.flush(), std::nullopt);
        platform::drainMainQueue();
        const auto gate = std::make_shared<testing_support::Gate>();
        const auto unwritable = std::make_shared<testing_support::UnwritableFile>(file);
        queue.async([gate, unwritable] {
            (void)gate->wait("the change to be made");
            unwritable->block();
        });
        std::vector<bool> first, second, now;
        ASSERT_TRUE(s.add(named("一")).ok());
        s.whenWritten([&first](const StoreFile::WriteResult& r) { first.push_back(r.ok()); });
        gate->open();
        (void)queue.sync([] {});  // written, the main thread not yet told
        EXPECT_TRUE(first.empty()) << c.what << ": told on the main thread's turn only";
        if (c.later) {
            if (!c.laterFails) unwritable->restore();
            ASSERT_TRUE(s.add(named("二")).ok());
            s.whenWritten([&second](const StoreFile::WriteResult& r) { second.push_back(r.ok()); });
            (void)queue.sync([] {});
        }
        platform::drainMainQueue();
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(second, c.second) << c.what;
        s.whenWritten([&now](const StoreFile::WriteResult& r) { now.push_back(r.ok()); });
        EXPECT_EQ(now, std::vector<bool>{c.first.front()}) << c.what << ": nothing waits";
        unwritable->restore();
        PresetStore again(file);
        again.load();
        std::vector<std::string> got;
        for (const auto& p : again.items()) got.push_back(p.name);
        EXPECT_EQ(got, c.held) << c.what;
    }
}

// An import's write comes after a burst of changes already written, the
// newest of them told saved: the file never goes back to the list the
// import took, and when the import cannot be written on top of the newest
// list it is told it failed and nothing of it is kept.
TEST_F(PresetStoreTest, AnImportNeverUndoesASaveWrittenBeforeIt) {
    platform::SerialQueue queue("test.presets.writer");
    testing_support::Gate gate;
    const fs::path file = dir / "presets.json";
    PresetStore s(file, &queue);
    s.load();
    std::vector<StoreFile::WriteResult> saves, imports;
    const int watch = s.watchWrites([&](const StoreFile::WriteResult& r) { saves.push_back(r); });
    queue.async([&gate] { (void)gate.wait("the changes and the import to be made"); });
    ASSERT_TRUE(s.add(named("甲")).ok());
    // The import takes the list with 甲 in it; 乙 joins the write that is
    // waiting already, ahead of the import's.
    s.addWhenWritten({named("导入")}, {},
                     [&](const StoreFile::WriteResult& r) { imports.push_back(r); });
    ASSERT_TRUE(s.add(named("乙")).ok());
    // Every write after those two is refused by the disk.
    testing_support::UnwritableFile unwritable(file);
    queue.async([&unwritable] { unwritable.block(); });
    gate.open();
    testing_support::settle(queue, [&] { return imports.size() == 1; });
    s.unwatchWrites(watch);
    // Whatever is still on its way is written before the file comes back.
    (void)s.flush();
    unwritable.restore();

    ASSERT_FALSE(saves.empty());
    EXPECT_TRUE(saves.front().ok()) << "the burst was written and told so";
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_FALSE(imports[0].ok()) << "the import never reached the file";
    std::vector<std::string> kept;
    for (const auto& p : s.items()) kept.push_back(p.name);
    EXPECT_EQ(kept, (std::vector<std::string>{"乙", "甲"}));
    // A restart finds what was told saved.
    PresetStore again(file);
    again.load();
    std::vector<std::string> got;
    for (const auto& p : again.items()) got.push_back(p.name);
    EXPECT_EQ(got, (std::vector<std::string>{"乙", "甲"}));
}

// The quit writes an import in place while a change still waits on the
// store's queue behind other work: whatever the one write that holds them
// does, each is told how it went, and a restart finds what was told kept.
TEST_F(PresetStoreTest, AnImportTheQuitWritesWhileAChangeWaitsKeepsWhatEachWasTold) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the write fails" : "the write goes through");
        const fs::path file = dir / (fails ? "failing" : "sound") / "presets.json";
        fs::create_directories(file.parent_path());
        platform::SerialQueue queue("test.presets.quit");
        testing_support::Gate gate;
        std::vector<StoreFile::WriteResult> saves, imports;
        {
            PresetStore s(file, &queue);
            s.load();
            queue.async([&gate] { (void)gate.wait("the change and the import to be made"); });
            ASSERT_TRUE(s.add(named("甲")).ok());
            s.whenWritten([&](const StoreFile::WriteResult& r) { saves.push_back(r); });
            // The quit: the queue takes no more work and still runs what it holds.
            EXPECT_FALSE(queue.drainFor(0));
            testing_support::UnwritableFile unwritable(file);
            if (fails) unwritable.block();
            s.addWhenWritten({named("导入")}, {},
                             [&](const StoreFile::WriteResult& r) { imports.push_back(r); });
            unwritable.restore();
            gate.open();
            ASSERT_TRUE(queue.drainFor(10)) << "the queue never finished";
            for (int turn = 0; turn < 4; ++turn) platform::drainMainQueue();
        }
        ASSERT_EQ(saves.size(), 1u);
        ASSERT_EQ(imports.size(), 1u);
        PresetStore again(file);
        again.load();
        std::vector<std::string> got;
        for (const auto& p : again.items()) got.push_back(p.name);
        const auto holds = [&got](const char* name) {
            return std::find(got.begin(), got.end(), name) != got.end();
        };
        EXPECT_EQ(holds("甲"), saves[0].ok()) << "the change is in the file as it was told";
        EXPECT_EQ(holds("导入"), imports[0].ok()) << "the import is in the file as it was told";
        if (!fails) {
            EXPECT_EQ(got, (std::vector<std::string>{"导入", "甲"}));
        }
    }
}

}  // namespace
}  // namespace ovik
