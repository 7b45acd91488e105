// The zoned-effect editor's outward side, through its buttons and list:
// saving (also as a preset, also when the file cannot be written), closing,
// switching to another stored definition, exporting, and its snapshot.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "presets/preset_codec.h"
#include "support/gate.h"
#include "support/queue_settle.h"
#include "support/scoped_env.h"
#include "support/unwritable_file.h"
#include "zonesui/cfx_label.h"
#include "zonesui/editor_fixture.h"

namespace ovik::cfxtest {
namespace {

// Binary mode keeps the bytes as they lie on disk. A file that cannot be opened gives an empty
// string rather than an error, so a missing export shows up in the callers as JSON without the
// expected "format".
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    // When the file holds nothing, this insertion sets the fail bit of `ss`, yet str() still
    // returns an empty string.
    ss << in.rdbuf();
    return ss.str();
}

// Finds a button by the text the user reads, not by its role or position. When none matches, the
// test is marked failed and null is returned; the cast gives null too for a button that is not a
// QPushButton.
QPushButton* alertButton(QMessageBox* box, const QString& title) {
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == title) return qobject_cast<QPushButton*>(b);
    }
    ADD_FAILURE() << "no button " << title.toStdString();
    return nullptr;
}

TEST_F(EditorTest, SavingANewDefinitionUnderATakenNameNumbersIt) {
    (void)store->put(stored("夜"), std::nullopt);
    // Opened without a name, so the editor holds a new definition and the save below has no stored
    // one to replace.
    open();
    type(ui().nameF, QStringLiteral("夜"));
    EXPECT_TRUE(ed->dirty());
    click(ui().saveB);
    // Both halves of written() matter: the flush gets the file written, and draining the main
    // queue delivers the outcome to the editor. Until then `saved` stays empty and the message
    // still says that it is saving.
    written();
    EXPECT_EQ(saved, std::vector<std::string>{"夜 (2)"});
    EXPECT_EQ(ui().nameF->text(), QStringLiteral("夜 (2)"));
    EXPECT_EQ(ed->original(), std::optional<std::string>("夜 (2)"));
    EXPECT_EQ(msg(), "已保存，在「我的灯效」里");
    EXPECT_FALSE(ed->dirty());
    EXPECT_TRUE(ed->committed());
    EXPECT_EQ(ui().cancelB->text(), QStringLiteral("关闭"));
    EXPECT_TRUE(listItem(QStringLiteral("夜 (2)"))->isChecked());
    EXPECT_FALSE(listItem(QStringLiteral("夜"))->isChecked());
    ASSERT_TRUE(store->def("夜 (2)"));
    // Only the zones are compared here; the name was changed by the numbering.
    EXPECT_EQ(store->def("夜 (2)")->zones, ed->def().zones);
    EXPECT_EQ(store->def("夜")->zones, stored("夜").zones) << "the other one is left alone";
    // Saved again: in place, keeping the number.
    click(ui().addZoneB);
    // The editor now stands for "夜 (2)", so this save replaces that entry instead of finding its
    // own name taken. Two definitions remain in the store, and the numbered one goes from one zone
    // to two.
    click(ui().saveB);
    written();
    EXPECT_EQ(saved.back(), "夜 (2)");
    EXPECT_EQ(store->defs().size(), 2u);
    EXPECT_EQ(store->def("夜 (2)")->zones.size(), 2u);
}

TEST_F(EditorTest, AnEmptyNameIsSavedAsTheDefaultName) {
    open();
    // With an empty text, type() selects the old name and presses Backspace, so the field really
    // is blank when the save is clicked.
    type(ui().nameF, QString());
    click(ui().saveB);
    written();
    // The store is empty, so the default name is free and gets no number.
    EXPECT_EQ(saved, std::vector<std::string>{"我的分区灯效"});
    EXPECT_EQ(ui().nameF->text(), QStringLiteral("我的分区灯效"));
}

TEST_F(EditorTest, ClosingHandsBackTheLastSavedVersionOrCancels) {
    open();
    click(ui().cancelB);
    // The close deletes the editor later, through the event loop. flush() runs that deferred
    // deletion, and the QPointer `ed` turns null.
    flush();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(ed.isNull()) << "the editor goes once closed";

    open();
    click(ui().saveB);
    written();
    ASSERT_EQ(saved.size(), 1u);
    click(ui().addZoneB);
    EXPECT_EQ(ui().cancelB->text(), QStringLiteral("取消")) << "a change after the save";
    click(ui().cancelB);
    flush();
    // The first entry comes from the save itself, the second from the close, which hands over the
    // saved version again. The cancel count stays at 1 because this editor had something saved to
    // give back.
    EXPECT_EQ(saved, (std::vector<std::string>{"我的分区灯效", "我的分区灯效"}));
    EXPECT_EQ(cancelled, 1);
    // The zone added after the save was in the editor alone: it showed two zones while the store
    // kept one.
    EXPECT_EQ(store->def("我的分区灯效")->zones.size(), 1u) << "the later change is dropped";

    // Saved, then removed from the store meanwhile: closing cancels.
    open("我的分区灯效");
    click(ui().saveB);
    written();
    // Removed behind the editor's back, after its save was reported. The close then has no stored
    // version left to hand over, so it counts as a cancel, the second in this test.
    store->remove("我的分区灯效");
    click(ui().cancelB);
    flush();
    EXPECT_EQ(cancelled, 2);
}

// Closed while its save is still being written: the store writes it all the
// same, so the host hears nothing at the close and then what the write made
// of it: the save, or (when the disk refused it) what stood before it.
TEST_F(EditorTest, ClosingDuringASaveTellsTheHostHowTheSaveWent) {
    // Each row gives the host calls expected over the whole case, the first save included. In
    // "renamed, refused", the first save reports 起初, the second is refused, and the host is handed
    // 起初 once more, hence two equal entries and no cancel. In "new, refused" nothing stood before,
    // so the same refusal becomes one cancel.
    const struct {
        const char* what;
        bool savedBefore;  // a first save reached the file before the one in flight
        bool fails;
        std::vector<std::string> saved;
        int cancelled;
        std::vector<std::string> held;  // what a restart reads
    } cases[] = {
        {"new, written", false, false, {"飞行"}, 0, {"飞行"}},
        {"new, refused", false, true, {}, 1, {}},
        {"renamed, written", true, false, {"起初", "飞行"}, 0, {"飞行"}},
        {"renamed, refused", true, true, {"起初", "起初"}, 0, {"起初"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "customfx.json";
        // Each case must start without a file. Otherwise the 飞行 written by the first case would
        // still be read back in the second, which expects nothing on disk.
        fs::remove_all(file);
        platform::SerialQueue writes("test.cfx.editor.writes");
        testing_support::Gate gate;
        store = std::make_unique<CustomFxStore>(file, &writes);
        // The environment holds a plain pointer, so it has to be set to the replacement store
        // before the editor is opened.
        env.store = store.get();
        saved.clear();
        cancelled = 0;
        open();
        if (c.savedBefore) {
            type(ui().nameF, QStringLiteral("起初"));
            click(ui().saveB);
            // The first save is settled before the gate goes onto the queue, so it reaches the
            // file in both of the cases that use it.
            written();
            ASSERT_EQ(saved, std::vector<std::string>{"起初"});
        }
        type(ui().nameF, QStringLiteral("飞行"));
        testing_support::UnwritableFile unwritable(file);
        // The queue runs its tasks one at a time, so this one holds back whatever is queued after
        // it. It has to go in before the save is clicked, or the write could be finished before
        // the editor closes.
        writes.async([&gate] { (void)gate.wait("the editor to be closed"); });
        // Queued between the gate and the save's write: the file becomes unwritable after the gate
        // opens and before that write is tried.
        if (c.fails) writes.async([&unwritable] { unwritable.block(); });
        click(ui().saveB);
        click(ui().cancelB);
        flush();
        EXPECT_TRUE(ed.isNull()) << "the editor goes at once";
        EXPECT_EQ(cancelled, 0) << "nothing is said before the write is settled";
        EXPECT_EQ(saved.size(), c.savedBefore ? 1u : 0u);

        // The gate has to open before written(), whose flush waits for the very queue the gate is
        // holding.
        gate.open();
        written();
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(cancelled, c.cancelled);
        unwritable.restore();
        std::vector<std::string> held;
        // A second store on the same file shows what reached the disk, whatever the first store
        // still has in memory.
        CustomFxStore back(file);
        back.load();
        for (const auto& d : back.defs()) held.push_back(d.name);
        EXPECT_EQ(held, c.held);
    }
}

TEST_F(EditorTest, TheWindowsCloseButtonIsTheEditorsClose) {
    open();
    // QWidget::close() returns false when the close event is refused. The panel does not close by
    // itself; the editor takes the request as its own close, and the deletion follows in flush().
    EXPECT_FALSE(ui().panel->close());
    flush();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(ed.isNull());
}

TEST_F(EditorTest, SaveAsPresetSavesFirstThenAsksTheHost) {
    open();
    // The fixture's host passes this value straight to the editor's callback: a name means that
    // the preset was made, an empty optional that it was not.
    presetAnswer = "我的分区灯效";
    click(ui().asPresetB);
    written();
    EXPECT_EQ(saved, std::vector<std::string>{"我的分区灯效"});
    EXPECT_EQ(asPreset, std::vector<std::string>{"我的分区灯效"});
    EXPECT_EQ(msg(), "已存为组合「我的分区灯效」");
    EXPECT_FALSE(ed->messageWarns());
    // Now the host refuses. The definition is saved all the same, so the message reports both
    // halves and is marked as a warning.
    presetAnswer.reset();
    click(ui().asPresetB);
    written();
    EXPECT_EQ(msg(), "已保存，但没存成组合");
    EXPECT_TRUE(ed->messageWarns());
    // The second click saved the same definition in place, so there is still one entry and not a
    // numbered copy.
    EXPECT_EQ(store->defs().size(), 1u);
}

// A store whose file cannot be written: the save says so, the work stays in
// the open editor, nothing is handed to the host, and the undo steps are
// still the user's.
TEST_F(EditorTest, ASaveThatCannotBeWrittenKeepsTheWorkAndSaysSo) {
    // A plain file in place of the parent folder makes the write fail for every user, including
    // one whose rights pass over file permissions.
    std::ofstream(dir / "blocked") << "a file where the folder should be";
    store = std::make_unique<CustomFxStore>(dir / "blocked" / "customfx.json");
    env.store = store.get();
    open();
    click(ui().addZoneB);
    type(ui().nameF, QStringLiteral("留着"));
    click(ui().saveB);
    EXPECT_EQ(msg(), "正在保存…") << "nothing is said to be saved before the file is written";
    EXPECT_TRUE(saved.empty());
    written();
    EXPECT_TRUE(msg().starts_with("没能保存：")) << msg();
    // The text after the prefix is the store's own account of the failure, so the user reads the
    // actual reason.
    EXPECT_NE(msg().find("没能保存：" + *store->writeProblem()), std::string::npos) << msg();
    EXPECT_TRUE(ed->messageWarns());
    EXPECT_TRUE(ui().panel->isVisible());
    EXPECT_TRUE(ed->dirty());
    EXPECT_FALSE(ed->committed());
    // A refused save must not make the editor stand for a stored definition. The store has dropped
    // the entry as well, which is why the list below shows its placeholder.
    EXPECT_FALSE(ed->original());
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(store->defs().empty());
    EXPECT_EQ(ed->def().zones.size(), 2u);
    EXPECT_EQ(ui().nameF->text(), QStringLiteral("留着"));
    EXPECT_EQ(ui().cancelB->text(), QStringLiteral("取消"));
    EXPECT_EQ(listTexts(),
              (std::vector<std::string>{"还没有保存过的分区灯效", "—", "新建分区灯效"}));
    // Saving as a preset asks the host for nothing either.
    click(ui().asPresetB);
    written();
    EXPECT_TRUE(asPreset.empty());
    EXPECT_TRUE(msg().starts_with("没能保存："));
    // Undo still walks the user's own steps.
    click(ui().undoB);
    // One click takes the zones from two to one. Neither the typed name nor the two refused saves
    // lie on the undo stack above the added zone.
    EXPECT_EQ(ed->def().zones.size(), 1u);
    click(ui().cancelB);
    flush();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(saved.empty());
}

// Saves clicked while the store's queue is still busy: the editor waits
// for nothing, says nothing is saved yet, the file is written once with the
// last of them, and then the editor says so; a restart reads it back.
TEST_F(EditorTest, SavesClickedWhileTheQueueIsBusyAreWrittenOnceWithTheLast) {
    platform::SerialQueue writes("test.cfx.editor.writes");
    testing_support::Gate gate;
    store = std::make_unique<CustomFxStore>(dir / "customfx.json", &writes);
    env.store = store.get();
    // Holds the queue before the first save, so the three saves pile up behind it.
    writes.async([&gate] { (void)gate.wait("the saves to be clicked"); });
    open();
    type(ui().nameF, QStringLiteral("连点"));
    click(ui().saveB);
    EXPECT_EQ(msg(), "正在保存…");
    click(ui().addZoneB);
    click(ui().saveB);
    click(ui().addZoneB);
    click(ui().saveB);
    EXPECT_EQ(msg(), "正在保存…");
    EXPECT_TRUE(saved.empty()) << "nothing is handed on before the file holds it";
    EXPECT_EQ(store->defs().size(), 1u) << "each save replaced the one before";
    // The store already lists the definition while its file has not been written once: defs()
    // shows what is in memory, and writes() counts what went to disk.
    EXPECT_EQ(store->writes(), 0);

    gate.open();
    // Waits for three reports, not one: every click gets its own answer, although a single write
    // served them all.
    testing_support::settle(writes, [&] { return saved.size() == 3; });
    EXPECT_EQ(store->writes(), 1);
    EXPECT_EQ(saved, (std::vector<std::string>{"连点", "连点", "连点"}));
    EXPECT_EQ(msg(), "已保存，在「我的灯效」里");
    EXPECT_FALSE(ed->messageWarns());
    EXPECT_FALSE(ed->dirty());
    EXPECT_EQ(ui().cancelB->text(), QStringLiteral("关闭"));
    CustomFxStore back(dir / "customfx.json");
    back.load();
    ASSERT_EQ(back.defs().size(), 1u);
    EXPECT_EQ(back.defs()[0].name, "连点");
    // The new definition starts with one zone and two were added between the saves, so three zones
    // prove that the last save is the one written.
    EXPECT_EQ(back.defs()[0].zones.size(), 3u);
}

// --- switching

TEST_F(EditorTest, PickingTheOpenDefinitionWithoutChangesDoesNothing) {
    (void)store->put(stored("甲"), std::nullopt);
    open("甲");
    listItem(QStringLiteral("甲"))->trigger();
    EXPECT_EQ(ed->switchAlert(), nullptr);
    EXPECT_EQ(ed->original(), std::optional<std::string>("甲"));
}

TEST_F(EditorTest, SwitchingWithoutChangesGoesAtOnce) {
    (void)store->put(stored("甲"), std::nullopt);
    (void)store->put(stored("乙", "海浪"), std::nullopt);
    open("甲");
    // Leaves text in the search field, so that the check below can show the switch clearing it.
    type(ui().fxSearch, QStringLiteral("海"));
    listItem(QStringLiteral("乙"))->trigger();
    EXPECT_EQ(ed->switchAlert(), nullptr);
    EXPECT_EQ(ed->original(), std::optional<std::string>("乙"));
    EXPECT_EQ(ed->def(), stored("乙", "海浪"));
    EXPECT_EQ(ui().nameF->text(), QStringLiteral("乙"));
    EXPECT_EQ(ui().fxSearch->text(), QString());
    EXPECT_EQ(msg(), "");
    // The new definition gets the plain default name, as the store holds only 甲 and 乙.
    listItem(QStringLiteral("新建分区灯效"))->trigger();
    EXPECT_FALSE(ed->original());
    EXPECT_EQ(ed->def().name, "我的分区灯效");
    EXPECT_EQ(msg(), "新建的，记得点保存");
}

TEST_F(EditorTest, UnsavedChangesAskBeforeSwitching) {
    (void)store->put(stored("甲"), std::nullopt);
    open("甲");
    click(ui().addZoneB);
    // The open one, with changes: "不保存" reloads it with an empty undo.
    listItem(QStringLiteral("甲"))->trigger();
    QMessageBox* box = ed->switchAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("「甲」还有没保存的改动"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("切换之前要先保存吗？"));
    EXPECT_EQ(box->buttons().size(), 3);
    click(alertButton(box, QStringLiteral("不保存")));
    flush();
    EXPECT_EQ(ed->def(), stored("甲"));
    // Reloading drops the undo steps too; otherwise an undo could bring the discarded zone back.
    EXPECT_EQ(ed->undoDepth(), 0u);
    EXPECT_FALSE(ed->dirty());

    // "取消" keeps everything as it is.
    click(ui().addZoneB);
    // Choosing a different entry asks the same question as choosing the open one did above.
    listItem(QStringLiteral("新建分区灯效"))->trigger();
    click(alertButton(ed->switchAlert(), QStringLiteral("取消")));
    flush();
    EXPECT_EQ(ed->def().zones.size(), 2u);
    EXPECT_TRUE(ed->dirty());

    // "保存" stores the changes, then opens a new one named after the store.
    type(ui().nameF, QStringLiteral("我的分区灯效"));
    (void)store->put(stored("我的分区灯效"), std::nullopt);
    listItem(QStringLiteral("新建分区灯效"))->trigger();
    ASSERT_NE(ed->switchAlert(), nullptr);
    // The question uses the name in the field, not 甲, under which the definition is stored.
    EXPECT_EQ(ed->switchAlert()->text(), QStringLiteral("「我的分区灯效」还有没保存的改动"));
    click(alertButton(ed->switchAlert(), QStringLiteral("保存")));
    // The save has to be settled before the switch can be checked; flush() then runs the layouts
    // and deletions left in the event loop.
    written();
    flush();
    EXPECT_EQ(saved, std::vector<std::string>{"我的分区灯效 (2)"})
        << "甲 saved under the typed name";
    EXPECT_FALSE(store->def("甲")) << "replaced in place by its new name";
    EXPECT_EQ(store->def("我的分区灯效 (2)")->zones.size(), 2u);
    EXPECT_FALSE(ed->original());
    // The plain default name was put into the store by the test and "(2)" has just gone to the
    // former 甲, so the new definition takes the next free number, 3.
    EXPECT_EQ(ed->def().name, "我的分区灯效 (3)");
    EXPECT_TRUE(ed->committed()) << "a switch does not forget the save";
}

TEST_F(EditorTest, AListItemWhoseDefinitionWentOpensANewOne) {
    (void)store->put(stored("甲"), std::nullopt);
    (void)store->put(stored("乙"), std::nullopt);
    open("甲");
    QAction* item = listItem(QStringLiteral("乙"));
    // The menu item was fetched before the removal and still carries the name. Triggering it finds
    // no definition and falls back to a new one.
    store->remove("乙");
    item->trigger();
    EXPECT_FALSE(ed->original());
    EXPECT_EQ(msg(), "新建的，记得点保存");
}

// --- export

TEST_F(EditorTest, ExportWritesOnePresetUnderTheTypedName) {
    open();
    type(ui().nameF, QStringLiteral("A/B"));
    // This is the chooser's answer, so it must be set before the export button is clicked.
    exportPath = dir / "out.ovikfx";
    click(ui().exportB);
    finishExport();
    // The slash cannot stand in a file name and becomes a hyphen in the proposal. Inside the file
    // the preset keeps "A/B".
    EXPECT_EQ(proposed, std::vector<std::string>{"A-B.ovikfx"});
    EXPECT_EQ(msg(), "已导出，在「组合」里导入");
    const QJsonObject doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(readFile(*exportPath))).object();
    EXPECT_EQ(doc["format"].toString(), QStringLiteral("ovik-preset"));
    EXPECT_TRUE(doc["customOnly"].toBool());
    EXPECT_FALSE(doc.contains("shows")) << "no zone plays a show";
    const QJsonArray presets = doc["presets"].toArray();
    ASSERT_EQ(presets.size(), 1);
    const QJsonObject p = presets[0].toObject();
    EXPECT_EQ(p["name"].toString(), QStringLiteral("A/B"));
    EXPECT_EQ(p["base"].toObject()["kind"].toString(), QStringLiteral("custom"));
    EXPECT_EQ(p["base"].toObject()["effect"].toString(), QStringLiteral("A/B"));
    // Read back through the preset codec, which shows that the zones survive the trip through
    // JSON.
    const auto back = PresetCodec::preset(p);
    ASSERT_TRUE(back && back->custom);
    EXPECT_EQ(back->custom->zones, ed->def().zones);
    // The editor, the store and the unsaved state are as they were.
    EXPECT_EQ(ed->def().name, "我的分区灯效");
    EXPECT_TRUE(store->defs().empty());
    // The typed name is still in the field alone, with def() keeping the default one. Exporting
    // does not count as saving it.
    EXPECT_TRUE(ed->dirty());
}

TEST_F(EditorTest, ExportCarriesTheShowsItsZonesPlay) {
    open();
    pickCard("灯光秀:星河漫游");
    ASSERT_EQ(ed->def().zones[0].effect, "灯光秀:星河漫游");
    exportPath = dir / "shows.ovikfx";
    click(ui().exportB);
    finishExport();
    const QJsonObject doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(readFile(*exportPath))).object();
    ASSERT_TRUE(doc["shows"].isObject());
    // The shows are turned back into text so that a name is found wherever it lies in the object.
    // QJsonDocument writes these characters as UTF-8, not as escapes, so a plain search works.
    const QString shows = QString::fromUtf8(QJsonDocument(doc["shows"].toObject()).toJson());
    EXPECT_TRUE(shows.contains(QStringLiteral("星河漫游")));
    EXPECT_FALSE(shows.contains(QStringLiteral("深海潜行"))) << "only the shows its zones play";
}

TEST_F(EditorTest, AnExportThatCannotBeWrittenSaysWhyAndACancelSaysNothing) {
    open();
    exportPath = dir / "no-such-folder-file" / "x.ovikfx";
    std::ofstream(dir / "no-such-folder-file") << "a file where the folder should be";
    click(ui().exportB);
    finishExport();
    EXPECT_EQ(msg(), "导出失败");
    EXPECT_TRUE(ed->messageWarns());
    // The label keeps the short message and the tooltip carries the reason, so the two must
    // differ.
    EXPECT_FALSE(ui().msgL->toolTip().isEmpty());
    EXPECT_NE(ui().msgL->toolTip(), QStringLiteral("导出失败")) << "the system's reason";
    EXPECT_TRUE(ui().msgL->toolTip().contains(QStringLiteral("找不到这个文件夹")))
        << ui().msgL->toolTip().toStdString();
    // Wipes the failure text; otherwise the final check could not tell a silent cancel from an old
    // message.
    ui().msgL->clear();
    exportPath.reset();
    click(ui().exportB);
    finishExport();
    EXPECT_EQ(msg(), "");
}

TEST_F(EditorTest, AnExportIsWrittenOnTheQueueAndToldOnlyOnceWritten) {
    open();
    exportPath = dir / "later.ovikfx";
    // The queue is busy: the click returns with nothing written and nothing
    // told, so the GUI thread did not write the file itself.
    const auto gate = std::make_shared<testing_support::Gate>();
    // The task shares ownership of the gate because the export queue belongs to the fixture and
    // outlives this function's locals.
    exports.async([gate] { (void)gate->wait("the test to free the export queue"); });
    // Opens the gate on any way out, so an early exit does not leave the queue waiting. On the
    // normal path the gate is simply opened twice.
    const testing_support::AtExit release([gate] { gate->open(); });
    click(ui().exportB);
    platform::drainMainQueue();
    EXPECT_FALSE(fs::exists(*exportPath));
    EXPECT_EQ(msg(), "");
    gate->open();
    // sync() returns once the tasks queued before it have run, the export among them; the drain
    // then brings its outcome to the editor.
    finishExport();
    EXPECT_TRUE(fs::exists(*exportPath));
    EXPECT_EQ(msg(), "已导出，在「组合」里导入");
    EXPECT_FALSE(ed->messageWarns());
    // Shared with others as the umask allows, unlike the stores' own files.
    const auto perms = fs::status(*exportPath).permissions();
    // This relies on a umask that leaves others the read bit: with 022, a file created as 0666
    // ends up as 0644.
    EXPECT_NE(perms & fs::perms::others_read, fs::perms::none);
}

TEST_F(EditorTest, AnExportLargerThanAnImportReadsIsRefusedAndNothingIsWritten) {
    // A show its zone plays, big enough that the exported file passes the
    // 4 MiB an import reads: 40 segments of 120,000-byte names (4.8 MB),
    // which the show store (8 MiB) keeps.
    auto big = std::make_shared<ShowDef>();
    big->name = "大秀";
    for (int i = 0; i < 40; ++i) big->segs.push_back({std::string(120'000, char('a' + i % 26)), 10});
    // Confirms that the show store accepted the show. If it had refused, the card picked below
    // would not exist and the size limit would go untested.
    ASSERT_EQ(LightShowStore::addShows({big}).names.size(), 1u);
    open();
    pickCard("灯光秀:大秀");
    exportPath = dir / "big.ovikfx";
    click(ui().exportB);
    finishExport();
    EXPECT_FALSE(fs::exists(*exportPath));
    EXPECT_EQ(msg(), "导出失败");
    EXPECT_TRUE(ed->messageWarns());
    EXPECT_TRUE(ui().msgL->toolTip().contains(QStringLiteral("超过了导入能读的 4 MB")))
        << ui().msgL->toolTip().toStdString();
}



// --- snapshot

class EditorSnapshot : public EditorTest {
  protected:
    // Draws one canned state into a file in the test's folder and loads it again. An empty `state`
    // asks for no canned state; a picture that cannot be read comes back as a null image.
    QImage shoot(const std::optional<std::string>& state, const std::string& file) {
        const fs::path p = dir / file;
        EXPECT_TRUE(CustomFxEditor::snapshot(host, p.string(), state, env));
        return QImage(QString::fromStdString(p.string()));
    }
};

TEST_F(EditorSnapshot, EachCannedStateIsDrawnAndNothingIsShownOrSaved) {
    std::vector<QImage> shots;
    for (const char* state : {"empty", "multi", "show", "missing"}) {
        const QImage img = shoot(std::string(state), std::string(state) + ".png");
        ASSERT_FALSE(img.isNull()) << state;
        EXPECT_GE(img.height(), 748) << state;
        // Compares with all earlier shots, six pairs over the four states, so two states that draw
        // alike are caught.
        for (const QImage& other : shots) EXPECT_NE(img, other) << state;
        shots.push_back(img);
    }
    EXPECT_TRUE(store->defs().empty());
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(cancelled, 0);
    // Taking a snapshot must leave no editor registered as open.
    EXPECT_TRUE(CustomFxEditor::openEditors().empty());
    // A state that is not in the table draws the new definition.
    EXPECT_EQ(shoot("nonsense", "a.png"), shoot(std::nullopt, "b.png"));
}

TEST_F(EditorSnapshot, TheCurrentZoneComesFromTheEnvironmentWhenValid) {
    const QImage plain = shoot("show", "plain.png");
    QImage second;
    {
        // A leading plus sign is accepted: the picture must equal the one for "1" below. The inner
        // braces end the variable's life before the next shot is taken.
        test::ScopedEnv cur("SNAP_CFX_CUR", "+1");
        second = shoot("show", "second.png");
    }
    // Without this check the test would pass even if the variable were ignored.
    EXPECT_NE(second, plain);
    {
        test::ScopedEnv cur("SNAP_CFX_CUR", "1");
        EXPECT_EQ(shoot("show", "one.png"), second);
    }
    // Values that are negative, not a number or past the last zone leave the default zone current,
    // so the picture matches the plain one.
    for (const char* bad : {"-1", "x", "3", ""}) {
        test::ScopedEnv cur("SNAP_CFX_CUR", bad);
        EXPECT_EQ(shoot("show", "bad.png"), plain) << bad;
    }
}

TEST_F(EditorSnapshot, APictureThatCannotBeWrittenIsReported) {
    // A file stands where the picture's folder would be, so the path cannot be created and the
    // snapshot has to return false.
    std::ofstream(dir / "file") << "x";
    EXPECT_FALSE(CustomFxEditor::snapshot(host, (dir / "file" / "x.png").string(), "multi", env));
}

}  // namespace
}  // namespace ovik::cfxtest
