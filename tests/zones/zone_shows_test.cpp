// Shows carried in preset files, and the export and import of preset files.
#include "zones/zone_shows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>

#include "zones/custom_fx_store.h"
#include "zones/preset_transfer.h"
#include "light_show/light_show_store.h"
#include "light_show/show_share.h"
#include "platform/files/data_dir.h"
#include "platform/files/settings.h"
#include "presets/preset_codec.h"
#include "presets/preset_store.h"
#include "support/queue_settle.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
namespace LS = LightShowStore;
using K = CustomDef::KeyId;

// Runs zone shows through the real stores and real files: a zone's effect string names a light
// show, a preset file carries that show along, and an import puts it in the receiver's store and
// rewrites the string to match. The show store is reached through namespace functions, so its
// state is shared by the whole process. The fixture therefore clears it before and after a test
// and gives the test a directory of its own. The transfer tests also need their queue settled and
// the main queue drained before a result message can be read.
class ZoneShowsTest : public testing::Test {
  protected:
    void SetUp() override {
        // The running test's name is part of the path, so tests don't meet each other's files;
        // clearing it first drops what an aborted run left behind.
        dir = platform::dataDir() /
              ("zs-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Both the saved setting and the store's in-memory state have to go, or a show put by an
        // earlier test could still be found by name.
        platform::settings().remove(LS::key());
        LS::resetForTesting();
    }
    void TearDown() override {
        fs::remove_all(dir);
        platform::settings().remove(LS::key());
        LS::resetForTesting();
    }
    // One segment of a fixed effect, so two of these shows differ in name and seconds alone. With
    // the default 5 seconds they have equal content under different names, which the install test
    // relies on.
    static ShowDef showNamed(const std::string& n, double sec = 5) {
        ShowDef d;
        d.name = n;
        d.segs = {{"极光", sec}};
        return d;
    }
    // Zone i gets key hid(4 + i), so no key sits in two zones: two effects give z0 on hid(4) and
    // z1 on hid(5). The tint is set so that a test can see whether install removes it.
    static CustomDef zoned(const std::string& name, std::vector<std::string> effects) {
        CustomDef d;
        d.name = name;
        for (size_t i = 0; i < effects.size(); ++i) {
            d.zones.push_back({"z" + std::to_string(i),
                               {K::hid(int64_t(4 + i))},
                               effects[i],
                               1,
                               std::string("#FF0000")});
        }
        return d;
    }
    // A preset file whose zones run the given shows, carried under "shows".
    static QByteArray carrying(const std::vector<ShowPtr>& shows) {
        // Encoding an empty preset list gives a valid file to build on. The show share is parsed
        // back so that it nests as an object and not as a string.
        QJsonObject top = QJsonDocument::fromJson(PresetCodec::encode({}, "1")).object();
        top["shows"] = QJsonDocument::fromJson(ShowShare::encode(shows)).object();
        return QJsonDocument(top).toJson();
    }
    fs::path dir;
};

TEST_F(ZoneShowsTest, References) {
    EXPECT_EQ(ZoneShows::fx("夜", true), "音乐灯光秀:夜");
    EXPECT_EQ(ZoneShows::ref("音乐灯光秀:夜"), (std::pair<std::string, bool>("夜", true)));
    EXPECT_EQ(ZoneShows::ref("灯光秀:夜"), (std::pair<std::string, bool>("夜", false)));
    // The prefix alone, with no name after it, is no reference.
    EXPECT_EQ(ZoneShows::ref("灯光秀:"), std::nullopt);
    EXPECT_EQ(ZoneShows::ref("极光"), std::nullopt);
    // An import accepts a reference by its form, even though the store holds no such show; install
    // is what reports the missing one.
    EXPECT_TRUE(ZoneShows::zoneKnownForImport("灯光秀:以后才有"));
    EXPECT_FALSE(ZoneShows::zoneKnownForImport("灯光秀:"));
}

TEST_F(ZoneShowsTest, EmbedCarriesTheShowsZonesRun) {
    LS::put(showNamed("夜"), std::nullopt);
    const QByteArray plain = PresetCodec::encode({}, "1");
    // With no show referenced, the bytes come back unchanged.
    EXPECT_EQ(ZoneShows::embed(plain, {zoned("a", {"极光"})}), plain);
    const QByteArray with = ZoneShows::embed(
        plain, {zoned("a", {"灯光秀:夜", "灯光秀:夜", "灯光秀:缺", "灯光秀:星河漫游"})});
    const QJsonObject shows = QJsonDocument::fromJson(with).object().value("shows").toObject();
    EXPECT_EQ(shows.value("ovik").toString(), "lightshow");
    // Four references leave two shows: 夜 counts once though two zones run it, 缺 names no show, and
    // 星河漫游 is found without having been put here.
    EXPECT_EQ(shows.value("shows").toArray().size(), 2);
}

TEST_F(ZoneShowsTest, InstallReusesEqualShowsAndNeverOverwrites) {
    LS::put(showNamed("本地同内容"), std::nullopt);
    LS::put(showNamed("同名", 7), std::nullopt);
    std::vector<CustomDef> defs{
        zoned("甲", {"灯光秀:远方", "灯光秀:同名", "灯光秀:哪儿都没有", "极光"})};
    const QByteArray data = carrying({std::make_shared<ShowDef>(showNamed("远方")),
                                      std::make_shared<ShowDef>(showNamed("同名", 9)),
                                      std::make_shared<ShowDef>(showNamed("同名", 11)),
                                      std::make_shared<ShowDef>(showNamed("没人用", 12))});
    std::vector<std::string> notes;
    // The result counts newly stored shows. 远方 matches a local show's content and is reused, and
    // 没人用 is run by no zone, so 同名 at 9 seconds is the one addition.
    EXPECT_EQ(ZoneShows::install(data, defs, notes), 1);
    EXPECT_EQ(defs[0].zones[0].effect, "灯光秀:本地同内容");  // equal content, other name
    EXPECT_EQ(defs[0].zones[1].effect, "灯光秀:同名 (2)");
    EXPECT_EQ(LS::def(std::string("同名"))->segs[0].sec, 7);
    // The local 同名 lasts 7 seconds, so the incoming one gets a free name and the zone follows it.
    // The file holds two shows called 同名, and the first, at 9 seconds, wins over the one at 11.
    EXPECT_EQ(LS::def(std::string("同名 (2)"))->segs[0].sec, 9);
    EXPECT_FALSE(LS::def(std::string("没人用")));
    EXPECT_EQ(defs[0].zones[2].effect, "灯光秀:哪儿都没有");
    EXPECT_EQ(notes, std::vector<std::string>{
                         "「甲」：没有灯光秀「哪儿都没有」，这一块是黑的（编辑器里写「缺少」）"});
    // Zones that refer to a show lose their tint, even zone 2, whose show was not found; the plain
    // effect in zone 3 keeps its own.
    for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(defs[0].zones[i].tint) << i;
    EXPECT_TRUE(defs[0].zones[3].tint);

    // Damaged or foreign "shows" carry nothing, silently.
    for (const QByteArray& bad :
         {QByteArray("{\"shows\": 5}"), QByteArray("nope"),
          QByteArray("{\"shows\": {\"ovik\": \"preset\", \"shows\": []}}")}) {
        std::vector<CustomDef> d2{zoned("乙", {"灯光秀:远方2"})};
        std::vector<std::string> n2;
        EXPECT_EQ(ZoneShows::install(bad, d2, n2), 0);
        // The single note is about 远方2 being missing, not about the damaged data.
        EXPECT_EQ(n2.size(), 1u);
    }
}

TEST_F(ZoneShowsTest, ExportAndImportPresetFiles) {
    PresetStore presets(dir / "presets.json");
    CustomFxStore custom(dir / "customfx.json");
    LS::put(showNamed("夜"), std::nullopt);
    OvikPreset p;
    p.name = "a/b";
    p.base.kind = "custom";
    p.base.effect = "分区";
    p.custom = zoned("分区", {"灯光秀:夜"});
    // Install clears the tint of a zone that runs a show, so starting without one leaves it
    // nothing to change here.
    p.custom->zones[0].tint.reset();

    platform::SerialQueue q("test.transfer");
    std::optional<PresetTransfer::Message> told;
    const auto done = [&](const PresetTransfer::Message& m) { told = m; };
    // Waits for the message and hands it over. The 32 turns are a bound: if no message comes, the
    // result is empty and the caller's ASSERT fails instead of the test hanging. Resetting told
    // matters because a leftover message would end the next wait at once.
    const auto finish = [&] {
        // An import's zoned effects and presets are written on their
        // stores' queues.
        for (int turn = 0; turn < 32 && !told; ++turn) {
            testing_support::settle(
                q, [&] { return told.has_value(); }, 1);
            (void)custom.flush();
            (void)presets.flush();
            platform::drainMainQueue();
        }
        auto m = told;
        told.reset();
        return m;
    };
    std::string proposed;
    EXPECT_FALSE(PresetTransfer::exportPresets({p}, p.name,
                                               [&](const std::string& n) {
                                                   proposed = n;
                                                   return std::optional<fs::path>();
                                               },
                                               q, done));  // cancelled: nothing written
    // The slash in the preset's name becomes a dash, since in a file name it would point into a
    // folder "a".
    EXPECT_EQ(proposed, "a-b.ovikfx");
    ASSERT_TRUE(PresetTransfer::exportPresets(
        {p}, "x", [&](const std::string& n) { return std::optional(dir / n); }, q, done));
    const auto msg = finish();
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->text, "已导出 1 个组合到「x.ovikfx」");
    EXPECT_FALSE(msg->warning);
    // x.ovikfx is a regular file by now, so a path beneath it cannot be created. This makes the
    // write fail without depending on permissions.
    ASSERT_TRUE(PresetTransfer::exportPresets(
        {p}, "x", [&](const std::string& n) { return std::optional(dir / "x.ovikfx" / n); }, q,
        done));
    const auto fail = finish();
    ASSERT_TRUE(fail);
    EXPECT_TRUE(fail->text.starts_with("导出失败："));
    EXPECT_TRUE(fail->warning);
    // The exports above took their presets as an argument, so this store is still empty. The
    // message arrives before the call returns, hence no finish() here.
    EXPECT_TRUE(PresetTransfer::exportAll(presets, {}, q, done));
    ASSERT_TRUE(told);
    EXPECT_EQ(told->text, "还没有可导出的组合");
    told.reset();

    // The receiver lacks the show: importing twice installs it once and
    // reuses the zoned effect, but adds the presets twice.
    platform::settings().remove(LS::key());
    LS::resetForTesting();
    std::ofstream(dir / "bad.ovikfx") << "not json";
    int ls = 0, cfx = 0;
    // The last two callbacks count their calls; both must end at 1 however many files the import
    // takes.
    PresetTransfer::Host host{
        [](const std::string& k, const std::string&) { return std::optional<std::string>(k); },
        [](const std::string&) { return true; }, [&] { ++ls; }, [&] { ++cfx; }};
    // Taken just before the import, so the later check measures the import's own writes.
    const int customWrites = custom.writes();
    ASSERT_TRUE(PresetTransfer::importFiles(
        std::vector<fs::path>{dir / "x.ovikfx", dir / "x.ovikfx", dir / "bad.ovikfx",
                              dir / "missing.ovikfx"},
        presets, custom, host, q, done));
    const auto in = finish();
    ASSERT_TRUE(in);
    // The zoned effect count includes both copies of the file, though they end up sharing one
    // stored def. The show count covers what was installed, so the second copy adds nothing to it.
    // The unreadable files follow in the order given and don't stop the others.
    EXPECT_EQ(in->text,
              "导入了 2 个组合，2 个分区灯效（在灯效列表「我的灯效」里），1 场灯光秀\n"
              "「bad.ovikfx」不是 Ovik 灯效组合文件\n「missing.ovikfx」读不出来");
    EXPECT_TRUE(in->warning);
    EXPECT_EQ(ls, 1);
    EXPECT_EQ(cfx, 1);
    EXPECT_EQ(custom.writes(), customWrites + 1) << "one write for the whole import";
    ASSERT_EQ(presets.items().size(), 2u);
    EXPECT_EQ(presets.items()[0].name, "a/b");
    EXPECT_EQ(presets.items()[1].name, "a/b (2)");
    EXPECT_EQ(custom.defs().size(), 1u);
    EXPECT_TRUE(LS::def(std::string("夜")));
    // No file selection at all, as opposed to files that fail: nothing starts and the call returns
    // false.
    EXPECT_FALSE(PresetTransfer::importFiles(std::nullopt, presets, custom, host, q, done));
    // A fresh store reads what the import wrote.
    PresetStore again(dir / "presets.json");
    again.load();
    EXPECT_EQ(again.items().size(), 2u);
    CustomFxStore againFx(dir / "customfx.json");
    againFx.load();
    EXPECT_EQ(againFx.defs().size(), 1u);
}

// Files an import cannot read are each named with why: one past what an
// import reads (4 MiB), a pipe and a folder; one at the limit is read.
TEST_F(ZoneShowsTest, AnImportNamesEachFileItCouldNotReadWithWhy) {
    PresetStore presets(dir / "presets.json");
    CustomFxStore custom(dir / "customfx.json");
    platform::SerialQueue q("test.transfer.unread");
    std::optional<PresetTransfer::Message> told;
    const auto done = [&](const PresetTransfer::Message& m) { told = m; };
    // Past the limit by one byte, and far past it (60 MB); at the limit,
    // read and found no preset file.
    const fs::path over = dir / "over.ovikfx", huge = dir / "huge.ovikfx", at = dir / "at.ovikfx";
    std::ofstream(over).close();
    // 4 MiB is 4 * 1024 * 1024 = 4,194,304 bytes, so this is the smallest size that must be
    // refused. Growing the file fills it with zero bytes, which is also why the one at the limit
    // is read but is not a preset file.
    fs::resize_file(over, 4'194'305);
    std::ofstream(huge).close();
    fs::resize_file(huge, 60'000'000);
    std::ofstream(at).close();
    fs::resize_file(at, 4'194'304);
    const fs::path pipe = dir / "pipe.ovikfx", folder = dir / "folder.ovikfx";
    // Opening a pipe for reading normally blocks until a writer appears, and none does here. The
    // import has to check the file's type first, or the queue would hang.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directories(folder);
    // Empty callbacks will do, because no preset gets in from these files.
    PresetTransfer::Host host{{}, {}, {}, {}};
    ASSERT_TRUE(PresetTransfer::importFiles(std::vector<fs::path>{over, huge, at, pipe, folder},
                                            presets, custom, host, q, done));
    for (int turn = 0; turn < 32 && !told; ++turn) {
        testing_support::settle(q, [&] { return told.has_value(); }, 1);
        platform::drainMainQueue();
    }
    ASSERT_TRUE(told) << "the import never said how it went";
    // The counts of zoned effects and shows are left out when there are none, while the preset
    // count stays even at 0.
    EXPECT_EQ(told->text,
              "导入了 0 个组合\n"
              "「over.ovikfx」太大，超过了导入能读的 4 MB\n"
              "「huge.ovikfx」太大，超过了导入能读的 4 MB\n"
              "「at.ovikfx」不是 Ovik 灯效组合文件\n"
              "「pipe.ovikfx」不是普通文件，没有读\n"
              "「folder.ovikfx」不是普通文件，没有读");
    EXPECT_TRUE(told->warning);
}

TEST_F(ZoneShowsTest, AnExportFileIsWrittenUpToWhatAnImportReadsAndNoFurther) {
    // An import reads files of up to 4 MiB (4,194,304 bytes).
    struct Case {
        size_t bytes;
        bool written;
    };
    for (const Case c : {Case{4'194'304, true}, Case{4'194'305, false}}) {
        SCOPED_TRACE(c.bytes);
        const fs::path file = dir / "share.ovikfx";
        // Earlier content makes both outcomes visible: an accepted export replaces it, and a
        // refused one must not have truncated it.
        std::ofstream(file) << "the file from before";
        // Spaces are enough, since the limit concerns the size and not what the bytes say.
        const auto w = PresetTransfer::writeShareFile(file, QByteArray(qsizetype(c.bytes), ' '));
        EXPECT_EQ(w.ok(), c.written) << w.error;
        std::error_code ec;
        if (c.written) {
            // The error_code overload turns a missing file into a failed comparison instead of an
            // exception.
            EXPECT_EQ(fs::file_size(file, ec), c.bytes);
        } else {
            // One byte over the limit must still show as more than 4 MB; a rounded "4.0" would
            // make the message contradict itself.
            EXPECT_EQ(w.error, "要导出的内容有 4.1 MB，超过了导入能读的 4 MB");
            std::ifstream in(file);
            const std::string old((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(old, "the file from before") << "a refused export changes nothing";
        }
    }
}

}  // namespace
}  // namespace ovik
