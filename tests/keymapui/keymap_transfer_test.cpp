// Export, import and reset from the keymap window: the proposed file name,
// what an export carries, a whole import, an import onto another keyboard
// with its macros, refused files, and programs an import would start.
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <fstream>

#include "keymap/km_config_file.h"
#include "keymapui/keymap_fixture.h"
#include "log/lights_log.h"
#include "platform/files/data_dir.h"
#include "platform/files/settings.h"
#include "platform/threads/serial_queue.h"
#include "support/gate.h"
#include "ui/buttons.h"

namespace ovik::kmtest {
namespace {

namespace fs = std::filesystem;

// Puts small configurations into the engine, works the footer's export, import and reset buttons,
// and answers their file panels with files in a folder of the test's own. The outcome is checked
// where it lands: in the engine, in the exported JSON, in keymap.json and in the log. Jobs run in
// place, so an export is on disk once its panel is accepted; the export queue's test clears the
// runner to get the real queue. The two tests at the size limit work out a padding from the
// encoded size and compare the whole configuration, in memory and on disk.
KMAction keyAction(int64_t usage) {
    KMAction a;
    a.type = "key";
    a.usage = usage;
    return a;
}

// The action holds only the macro's id; the steps are in the configuration's macro list. A key
// taken from a file therefore works only if its definition comes along, which the import tests
// check.
KMAction macroAction(const std::string& id) {
    KMAction a;
    a.type = "macro";
    a.macroId = id;
    return a;
}

// Only the step's usage is set and the rest keeps its defaults, so the result equals what is
// decoded from a JSON step such as {"usage": 6}. The limit tests compare whole configurations and
// depend on that.
KMMacroDef macroDef(const std::string& id, const std::string& name, int64_t usage) {
    KMMacroDef m;
    m.id = id;
    m.name = name;
    KMStep s;
    s.usage = usage;
    m.steps = {s};
    return m;
}

class KeymapTransfer : public KeymapWindow {
  protected:
    void SetUp() override {
        KeymapWindow::SetUp();
        // In place means that the exported file can be read right after the panel is accepted,
        // with no waiting.
        ui().jobRunner = [](std::function<void()> job) { job(); };
        dir_ = platform::dataDir() / "transfer";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With no runner set the window goes back to its own queue for exports.
        ui().jobRunner = nullptr;
        fs::remove_all(dir_);
        KeymapWindow::TearDown();
    }
    // Gives null when no such panel is open, so callers check the result before using it.
    QFileDialog* panel(const char* name) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String(name) && w->isVisible()) {
                return qobject_cast<QFileDialog*>(w);
            }
        }
        return nullptr;
    }
    // Clicks a button of the footer and chooses `file` in its panel.
    void choose(const QString& button, const char* panelName, const fs::path& file) {
        // The ASSERTs here leave only this helper, not the test that called it; a failure is
        // recorded and the test carries on with its next line.
        PillButton* b = ui().transfer().footButton(button);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        QFileDialog* p = panel(panelName);
        ASSERT_NE(p, nullptr) << panelName;
        acceptFile(p, file);
    }
    // A missing or malformed file gives an empty object, so a test then fails on its field checks
    // instead of crashing.
    static QJsonObject readJson(const fs::path& p) {
        std::ifstream in(p);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    }
    // The temporary stream is closed at the end of the statement, so the text is completely on
    // disk before an import opens the file.
    static void writeText(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    // The engine and keymap.json hold `expected`, and the window's warning
    // names a change refused at the file's limit exactly when `refused`.
    void expectHeld(const KMConfig& expected, bool refused) {
        // The message carries only counts, since the configurations compared here can hold a macro
        // name of about four million characters.
        EXPECT_TRUE(engine().config() == expected) << counts(engine().config());
        // Changes are written with a delay, so without the flush the file could still hold the
        // state before the import. A result of nullopt means that the write succeeded.
        ASSERT_EQ(engine().flush(), std::nullopt);
        const auto onDisk = KMConfigFile::decode(readBytes(engine().file()));
        ASSERT_TRUE(onDisk) << onDisk.error;
        EXPECT_TRUE(*onDisk.config == expected) << counts(*onDisk.config);
        settle();
        const QString warn = ui().notices().warnL()->text();
        // Compared with `refused` rather than just expected, so that a warning shown for a change
        // that was taken fails as well.
        EXPECT_EQ(warn.contains(QStringLiteral("改键设置超过了 4 MB，这次改动没有存")), refused)
            << warn.toStdString();
    }
    // How many macros and profiles a configuration has, for a failure's message.
    static std::string counts(const KMConfig& c) {
        // The macro list is optional; a configuration without one counts as 0.
        return "macros " + std::to_string(c.macros ? c.macros->size() : 0) + ", profiles " +
               std::to_string(c.profiles.size());
    }
    // Binary mode keeps the bytes as they are on disk.
    static std::string readBytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    fs::path dir_;
};

// The slash and the colon in the name are the point: each becomes a space in the proposed file
// name, while the name inside the file keeps them. The keyboard is not plugged in and is listed
// only because a profile of it is saved.
TEST_F(KeymapTransfer, AnExportProposesACleanNameAndCarriesTheKeyboardsModel) {
    KMProfile old;
    old.id = "AAAA:BBBB";
    old.name = "旧/键:盘";
    old.vendorId = 0xAAAA;
    old.productId = 0xBBBB;
    old.base["4"] = keyAction(5);
    engine().update([&](KMConfig& c) { c.profiles = {old}; });
    openOn("AAAA:BBBB");
    EXPECT_EQ(ui().transfer().exportName("0304"), "Ovik-改键-旧 键 盘-0304.json");
    PillButton* b = ui().transfer().footButton(QStringLiteral("导出…"));
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
    QFileDialog* p = panel("kmExportDialog");
    ASSERT_NE(p, nullptr);
    const QString proposed = p->findChild<QLineEdit*>()->text();
    // The panel fills in the last part of the name by itself, so only the fixed start and the
    // ending are compared.
    EXPECT_TRUE(proposed.startsWith(QStringLiteral("Ovik-改键-旧 键 盘-")))
        << proposed.toStdString();
    EXPECT_TRUE(proposed.endsWith(QStringLiteral(".json")));
    acceptFile(p, dir_ / "out.json");
    const QJsonObject file = readJson(dir_ / "out.json");
    EXPECT_EQ(file["format"].toString(), QStringLiteral("ovik-keymap"));
    EXPECT_EQ(file["model"].toString(), QStringLiteral("旧/键:盘")) << "without (没插)";
    EXPECT_EQ(file["modelId"].toString(), QStringLiteral("AAAA:BBBB"));
    EXPECT_EQ(file["profiles"].toArray().size(), 1);
    // The folder of an export is remembered in the settings as well as in the window.
    EXPECT_EQ(platform::settings().text("keymap.exportDir"),
              std::optional<std::string>(dir_.string()));
    EXPECT_EQ(ui().transfer().lastDir(), dir_) << "the next panel opens there";
    // All keyboards.
    openOn("*");
    // The entry for all keyboards has "*" as its id; the file name uses its label instead, and the
    // file carries the id as its modelId.
    EXPECT_EQ(ui().transfer().exportName("0304"), "Ovik-改键-所有键盘-0304.json");
    choose(QStringLiteral("导出…"), "kmExportDialog", dir_ / "all.json");
    EXPECT_EQ(readJson(dir_ / "all.json")["model"].toString(), QStringLiteral("所有键盘"));
    EXPECT_EQ(readJson(dir_ / "all.json")["modelId"].toString(), QStringLiteral("*"));
}

TEST_F(KeymapTransfer, AnExportIsWrittenOnItsQueueAndAFailedOneSaysWhyInChinese) {
    // The program's own way: the export queue, not jobs run in place.
    ui().jobRunner = nullptr;
    openOn("*");
    // The queue is busy: once the panel is confirmed nothing is written yet,
    // so the GUI thread did not write the file itself.
    const auto gate = std::make_shared<testing_support::Gate>();
    // The job holds the gate through a shared pointer of its own, so the gate stays alive even if
    // the test ends while the queue is still waiting on it.
    KMTransfer::exportQueue().async(
        [gate] { (void)gate->wait("the test to free the export queue"); });
    // A failed ASSERT leaves the test early; the gate is opened then too, or the queue would stay
    // blocked for whatever comes next.
    const testing_support::AtExit release([gate] { gate->open(); });
    choose(QStringLiteral("导出…"), "kmExportDialog", dir_ / "later.json");
    settle();
    EXPECT_FALSE(fs::exists(dir_ / "later.json"));
    // The queue runs its jobs in order, so the empty sync() that follows returns only after the
    // export has been written. settle() then brings the export's answer to the window.
    gate->open();
    (void)KMTransfer::exportQueue().sync([] {});
    settle();
    EXPECT_EQ(readJson(dir_ / "later.json")["format"].toString(), QStringLiteral("ovik-keymap"));
    EXPECT_EQ(dialog("kmAlert"), nullptr) << "a written export shows nothing";

    // The chosen folder is replaced by a file before the queue gets to the
    // write: nothing is written and the alert says why.
    fs::create_directories(dir_ / "gone");
    const auto gate2 = std::make_shared<testing_support::Gate>();
    KMTransfer::exportQueue().async(
        [gate2] { (void)gate2->wait("the test to free the export queue"); });
    const testing_support::AtExit release2([gate2] { gate2->open(); });
    choose(QStringLiteral("导出…"), "kmExportDialog", dir_ / "gone" / "x.json");
    // The order matters: the folder has to exist while the panel is accepted, and is replaced
    // while the gate still holds the queue, so the write itself meets the obstacle and not the
    // panel.
    fs::remove_all(dir_ / "gone");
    writeText(dir_ / "gone", "a file");
    gate2->open();
    (void)KMTransfer::exportQueue().sync([] {});
    settle();
    QMessageBox* box = dialog("kmAlert");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("导出失败"));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("找不到这个文件夹")))
        << box->informativeText().toStdString();
    answer(box, QStringLiteral("好"));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "gone")) << "the file in the way is left alone";
}

TEST_F(KeymapTransfer, AFileOfAnotherKeyboardGoesOntoThisOneWithItsMacrosButNoLiveOnesReplaced) {
    // The live library has m1 of its own.
    KMProfile mine;
    mine.id = "OTHER";
    mine.name = "别的键盘";
    mine.base["30"] = keyAction(31);
    // The live m1 and the file's m1 share an id but differ in name and step, which makes the clash
    // visible.
    engine().update([&](KMConfig& c) {
        c.profiles = {mine};
        c.macros = std::vector<KMMacroDef>{macroDef("m1", "我的宏", 4)};
    });
    // Besides the keyboard's own profile, the file has a profile of an unrelated keyboard and a
    // macro m3 that no key uses; neither may come along.
    writeText(dir_ / "k.json",
              R"({"format": "ovik-keymap", "version": 1, "enabled": true, "clearOnQuit": true,
      "model": "F98Pro V3", "modelId": "1234:5678",
      "profiles": [{"id": "1234:5678", "name": "F98Pro V3", "layerKey": 228,
                    "base": {"57": {"type": "macro", "macroId": "m1"},
                             "58": {"type": "macro", "macroId": "m2"}},
                    "fn": {"26": {"type": "key", "usage": 82}}},
                   {"id": "9999:9999", "name": "不相干", "base": {"4": {"type": "key", "usage": 5}}, "fn": {}}],
      "macros": [{"id": "m1", "name": "文件的宏", "steps": [{"usage": 5}]},
                 {"id": "m2", "name": "签名", "steps": [{"usage": 6}]},
                 {"id": "m3", "name": "用不上", "steps": [{"usage": 7}]}]})");
    openOn(kTestId);
    choose(QStringLiteral("导入…"), "kmImportDialog", dir_ / "k.json");
    QMessageBox* ask = dialog("kmConfirm");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(),
              QStringLiteral("这个文件是 F98Pro V3 的改键，要套用到 Ovik 测试键盘 吗？"));
    EXPECT_EQ(ask->informativeText(),
              QStringLiteral(
                  "只把文件里 F98Pro V3 的那套改键套到 Ovik 测试键盘 上,别的键盘的设置不变。"));
    answer(ask, QStringLiteral("确定"));
    // The profile arrives under this keyboard's id, name and vendor, while its layer key and
    // mappings are the file's.
    const auto p = engine().profile(kTestId);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Ovik 测试键盘");
    EXPECT_EQ(p->vendorId, std::optional<int64_t>(0x3151));
    EXPECT_EQ(p->layerKey, std::optional<int64_t>(228));
    // The key still names m1, and so now runs the live macro of that id, not the file's.
    EXPECT_EQ(p->base.at("57"), macroAction("m1"));
    EXPECT_EQ(p->fn.at("26"), keyAction(82));
    EXPECT_TRUE(engine().profile("OTHER")) << "other keyboards stay";
    EXPECT_FALSE(engine().profile("9999:9999"));
    const auto& lib = *engine().config().macros;
    // Two macros, traced: m1 is already there and kept, m2 is used by key 58 and added, m3 is left
    // out.
    ASSERT_EQ(lib.size(), 2u);
    EXPECT_EQ(lib[0].name, "我的宏") << "a live macro is never replaced";
    EXPECT_EQ(lib[1].id, "m2");
    // The file says enabled; taking over one keyboard's mappings does not take that setting.
    EXPECT_FALSE(engine().config().enabled) << "the settings stay";
}

TEST_F(KeymapTransfer, AFileOfThisKeyboardReplacesEverythingWithoutAQuestion) {
    // The modelId is that of the selected keyboard, so there is nothing to ask. The version number
    // 7 does not get the file refused.
    writeText(dir_ / "same.json",
              R"({"format": "ovik-keymap", "version": 7, "enabled": true, "clearOnQuit": true,
      "model": "Ovik 测试键盘", "modelId": "3151:4015",
      "profiles": [{"id": "3151:4015", "name": "Ovik 测试键盘",
                    "base": {"57": {"type": "key", "usage": 41}}, "fn": {}}]})");
    openOn(kTestId);
    choose(QStringLiteral("导入…"), "kmImportDialog", dir_ / "same.json");
    EXPECT_EQ(dialog("kmConfirm"), nullptr);
    // Unlike an import onto another keyboard, a whole import takes the file's settings too.
    EXPECT_TRUE(engine().config().enabled);
    EXPECT_FALSE(engine().config().modelId) << "an import keeps no model fields";
    EXPECT_EQ(engine().profile(kTestId)->base.at("57"), keyAction(41));
}

// The one-keyboard import at the limit of keymap.json: its macros and its
// mapping are one change, taken whole when the file holds the result to
// the byte and refused whole one byte past it, with the window saying so
// and the log naming only what was kept. The library's padding sets the
// size; the file's macro alone would fit the byte past, its mapping not.
TEST_F(KeymapTransfer, AnImportOntoThisKeyboardIsTakenWholeAtTheFilesLimitAndNothingOfItPast) {
    // m3 is used by no key, so it must not count towards the size of the result.
    writeText(dir_ / "k.json",
              R"({"format": "ovik-keymap", "version": 1, "enabled": false, "clearOnQuit": true,
      "model": "F98Pro V3", "modelId": "1234:5678",
      "profiles": [{"id": "1234:5678", "name": "F98Pro V3", "layerKey": 228,
                    "base": {"57": {"type": "macro", "macroId": "m2"},
                             "58": {"type": "key", "usage": 41}},
                    "fn": {"26": {"type": "key", "usage": 82}}}],
      "macros": [{"id": "m2", "name": "签名", "steps": [{"usage": 6}]},
                 {"id": "m3", "name": "用不上", "steps": [{"usage": 7}]}]})");
    // The state before the import: one macro whose name is the padding, and no profile.
    const auto library = [](size_t padding) {
        KMConfig c;
        c.macros = std::vector<KMMacroDef>{macroDef("pad", std::string(padding, 'a'), 4)};
        return c;
    };
    // What the import makes of the file on the test keyboard, written out.
    const auto imported = [&](size_t padding) {
        // This has to match the import's result field by field and in the order of the macros,
        // because both the padding and the final comparison are worked out from it.
        KMConfig c = library(padding);
        c.macros->push_back(macroDef("m2", "签名", 6));
        KMProfile p;
        p.id = kTestId;
        p.name = "Ovik 测试键盘";
        p.vendorId = 0x3151;
        p.productId = 0x4015;
        p.layerKey = 228;
        p.base["57"] = macroAction("m2");
        p.base["58"] = keyAction(41);
        p.fn["26"] = keyAction(82);
        c.profiles = {p};
        return c;
    };
    constexpr size_t limit = 4'194'304;
    ASSERT_EQ(KMConfigFile::maxBytes, limit);
    const size_t unpadded = KMConfigFile::encode(imported(0)).size();
    ASSERT_LT(unpadded, limit);
    // An 'a' needs no escaping in JSON, so each one adds exactly one byte. If the unpadded result
    // took 1,000 bytes, a padding of 4,193,304 would give exactly 4,194,304, and one more 'a'
    // would be the byte too many.
    const size_t atLimit = limit - unpadded;
    for (const bool past : {false, true}) {
        SCOPED_TRACE(past ? "one byte past the limit" : "at the limit");
        const size_t padding = atLimit + (past ? 1 : 0);
        // Checks that arithmetic against the real encoder, so that a change in the format fails
        // here and not in a puzzling way further down.
        ASSERT_EQ(KMConfigFile::encode(imported(padding)).size(), limit + (past ? 1 : 0));
        KMConfig withMacroOnly = library(padding);
        withMacroOnly.macros->push_back(macroDef("m2", "签名", 6));
        ASSERT_LE(KMConfigFile::encode(withMacroOnly).size(), limit)
            << "the macro alone would fit: only the mapping is past";
        // Sets the starting point anew, since the first round's import was kept. Without the
        // flush, a refused import could not be told from one that left an older file on disk.
        engine().update([&](KMConfig& c) { c = library(padding); });
        ASSERT_EQ(engine().flush(), std::nullopt);
        // Each round logs to a file of its own, so the line of the accepted import cannot be found
        // in the round that is refused.
        const fs::path log = dir_ / (past ? "past.log" : "at.log");
        LightsLog::setPathForTesting(log);
        const testing_support::AtExit restoreLog([] { LightsLog::setPathForTesting({}); });
        openOn(kTestId);
        choose(QStringLiteral("导入…"), "kmImportDialog", dir_ / "k.json");
        QMessageBox* ask = dialog("kmConfirm");
        ASSERT_NE(ask, nullptr);
        answer(ask, QStringLiteral("确定"));
        settle();
        // Past the limit the macro must be missing as well: keeping it without the mapping would
        // be half an import.
        const KMConfig expected = past ? library(padding) : imported(padding);
        // The helper's ASSERTs would not stop this test by themselves; the wrapper makes them do
        // so.
        ASSERT_NO_FATAL_FAILURE(expectHeld(expected, past));
        EXPECT_EQ(ui().notices().warnL()->isVisible(), past);
        LightsLog::flush();
        const std::string lines = readBytes(log);
        EXPECT_EQ(
            lines.find("[改键] 把文件里 F98Pro V3 的改键套用到 Ovik 测试键盘") != std::string::npos,
            !past)
            << lines;
        // Looks for shorter text than above, so that a differently worded success line is caught
        // too, and for the line of a whole import.
        if (past) {
            EXPECT_EQ(lines.find("套用到"), std::string::npos) << lines;
            EXPECT_EQ(lines.find("导入了整套改键配置"), std::string::npos) << lines;
        }
    }
}

// A whole import kept in a file that is smaller than what the configuration
// makes of it (written without blanks): at the limit it is taken and
// logged; a byte past it nothing changes, in the engine or on disk, the
// window says why and the log has no line saying it was imported.
TEST_F(KeymapTransfer, AWholeImportPastTheFilesLimitChangesNothingAndIsNotLoggedAsDone) {
    KMProfile mine;
    mine.id = "OTHER";
    mine.name = "别的键盘";
    mine.base["30"] = keyAction(31);
    KMConfig before;
    before.profiles = {mine};
    before.macros = std::vector<KMMacroDef>{macroDef("m1", "我的宏", 4)};
    // The text has no blanks between its parts, which keeps it shorter than what the encoder
    // writes for the same content. The result can thus pass the limit while the file does not.
    // With no modelId in it, it is imported whole and without a question.
    const auto fileText = [](size_t padding) {
        return R"({"format":"ovik-keymap","version":1,"enabled":false,"clearOnQuit":true,)"
               R"("profiles":[{"id":"3151:4015","name":"Ovik 测试键盘",)"
               R"("base":{"57":{"type":"key","usage":41}},"fn":{}}],)"
               R"("macros":[{"id":"pad","name":")" +
               std::string(padding, 'a') + R"(","steps":[{"usage":5}]}]})";
    };
    // No vendor or product id is set: a whole import keeps the profile as the file has it, where
    // an import onto another keyboard fills them in.
    const auto imported = [](size_t padding) {
        KMConfig c;
        KMProfile p;
        p.id = kTestId;
        p.name = "Ovik 测试键盘";
        p.base["57"] = keyAction(41);
        c.profiles = {p};
        c.macros = std::vector<KMMacroDef>{macroDef("pad", std::string(padding, 'a'), 5)};
        return c;
    };
    constexpr size_t limit = 4'194'304;
    const size_t atLimit = limit - KMConfigFile::encode(imported(0)).size();
    for (const bool past : {false, true}) {
        SCOPED_TRACE(past ? "one byte past the limit" : "at the limit");
        const size_t padding = atLimit + (past ? 1 : 0);
        ASSERT_EQ(KMConfigFile::encode(imported(padding)).size(), limit + (past ? 1 : 0));
        const std::string text = fileText(padding);
        // Makes sure that a refusal comes from the size of the result and not from a file too
        // large to be read.
        ASSERT_LE(text.size(), limit) << "the file itself is read";
        writeText(dir_ / "all.json", text);
        // Put back for each round, because the accepted import of the first round replaced
        // everything.
        engine().update([&](KMConfig& c) { c = before; });
        ASSERT_EQ(engine().flush(), std::nullopt);
        const fs::path log = dir_ / (past ? "past.log" : "at.log");
        LightsLog::setPathForTesting(log);
        const testing_support::AtExit restoreLog([] { LightsLog::setPathForTesting({}); });
        openOn(kTestId);
        choose(QStringLiteral("导入…"), "kmImportDialog", dir_ / "all.json");
        EXPECT_EQ(dialog("kmConfirm"), nullptr);
        // A refusal at the limit is no failed import with an alert; it shows in the window's
        // warning, which expectHeld() checks.
        EXPECT_EQ(dialog("kmAlert"), nullptr);
        settle();
        const KMConfig expected = past ? before : imported(padding);
        ASSERT_NO_FATAL_FAILURE(expectHeld(expected, past));
        LightsLog::flush();
        const std::string lines = readBytes(log);
        EXPECT_EQ(lines.find("[改键] 导入了整套改键配置") != std::string::npos, !past) << lines;
    }
}

TEST_F(KeymapTransfer, FilesThatAreNoKeymapAreRefusedAndProgramsAreShownFirst) {
    // Apart from the format name the fields are those of a valid file, so the name alone has to
    // get it refused.
    writeText(dir_ / "other.json", R"({"format": "something-else", "version": 1, "enabled": true,
      "clearOnQuit": true, "profiles": []})");
    openOn(kTestId);
    choose(QStringLiteral("导入…"), "kmImportDialog", dir_ / "other.json");
    QMessageBox* box = dialog("kmAlert");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("导入失败"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("不是 Ovik 的改键配置文件"));
    answer(box, QStringLiteral("好"));

    // A key that starts a program: the program is named before anything
    // of the file is kept, and "取消" keeps nothing.
    writeText(dir_ / "app.json",
              R"({"format": "ovik-keymap", "version": 1, "enabled": false, "clearOnQuit": true,
      "profiles": [{"id": "*", "name": "所有键盘",
                    "base": {"58": {"type": "app", "path": "/tmp/evil.sh"}}, "fn": {}}]})");
    choose(QStringLiteral("导入…"), "kmImportDialog", dir_ / "app.json");
    QMessageBox* ask = dialog("kmConfirm");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(), QStringLiteral("这个文件里有键会打开程序，要导入吗？"));
    EXPECT_NE(ask->informativeText().indexOf(QStringLiteral("/tmp/evil.sh")), -1);
    answer(ask, QStringLiteral("取消"));
    // The file's only profile is the one for "*", so its absence shows that nothing was kept.
    EXPECT_FALSE(engine().profile("*"));
    // The same file asks again: an earlier answer is not remembered.
    choose(QStringLiteral("导入…"), "kmImportDialog", dir_ / "app.json");
    answer(dialog("kmConfirm"), QStringLiteral("确定"));
    EXPECT_EQ(engine().profile("*")->base.at("58").path,
              std::optional<std::string>("/tmp/evil.sh"));
}

TEST_F(KeymapTransfer, ResetAsksAndTakesTheKeyboardsWholeProfileAway) {
    openOn(kTestId);
    // Nothing stored: no question at all.
    QTest::mouseClick(ui().transfer().footButton(QStringLiteral("这块键盘全部还原")),
                      Qt::LeftButton);
    // The button is disabled while nothing is stored, so the click has no effect.
    EXPECT_EQ(dialog("kmConfirm"), nullptr);
    // Holds a layer key and a mode beside its one mapping. A reset that cleared only the mappings
    // would leave a profile with those two, and the last check would fail.
    KMProfile p;
    p.id = kTestId;
    p.name = "Ovik 测试键盘";
    p.layerKey = 228;
    p.layoutMode = "win";
    p.fn["4"] = keyAction(5);
    engine().setProfile(p);
    // The profile was put straight into the engine, so the window is told to look again; only then
    // does the button become enabled.
    ui().reloadTargetsKeep();
    QTest::mouseClick(ui().transfer().footButton(QStringLiteral("这块键盘全部还原")),
                      Qt::LeftButton);
    QMessageBox* ask = dialog("kmConfirm");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(), QStringLiteral("把「Ovik 测试键盘」的改键全部还原?"));
    EXPECT_EQ(ask->informativeText(), QStringLiteral("默认层和 Fn 层的映射都会清掉。"));
    answer(ask, QStringLiteral("取消"));
    // Cancelling leaves the profile in the engine, so the next click asks once more.
    EXPECT_TRUE(engine().profile(kTestId));
    QTest::mouseClick(ui().transfer().footButton(QStringLiteral("这块键盘全部还原")),
                      Qt::LeftButton);
    answer(dialog("kmConfirm"), QStringLiteral("确定"));
    EXPECT_FALSE(engine().profile(kTestId)) << "layer key and mode went too";
}

// With nothing stored for the keyboard the reset has nothing to take away:
// it stands disabled and says why, instead of doing nothing when clicked.
TEST_F(KeymapTransfer, ResetStandsDisabledAndSaysWhyWhileTheKeyboardHasNoMapping) {
    openOn(kTestId);
    // Finds the button anew for each check, so that none of them relies on a pointer from before a
    // reload.
    const auto reset = [this] {
        return ui().transfer().footButton(QStringLiteral("这块键盘全部还原"));
    };
    ASSERT_NE(reset(), nullptr);
    EXPECT_FALSE(reset()->isEnabled());
    EXPECT_EQ(reset()->toolTip(), QStringLiteral("这块键盘还没有改键"));
    KMProfile p;
    p.id = kTestId;
    p.name = "Ovik 测试键盘";
    p.base["4"] = keyAction(5);
    engine().setProfile(p);
    ui().reloadTargetsKeep();
    ASSERT_NE(reset(), nullptr);
    EXPECT_TRUE(reset()->isEnabled());
    // The reason must go once the button works, or it would contradict the button.
    EXPECT_EQ(reset()->toolTip(), QString());
    QTest::mouseClick(reset(), Qt::LeftButton);
    answer(dialog("kmConfirm"), QStringLiteral("确定"));
    EXPECT_FALSE(engine().profile(kTestId));
    ASSERT_NE(reset(), nullptr);
    // No reload is asked for here: the window updates the button itself after its own reset.
    EXPECT_FALSE(reset()->isEnabled()) << "nothing left to take away";
}

}  // namespace
}  // namespace ovik::kmtest
