// The keymap window of the process, driven as a user does: the keyboard
// list, the layers and their caps, the key editor, the Fn-layer key and its
// menus, the layout detection, the recommendations, the access notice and
// the warnings. Every change is checked where it lands: in the engine's
// configuration and in keymap.json.
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "boards/keymap_layer_hint.h"
#include "keymap/km_config_file.h"
#include "keymap/km_ovik.h"
#include "keymapui/keymap_fixture.h"
#include "keymapui/km_cheat_sheet.h"
#include "keymapui/km_macro_window.h"
#include "keymapui/km_pickers.h"
#include "log/lights_log.h"
#include "platform/files/settings.h"
#include "platform/files/store_damage.h"
#include "support/deadline.h"
#include "support/pump_until.h"
#include "support/write_after_read.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/opts_controls.h"

namespace ovik::kmtest {
namespace {

using State = KMBoardView::State;

KMAction keyAction(int64_t usage) {
    KMAction a;
    a.type = "key";
    a.usage = usage;
    return a;
}

KMAction ovikAction(const std::string& id) {
    KMAction a;
    a.type = "ovik";
    a.action = id;
    return a;
}

KMProfile profileOf(const std::string& id, const std::string& name) {
    KMProfile p;
    p.id = id;
    p.name = name;
    return p;
}

// The file as it stands once every change so far was written.
QJsonObject fileConfig() {
    (void)KeymapEngine::shared().flush();
    QFile f(QString::fromStdString(KeymapEngine::shared().file().string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

TEST_F(KeymapWindow, TheListHasThePreferredBoardKeyboardsOfAModelApartSavedOnesAndAllLast) {
    // Two keyboards of one model beside the test keyboard, and a profile of
    // one that is not plugged in.
    for (const auto& [id, loc] : {std::pair<uint64_t, int64_t>{21, 0x1A}, {22, 0x2B}}) {
        platform::KeyMappingService s;
        s.id = id;
        s.vendorId = 0x3837;
        s.productId = 0x2020;
        s.locationId = loc;
        s.product = "K99 V3";
        store()->addService(s);
    }
    KMProfile old = profileOf("AAAA:BBBB", "旧键盘");
    old.vendorId = 0xAAAA;
    old.productId = 0xBBBB;
    old.base["4"] = keyAction(5);
    old.base["5"] = keyAction(4);
    old.fn["6"] = ovikAction("nextFavorite");
    KMProfile preferred = profileOf("1234:5678", "测试键盘 T1");
    preferred.layoutMode = "win";
    engine().update([&](KMConfig& c) { c.profiles = {old, preferred}; });
    ui().open(testBoard_);
    settle();  // the keyboards' list is back
    store()->removeService(21);
    store()->removeService(22);

    std::vector<std::string> ids;
    for (const KMTarget& t : ui().targets()) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1234:5678", "3151:4015", "3837:2020", "3837:2020@26",
                                             "3837:2020@43", "AAAA:BBBB", "*"}));
    EXPECT_EQ(ui().header().devPop()->items(),
              (QStringList{QStringLiteral("测试键盘 T1"), QStringLiteral("Ovik 测试键盘"),
                           QStringLiteral("K99 V3"), QStringLiteral("K99 V3(只这一块,USB 位置 1A)"),
                           QStringLiteral("K99 V3(只这一块,USB 位置 2B)"),
                           QStringLiteral("旧键盘(没插)  ·  已改 3 个键"),
                           QStringLiteral("所有键盘(没单独设置的)")}));
    EXPECT_FALSE(ui().targets()[0].connected) << "the page's board is not plugged in";
    EXPECT_EQ(ui().header().devPop()->selected(), 0);
    EXPECT_EQ(ui().target()->id, "1234:5678");
    // The saved profile of the page's board is not listed twice, and its
    // Windows mode shows.
    EXPECT_EQ(ui().header().layoutSeg()->selectedSegment(), 1);
    EXPECT_EQ(ui().targets()[3].loc, std::optional<int64_t>(0x1A));
}

// Listing the keyboards present scans the input devices: the window has it
// done away from the GUI thread, when it opens as the page's 改键 button
// opens it and after an edit, and follows the list that comes back.
TEST_F(KeymapWindow, TheKeyboardsAreListedAwayFromTheGuiThreadAndTheListFollowsThem) {
    const int before = mainThreadListings();
    platform::KeyMappingService plugged;
    plugged.id = 41;
    plugged.vendorId = 0x0B0B;
    plugged.productId = 0x0C0C;
    plugged.locationId = 3;
    plugged.product = "新插的键盘";
    store()->addService(plugged);
    const testing_support::AtExit unplug([] { store()->removeService(41); });
    const auto listed = [this](const std::string& id) {
        platform::drainMainQueue();
        const auto& t = ui().targets();
        return std::any_of(t.begin(), t.end(), [&](const KMTarget& x) { return x.id == id; });
    };

    ui().open(testBoard_);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return listed("0B0B:0C0C"); }))
        << "the keyboard plugged in is not listed";
    EXPECT_EQ(ui().target()->id, "1234:5678") << "the page's keyboard stays picked";
    EXPECT_EQ(ui().header().devPop()->items().value(ui().header().devPop()->selected()),
              QStringLiteral("测试键盘 T1"));
    // An edit (Windows mode) lists the keyboards anew: unplugged, the
    // keyboard leaves the list.
    store()->removeService(41);
    QTest::mouseClick(ui().header().layoutSeg(), Qt::LeftButton, {},
                      ui().header().layoutSeg()->segmentRect(1).center().toPoint());
    settle();
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !listed("0B0B:0C0C"); }))
        << "the keyboard unplugged is still listed";
    EXPECT_TRUE(listed(kTestId));
    EXPECT_EQ(ui().target()->id, "1234:5678");
    EXPECT_EQ(engine().profile("1234:5678")->layoutMode, std::optional<std::string>("win"));
    EXPECT_EQ(mainThreadListings(), before) << "the GUI thread listed the keyboards itself";
}

TEST_F(KeymapWindow, MacModeCapsShowWhatTheSystemReceivesAndEditThatKey) {
    openOn(kTestId);
    // No profile yet: Mac mode. The key printed LAlt sends the Win key.
    const KMBoardView::Cap alt = capOf(0xE3);  // drawn where the code says 0xE2
    EXPECT_EQ(alt.main, "⊞ Win");
    EXPECT_EQ(alt.corner, std::optional<std::string>("LAlt"));
    EXPECT_EQ(alt.tip, std::optional<std::string>("键帽上印的是 LAlt,系统收到的是 左 Win"));
    const KMBoardView::Cap win = capOf(0xE2);
    EXPECT_EQ(win.main, "Alt");
    EXPECT_EQ(win.corner, std::optional<std::string>("LWin"));
    // Ctrl's legend names its modifier: no corner mark.
    EXPECT_FALSE(capOf(0xE0).corner);
    // The Fn key and the lighting keys are the keyboard's own.
    bool sawOff = false;
    for (const KeySlot& k : ui().board()->keys()) {
        if (kmUsage(k) != 0) continue;
        const auto c = ui().board()->cap(k);
        EXPECT_EQ(c.state, State::off) << k.name;
        EXPECT_EQ(c.tip, std::optional<std::string>(
                             "这个键是键盘自己处理的(Fn / 灯区),电脑收不到,改不了"));
        sawOff = true;
    }
    EXPECT_TRUE(sawOff);

    // Clicking the printed LAlt edits usage 0xE3, and says which cap it is.
    clickCap(0xE3);
    KMEditor* e = editor();
    ASSERT_NE(e, nullptr);
    pickFromList(e->keyPop(), QStringLiteral("esc"));
    EXPECT_EQ(e->keyPop()->usage(), std::optional<int64_t>(0x29));
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    settle();
    const auto p = engine().profile(kTestId);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->base.at("227"), keyAction(0x29));
    EXPECT_EQ(fileConfig()["profiles"].toArray().size(), 1);
    // Windows mode draws the printed legends and edits 0xE2 there.
    QTest::mouseClick(ui().header().layoutSeg(), Qt::LeftButton, {},
                      ui().header().layoutSeg()->segmentRect(1).center().toPoint());
    settle();
    EXPECT_EQ(engine().profile(kTestId)->layoutMode, std::optional<std::string>("win"));
    EXPECT_EQ(capOf(0xE2).main, "LAlt");
    EXPECT_FALSE(capOf(0xE2).corner);
}

// A mapping that would take the configuration past the file's 4 MiB is
// refused before anything changes: the window says so, and does not say the
// change works for this run, since it does not.
TEST_F(KeymapWindow, AMappingPastTheFilesLimitIsRefusedAndTheWindowSaysItDidNotTakeIt) {
    const auto named = [](size_t length) {
        KMMacroDef m;
        m.id = "m1";
        m.name = std::string(length, 'a');
        return m;
    };
    KMConfig probe = engine().config();
    probe.macros = std::vector<KMMacroDef>{named(0)};
    const size_t around = KMConfigFile::encode(probe).size();
    engine().update(
        [&](KMConfig& c) { c.macros = std::vector<KMMacroDef>{named(4'194'304 - around - 8)}; });
    openOn(kTestId);
    ASSERT_FALSE(engine().writeProblem());
    ASSERT_NO_FATAL_FAILURE(mapToEsc(0x39));  // CapsLock
    EXPECT_FALSE(engine().profile(kTestId)) << "the mapping was not taken";
    const QString warn = ui().notices().warnL()->text();
    EXPECT_NE(warn.indexOf(QStringLiteral("改键设置超过了 4 MB，这次改动没有存")), -1)
        << warn.toStdString();
    EXPECT_EQ(warn.indexOf(QStringLiteral("只在这次运行里有效")), -1) << warn.toStdString();
    EXPECT_EQ(warn.indexOf(QStringLiteral("写不进文件")), -1) << warn.toStdString();
    EXPECT_TRUE(ui().notices().warnL()->isVisible());
}

// The Windows-mode switch at the file's limit: taken and logged when the
// file holds the result to the byte; a byte past it the keyboard keeps its
// mode, the window says why and no log line says the mode was switched.
TEST_F(KeymapWindow, TheModeSwitchPastTheFilesLimitIsRefusedAndNotLoggedAsDone) {
    KMProfile mine;
    mine.id = kTestId;
    mine.name = "Ovik 测试键盘";
    mine.base["57"] = keyAction(41);
    const auto padded = [&](size_t length, std::optional<std::string> mode) {
        KMConfig c;
        KMMacroDef m;
        m.id = "pad";
        m.name = std::string(length, 'a');
        c.macros = std::vector<KMMacroDef>{m};
        KMProfile p = mine;
        p.layoutMode = std::move(mode);
        c.profiles = {p};
        return c;
    };
    constexpr size_t limit = 4'194'304;
    ASSERT_EQ(KMConfigFile::maxBytes, limit);
    const size_t unpadded = KMConfigFile::encode(padded(0, "win")).size();
    ASSERT_LT(unpadded, limit);
    for (const bool past : {false, true}) {
        SCOPED_TRACE(past ? "one byte past the limit" : "at the limit");
        const size_t length = limit - unpadded + (past ? 1 : 0);
        ASSERT_EQ(KMConfigFile::encode(padded(length, "win")).size(), limit + (past ? 1 : 0));
        ASSERT_TRUE(engine().update([&](KMConfig& c) { c = padded(length, std::nullopt); }));
        ASSERT_EQ(engine().flush(), std::nullopt);
        const std::filesystem::path log =
            std::filesystem::path(::testing::TempDir()) / (past ? "mode-past.log" : "mode-at.log");
        std::filesystem::remove(log);
        LightsLog::setPathForTesting(log);
        const testing_support::AtExit restoreLog([] { LightsLog::setPathForTesting({}); });
        openOn(kTestId);
        QTest::mouseClick(ui().header().layoutSeg(), Qt::LeftButton, {},
                          ui().header().layoutSeg()->segmentRect(1).center().toPoint());
        settle();
        EXPECT_EQ(engine().profile(kTestId)->layoutMode,
                  past ? std::nullopt : std::optional<std::string>("win"));
        const QString warn = ui().notices().warnL()->text();
        EXPECT_EQ(warn.contains(QStringLiteral("改键设置超过了 4 MB，这次改动没有存")), past)
            << warn.toStdString();
        LightsLog::flush();
        std::ifstream in(log);
        const std::string lines((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(lines.find("[改键] 3151:4015 键盘模式 → Windows 模式") != std::string::npos,
                  !past)
            << lines;
    }
}

// A mapping the configuration file cannot take: it works for this run, the
// window says the file took none of it, and the first change written
// afterwards takes it along.
TEST_F(KeymapWindow, AMappingTheFileCannotTakeIsNamedUntilAWriteGoesThrough) {
    openOn(kTestId);
    const std::filesystem::path file = engine().file();
    // A folder with something in it where the file goes: no file can be
    // renamed over it, whoever runs the test.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "in-the-way");
    ASSERT_NO_FATAL_FAILURE(mapToEsc(0x39));  // CapsLock
    EXPECT_EQ(engine().profile(kTestId)->base.at("57"), keyAction(0x29));
    // The write is done on its queue and its answer brought to the window.
    ASSERT_TRUE(engine().flush());
    settle();
    ASSERT_TRUE(engine().writeProblem());
    const QString warn = ui().notices().warnL()->text();
    EXPECT_NE(
        warn.indexOf(QStringLiteral("改键设置写不进文件 ") + QString::fromStdString(file.string())),
        -1)
        << warn.toStdString();
    EXPECT_NE(warn.indexOf(QString::fromStdString(*engine().writeProblem())), -1);
    EXPECT_TRUE(ui().notices().warnL()->isVisible());

    // Writable again: the switch's change is written with the mapping.
    std::filesystem::remove_all(file);
    QTest::mouseClick(ui().header().enableSw(), Qt::LeftButton);
    settle();
    EXPECT_EQ(engine().flush(), std::nullopt);
    settle();
    EXPECT_FALSE(engine().writeProblem());
    EXPECT_EQ(ui().notices().warnL()->text().indexOf(QStringLiteral("写不进文件")), -1);
    const QJsonObject saved = fileConfig();
    ASSERT_FALSE(saved.isEmpty());
    const QJsonObject caps =
        saved["profiles"].toArray()[0].toObject()["base"].toObject()["57"].toObject();
    EXPECT_EQ(caps["usage"].toInt(), 41);
}

// Edits made one after the other in the window are one write of
// keymap.json, of the latest of them, once they have paused: nothing is
// written while the user is still at it (the engine's write clock stands
// still until the test moves it).
TEST_F(KeymapWindow, ABurstOfEditsInTheWindowIsOneWriteOfTheLatest) {
    openOn(kTestId);
    ASSERT_EQ(engine().flush(), std::nullopt);  // whatever earlier tests left waiting
    const uint64_t before = engine().fileWrites();
    const std::filesystem::path file = engine().file();
    const auto fileText = [&file] {
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    const std::string was = fileText();
    // CapsLock to Esc, then CapsLock to Tab, then F1 to Esc.
    for (const auto& [cap, query] : std::vector<std::pair<int64_t, QString>>{
             {0x39, QStringLiteral("esc")}, {0x39, QStringLiteral("tab")},
             {0x3A, QStringLiteral("esc")}}) {
        clickCap(cap);
        KMEditor* e = editor();
        ASSERT_NE(e, nullptr);
        pickFromList(e->keyPop(), query);
        QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
        settle();
        EXPECT_EQ(engine().fileWrites(), before) << "written while still editing";
    }
    EXPECT_EQ(engine().profile(kTestId)->base.at("57"), keyAction(0x2B)) << "in effect at once";
    EXPECT_EQ(fileText(), was);

    writeClock().advance(KeymapEngine::kWriteDelay);
    ASSERT_EQ(engine().flush(), std::nullopt);
    EXPECT_EQ(engine().fileWrites(), before + 1);
    const QJsonObject saved = fileConfig();
    const QJsonArray profiles = saved["profiles"].toArray();
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_EQ(profiles[0].toObject()["id"].toString(), QString::fromLatin1(kTestId));
    const QJsonObject base = profiles[0].toObject()["base"].toObject();
    EXPECT_EQ(base.keys(), (QStringList{QStringLiteral("57"), QStringLiteral("58")}));
    EXPECT_EQ(base["57"].toObject()["usage"].toInt(), 43);  // Tab
    EXPECT_EQ(base["58"].toObject()["usage"].toInt(), 41);  // Esc
    // Nothing changed since: no second write.
    writeClock().advance(KeymapEngine::kWriteDelay);
    ASSERT_EQ(engine().flush(), std::nullopt);
    EXPECT_EQ(engine().fileWrites(), before + 1);
}

// A key-map file with one field of a wrong type is set aside at the start;
// the window, instead of an empty setup without a word, names the file and
// where it went, and once shown the note is seen.
TEST_F(KeymapWindow, ADamagedKeyMapFileIsNamedInTheWindow) {
    const std::filesystem::path file = engine().file();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << R"({"format": "ovik-keymap", "version": 1, "enabled": "yes",
                              "clearOnQuit": true, "profiles": []})";
    engine().load();  // as at the start
    // The file is moved aside away from the GUI thread.
    ASSERT_TRUE(testing_support::pumpUntil([&] { return engine().damage().has_value(); }));
    ASSERT_TRUE(engine().damage());
    ASSERT_TRUE(engine().damage()->copy);
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(StoreFile::unseenDamage("keymap"));

    openOn(kTestId);
    const QString line = ui().notices().damageL()->text();
    EXPECT_TRUE(ui().notices().damageL()->isVisible());
    EXPECT_TRUE(line.startsWith(QStringLiteral("⚠︎ 改键设置文件 ") +
                                QString::fromStdString(file.string()) +
                                QStringLiteral(" 读不出来（配置.enabled: 不是 true/false）")))
        << line.toStdString();
    EXPECT_NE(line.indexOf(QString::fromStdString(engine().damage()->copy->string())), -1)
        << line.toStdString();
    EXPECT_FALSE(StoreFile::unseenDamage("keymap")) << "shown, the note is seen";
    EXPECT_EQ(ui().header().macroB()->title(), QStringLiteral("宏 · 0"));

    // A good file read again: nothing to name.
    std::filesystem::remove(*engine().damage()->copy);
    std::ofstream(file) << KMConfigFile::encode(KMConfig());
    engine().load();
    EXPECT_FALSE(engine().damage());
    ui().open(testBoard_, true);
    EXPECT_FALSE(ui().notices().damageL()->isVisible());
}

// The macro library lives in the same file: its window names the damage too,
// opened through the window's 宏 button, and a good file read later hides it.
TEST_F(KeymapWindow, TheMacroWindowNamesADamagedKeyMapFile) {
    const std::filesystem::path file = engine().file();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << R"({"format": "ovik-keymap", "version": 1, "enabled": true,
                              "clearOnQuit": true, "profiles": [], "macros": 3})";
    engine().load();
    ASSERT_TRUE(testing_support::pumpUntil([&] { return engine().damage().has_value(); }));
    ASSERT_TRUE(engine().damage());
    ASSERT_TRUE(engine().damage()->copy);
    openOn(kTestId);
    QTest::mouseClick(ui().header().macroB(), Qt::LeftButton);
    settle();
    KMMacroWindow& lib = KMMacroWindow::shared();
    ASSERT_NE(lib.damageL(), nullptr);
    EXPECT_TRUE(lib.damageL()->isVisible());
    const QString line = lib.damageL()->text();
    EXPECT_TRUE(line.startsWith(QStringLiteral("⚠︎ 存着宏库的改键设置文件 ") +
                                QString::fromStdString(file.string()) + QStringLiteral(" 读不出来（")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("，原文件已另存为 ") +
                              QString::fromStdString(engine().damage()->copy->string()) +
                              QStringLiteral("。现在的宏库是空的；原来的宏还在那份文件里")))
        << line.toStdString();
    EXPECT_FALSE(StoreFile::unseenDamage("keymap"));
    lib.windowForSnapshot()->close();

    std::filesystem::remove(*engine().damage()->copy);
    std::ofstream(file) << KMConfigFile::encode(KMConfig());
    engine().load();
    ASSERT_FALSE(engine().damage());
    QTest::mouseClick(ui().header().macroB(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(lib.damageL()->isVisible());
    lib.windowForSnapshot()->close();
}

// The key-map file is set aside at the start on the writer's queue, and its
// note may land while a window reads the note an earlier start left: that
// opening names what it read and leaves the newer note, which the next
// opening names. For both windows that name the file.
TEST_F(KeymapWindow, ADamageNotedWhileAWindowReadsTheNoteIsNamedAtTheNextOpening) {
    const StoreFile::Damage earlier{"/d/keymap.json", "不是 JSON",
                                    std::filesystem::path("/d/keymap.json.damaged-1")};
    const StoreFile::Damage newer{"/d/keymap.json", "配置.enabled: 不是 true/false",
                                  std::filesystem::path("/d/keymap.json.damaged-2")};
    KMMacroWindow& lib = KMMacroWindow::shared();
    const struct {
        const char* window;
        std::function<void()> before;  // what the user did before the opening
        std::function<ThemedLabel*()> open;
        std::function<void()> close;
        QString earlierLine, newerLine;
    } openings[] = {
        {"the keymap window", [] {},
         [this] {
             openOn(kTestId);
             return ui().notices().damageL();
         },
         [this] {
             ui().window()->close();
             settle();
         },
         QStringLiteral("⚠︎ 改键设置文件 /d/keymap.json 读不出来（不是 JSON），"
                        "原文件已另存为 /d/keymap.json.damaged-1。"
                        "现在的改键和宏库都是空的；原来的设置还在那份文件里"),
         QStringLiteral("⚠︎ 改键设置文件 /d/keymap.json "
                        "读不出来（配置.enabled: 不是 true/false），"
                        "原文件已另存为 /d/keymap.json.damaged-2。"
                        "现在的改键和宏库都是空的；原来的设置还在那份文件里")},
        {"the macro window", [this] { openOn(kTestId); },
         [this, &lib] {
             QTest::mouseClick(ui().header().macroB(), Qt::LeftButton);
             settle();
             return lib.damageL();
         },
         [this, &lib] {
             lib.windowForSnapshot()->close();
             settle();
         },
         QStringLiteral("⚠︎ 存着宏库的改键设置文件 /d/keymap.json "
                        "读不出来（不是 JSON），"
                        "原文件已另存为 /d/keymap.json.damaged-1。"
                        "现在的宏库是空的；原来的宏还在那份文件里"),
         QStringLiteral("⚠︎ 存着宏库的改键设置文件 /d/keymap.json "
                        "读不出来（配置.enabled: 不是 true/false），"
                        "原文件已另存为 /d/keymap.json.damaged-2。"
                        "现在的宏库是空的；原来的宏还在那份文件里")},
    };
    for (const auto& o : openings) {
        SCOPED_TRACE(o.window);
        // The settings as they are, on a store where the writer's note lands
        // right after the window's read.
        auto made = std::make_unique<testing_support::WriteAfterRead>(
            StoreFile::damageNoteKey(KeymapEngine::damageKey),
            StoreFile::damageNoteValue(KeymapEngine::damageWhat, newer));
        testing_support::WriteAfterRead& settings = *made;  // stores are never destroyed
        for (const std::string& key : platform::settings().keys()) {
            made->setValue(key, platform::settings().value(key));
        }
        platform::installSettings(std::move(made));
        const testing_support::AtExit seen([] { StoreFile::damageSeen(KeymapEngine::damageKey); });
        o.before();
        StoreFile::noteDamage(KeymapEngine::damageKey, KeymapEngine::damageWhat, earlier);
        settings.arm();
        ThemedLabel* label = o.open();
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(settings.landed()) << "the window never read the note";
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), o.earlierLine);
        const auto left = StoreFile::unseenDamage(KeymapEngine::damageKey);
        ASSERT_TRUE(left) << "the newer note went with the one the window named";
        EXPECT_EQ(left->damage.copy, newer.copy);
        o.close();

        label = o.open();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), o.newerLine) << "the newer damage is never named";
        EXPECT_FALSE(StoreFile::unseenDamage(KeymapEngine::damageKey))
            << "the note the window named is seen";
        o.close();
    }
}

TEST_F(KeymapWindow, TheKeyEditorMapsRemovesAndMapsAKeyToItselfByLayer) {
    openOn(kTestId);
    clickCap(0x39);  // CapsLock
    KMEditor* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tab(), "key");
    EXPECT_TRUE(e->warnings().isEmpty()) << "access is there, default layer";
    // OK without a key beeps and keeps the editor.
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    EXPECT_TRUE(ui().popover()->shown());
    EXPECT_FALSE(engine().profile(kTestId));
    pickFromList(e->keyPop(), QStringLiteral("esc"));
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(ui().popover()->shown()) << "OK closes the editor";
    EXPECT_EQ(engine().profile(kTestId)->base.at("57"), keyAction(0x29));
    const KMBoardView::Cap caps = capOf(0x39);
    EXPECT_EQ(caps.state, State::mapped);
    EXPECT_EQ(caps.tag, std::optional<std::string>("→ Esc"));
    EXPECT_EQ(ui().header().devPop()->items()[ui().header().devPop()->selected()],
              QStringLiteral("Ovik 测试键盘  ·  已改 1 个键"));

    // The key mapped to itself on the default layer is no mapping at all.
    clickCap(0x39);
    e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->keyPop()->usage(), std::optional<int64_t>(0x29)) << "opens on its mapping";
    pickFromList(e->keyPop(), QStringLiteral("caps"));
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(engine().profile(kTestId)) << "a blank profile is dropped";
    // On the Fn layer the same choice is an explicit entry.
    showLayer(true);
    clickCap(0x04);  // A
    e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->warnings(), QStringLiteral("Fn 层：按住层键再按这个键时生效；修饰键可以一起按。"));
    pickFromList(e->keyPop(), QStringLiteral("字母"));  // the first letter, A
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    settle();
    ASSERT_TRUE(engine().profile(kTestId));
    EXPECT_EQ(engine().profile(kTestId)->fn.at("4"), keyAction(4));
    // "恢复默认" on the Fn layer removes only that layer's entry.
    clickCap(0x04);
    e = editor();
    ASSERT_NE(e, nullptr);
    QTest::mouseClick(e->button(QStringLiteral("恢复默认")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(engine().profile(kTestId));
}

TEST_F(KeymapWindow, CombinationsMediaAndLightingCommandsComeFromTheirTabs) {
    openOn(kTestId);
    clickCap(0x3A);  // F1
    KMEditor* e = editor();
    ASSERT_NE(e, nullptr);
    clickTab(e, "combo");
    // Boxes without a key, or a key without boxes: a beep, nothing stored.
    QTest::mouseClick(e->modBoxes()[0], Qt::LeftButton);
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    EXPECT_FALSE(engine().profile(kTestId));
    pickFromList(e->comboPop(), QStringLiteral("f5"));
    QTest::mouseClick(e->modBoxes()[3], Qt::LeftButton);
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    settle();
    KMAction combo;
    combo.type = "combo";
    combo.usage = 62;
    combo.mods = std::vector<std::string>{"ctrl", "cmd"};
    EXPECT_EQ(engine().profile(kTestId)->base.at("58"), combo);
    EXPECT_EQ(capOf(0x3A).tag, std::optional<std::string>("→ Ctrl+Win+F5"));

    // A lighting command: chosen in the action picker; its cap has no arrow.
    clickCap(0x3B);  // F2
    e = editor();
    ASSERT_NE(e, nullptr);
    clickTab(e, "ovik");
    QTest::mouseClick(e->ovikPop(), Qt::LeftButton);
    auto* picker = qobject_cast<KMActionPicker*>(e->pickPop()->content());
    ASSERT_NE(picker, nullptr);
    picker->search()->insert(QStringLiteral("垂直"));
    QTest::keyClick(picker->search(), Qt::Key_Return);
    EXPECT_EQ(e->ovikSel(), "toggleFlipV");
    EXPECT_EQ(e->ovikPop()->items(), QStringList{QStringLiteral("垂直翻转 开 / 关")});
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    settle();
    EXPECT_EQ(engine().profile(kTestId)->base.at("59"), ovikAction("toggleFlipV"));
    EXPECT_EQ(capOf(0x3B).tag, std::optional<std::string>(KMOvik::shortLabel("toggleFlipV")));

    // A media key stores its id.
    clickCap(0x3C);  // F3
    e = editor();
    ASSERT_NE(e, nullptr);
    clickTab(e, "media");
    e->mediaPop()->setCurrentIndex(5);
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    settle();
    EXPECT_EQ(engine().profile(kTestId)->base.at("60").media, std::optional<std::string>("mute"));
}

TEST_F(KeymapWindow, TheFnLayerKeyHasItsMenuAndModifiersTheirs) {
    openOn(kTestId);
    showLayer(true);
    EXPECT_TRUE(ui().layers().fnRow()->isVisible());
    EXPECT_EQ(ui().layers().layerKeyL()->title(), QStringLiteral("`"));
    EXPECT_EQ(capOf(0x35).tag, std::optional<std::string>("层键"));
    clickCap(0x35);
    EXPECT_EQ(ui().editor(), nullptr) << "the layer key opens no editor";
    EXPECT_EQ(menuTexts(),
              (QStringList{QStringLiteral("这是 Fn 层键(`) ×"), QStringLiteral("—"),
                           QStringLiteral("更换 Fn 层键…"), QStringLiteral("关掉 Fn 层")}));
    pickMenu(QStringLiteral("关掉 Fn 层"));
    EXPECT_EQ(engine().profile(kTestId)->layerKey, std::optional<int64_t>(0));
    EXPECT_EQ(ui().layers().layerKeyL()->title(), QStringLiteral("没开"));
    EXPECT_EQ(ui().layers().layerKeyB()->title(), QStringLiteral("打开"));
    EXPECT_FALSE(ui().layers().offB()->isVisible());
    EXPECT_FALSE(ui().layers().cheatB()->isVisible());
    EXPECT_EQ(ui().layers().fnHint()->text(), QStringLiteral("Fn 层关着。点「打开」选一个层键。"));

    // Left Shift: three lines that say why not; right Ctrl: it may be the
    // layer key, which takes its mappings away.
    clickCap(0xE1);
    EXPECT_EQ(menuTexts(),
              (QStringList{QStringLiteral("左 Shift 在 Fn 层里照常当修饰键用 ×"),
                           QStringLiteral("可以和 Fn 层里的键一起按,比如 Fn+Shift+← ×"),
                           QStringLiteral("左侧的 Ctrl / Alt / Win 和 Shift 不能当 Fn 层键 ×")}));
    ui().keyMenu()->close();
    engine().update([](KMConfig& c) { c.profiles[0].base["228"] = keyAction(4); });
    clickCap(0xE4);
    EXPECT_EQ(menuTexts(), (QStringList{QStringLiteral("右 Ctrl:修饰键在 Fn 层里不能改 ×"),
                                        QStringLiteral("设为 Fn 层键")}));
    pickMenu(QStringLiteral("设为 Fn 层键"));
    const auto p = engine().profile(kTestId);
    EXPECT_EQ(p->layerKey, std::optional<int64_t>(228));
    EXPECT_EQ(p->base.count("228"), 0u);
    EXPECT_EQ(ui().layers().layerKeyL()->title(), QStringLiteral("右 Ctrl"));
    EXPECT_EQ(
        ui().layers().fnHint()->text(),
        QStringLiteral("按住 Fn 层键再按其他键，用的是这一层的设置；单独点一下还是原来的键。"));
}

TEST_F(KeymapWindow, TheLayerKeyIsChosenByPressingItAndTheLeftModifiersAreRefused) {
    // Without access the capture listens to the window's own key events.
    platform::setInputAccessForTesting(false, "不能打开 /dev/uinput");
    openOn(kTestId);
    QTest::mouseClick(ui().layers().layerKeyB(), Qt::LeftButton);  // from the default layer
    EXPECT_TRUE(ui().fnLayer()) << "the capture shows the Fn layer";
    EXPECT_TRUE(ui().capturing());
    EXPECT_EQ(ui().layers().layerKeyB()->title(), QStringLiteral("取消"));
    EXPECT_TRUE(ui().layers().layerKeyL()->recording());
    EXPECT_FALSE(ui().layers().recB()->isVisible());
    EXPECT_FALSE(ui().layers().offB()->isVisible());
    EXPECT_TRUE(ui().layers().fnHint()->text().startsWith(QStringLiteral("请按要当 Fn 层键的键")));
    QWidget* w = ui().window();
    QTest::keyPress(w, Qt::Key_Shift);
    QTest::keyRelease(w, Qt::Key_Shift, Qt::ShiftModifier);
    settle();
    QMessageBox* box = dialog("kmAlert");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Shift 不能当 Fn 键"));
    answer(box, QStringLiteral("好"));
    EXPECT_FALSE(ui().capturing());
    EXPECT_FALSE(engine().profile(kTestId));
    // Again, with the right Alt key (AltGr here).
    QTest::mouseClick(ui().layers().layerKeyB(), Qt::LeftButton);
    // Qt's test keys know no AltGr: the events as the display server gives them.
    QKeyEvent altGrDown(QEvent::KeyPress, Qt::Key_AltGr, Qt::NoModifier);
    QKeyEvent altGrUp(QEvent::KeyRelease, Qt::Key_AltGr, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &altGrDown);
    QCoreApplication::sendEvent(w, &altGrUp);
    settle();
    EXPECT_EQ(engine().profile(kTestId)->layerKey, std::optional<int64_t>(230));
    EXPECT_EQ(ui().layers().layerKeyL()->title(), QStringLiteral("右 Alt"));
    // The same button cancels a capture; Esc too.
    QTest::mouseClick(ui().layers().layerKeyB(), Qt::LeftButton);
    QTest::mouseClick(ui().layers().layerKeyB(), Qt::LeftButton);
    EXPECT_FALSE(ui().capturing());
    QTest::mouseClick(ui().layers().layerKeyB(), Qt::LeftButton);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_FALSE(ui().capturing());
    EXPECT_EQ(engine().profile(kTestId)->layerKey, std::optional<int64_t>(230));
    // Closing the window ends a capture.
    QTest::mouseClick(ui().layers().layerKeyB(), Qt::LeftButton);
    ui().window()->close();
    EXPECT_FALSE(ui().capturing());
}

TEST_F(KeymapWindow, DetectionTellsTheModeFromWhatTheWinKeySends) {
    platform::setInputAccessForTesting(false, "不能打开 /dev/uinput");
    openOn(kTestId);
    QWidget* w = ui().window();
    struct Case {
        Qt::Key key;
        std::optional<std::string> mode;
        QString said;
    };
    for (const Case& k : {Case{Qt::Key_Meta, "win", QStringLiteral("这块键盘现在是 Windows 模式")},
                          Case{Qt::Key_Alt, "mac", QStringLiteral("这块键盘现在是 Mac 模式")},
                          Case{Qt::Key_Q, "mac", QStringLiteral("按到的是「Q」，认不出来")}}) {
        QTest::mouseClick(ui().header().detectB(), Qt::LeftButton);
        EXPECT_TRUE(ui().detecting());
        EXPECT_EQ(ui().header().detectB()->title(), QStringLiteral("取消检测"));
        EXPECT_FALSE(ui().fnLayer()) << "detection keeps the layer shown";
        QTest::keyPress(w, k.key);
        QTest::keyRelease(w, k.key);
        settle();
        EXPECT_FALSE(ui().detecting());
        QMessageBox* box = dialog("kmAlert");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), k.said);
        answer(box, QStringLiteral("好"));
        const auto p = engine().profile(kTestId);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->layoutMode, k.mode) << k.said.toStdString();
    }
    // Cancelled with its own button.
    QTest::mouseClick(ui().header().detectB(), Qt::LeftButton);
    QTest::mouseClick(ui().header().detectB(), Qt::LeftButton);
    EXPECT_FALSE(ui().detecting());
    EXPECT_FALSE(ui().capturing());
}

TEST_F(KeymapWindow, RecommendationsFillOnlyEmptyKeysAndTurnTheLayerBackOn) {
    KMProfile p = profileOf(kTestId, "Ovik 测试键盘");
    p.vendorId = 0x3151;
    p.productId = 0x4015;
    p.layerKey = 0;
    p.fn["80"] = keyAction(4);  // set by the user before
    engine().update([&](KMConfig& c) { c.profiles = {p}; });
    openOn(kTestId);
    showLayer(true);
    QTest::mouseClick(ui().layers().recB(), Qt::LeftButton);
    QDialog* dlg = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets()) {
        if (t->objectName() == QStringLiteral("kmRecommend") && t->isVisible()) {
            dlg = qobject_cast<QDialog*>(t);
        }
    }
    ASSERT_NE(dlg, nullptr);
    // All 29 but the one already set (the K99 map has every key of the set).
    const auto labels = dlg->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front()->text(),
              QStringLiteral("给 Fn 层填上推荐设置？（加 28 个，跳过 1 个）"));
    PillButton* all = nullptr;
    for (PillButton* b : dlg->findChildren<PillButton*>()) {
        if (b->text() == QStringLiteral("全部添加")) all = b;
    }
    ASSERT_NE(all, nullptr);
    QTest::mouseClick(all, Qt::LeftButton);
    settle();
    const auto after = engine().profile(kTestId);
    EXPECT_EQ(after->fn.size(), 29u);
    EXPECT_EQ(after->fn.at("80"), keyAction(4)) << "the user's entry stays";
    EXPECT_EQ(after->fn.at("79"), ovikAction("nextFavorite"));
    EXPECT_FALSE(after->layerKey) << "the default key is back";
    // Nothing left to add: a note instead of the dialog.
    QTest::mouseClick(ui().layers().recB(), Qt::LeftButton);
    QMessageBox* box = dialog("kmAlert");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("推荐的键都已经设置过了"));
    answer(box, QStringLiteral("好"));
    // The cheat sheet lists the layer.
    QTest::mouseClick(ui().layers().cheatB(), Qt::LeftButton);
    ASSERT_TRUE(ui().cheatPop()->shown());
    auto* sheet = qobject_cast<KMCheatSheet*>(ui().cheatPop()->content());
    ASSERT_NE(sheet, nullptr);
    size_t rows = 0;
    for (const auto& s : sheet->shown()) rows += s.rows.size();
    EXPECT_EQ(rows, 29u);
}

TEST_F(KeymapWindow, WithoutAccessTheCardNamesTheNodeAndTheRuleAndTheEditorWarns) {
    const std::string why =
        "不能打开 /dev/uinput;请安装 Ovik 的 udev 规则 70-ovik-hidraw.rules(复制到 "
        "/etc/udev/rules.d/,执行 udevadm control --reload-rules 和 udevadm trigger),然后重新登录";
    platform::setInputAccessForTesting(false, why);
    openOn(kTestId);
    EXPECT_TRUE(ui().notices().permCard()->isVisible());
    EXPECT_FALSE(ui().notices().permOK()->isVisible());
    EXPECT_NE(ui().notices().permL()->text().toStdString().find(why), std::string::npos);
    EXPECT_EQ(ui().notices().permB()->title(), QStringLiteral("怎样装 udev 规则…"));
    // The editor says a key stays as it is, on every tab.
    clickCap(0x39);
    KMEditor* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->warnings().startsWith(QStringLiteral("Ovik 还不能接管键盘")));
    QTest::mouseClick(e->button(QStringLiteral("取消")), Qt::LeftButton);
    // The how-to names the rule; once granted, "重新检查" takes the card away.
    QTest::mouseClick(ui().notices().permB(), Qt::LeftButton);
    QMessageBox* box = dialog("kmAlert");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->informativeText().toStdString().find("70-ovik-hidraw.rules"), std::string::npos);
    answer(box, QStringLiteral("好"));
    waitForAccess();
    platform::setInputAccessForTesting(true);
    auto* recheck =
        ui().notices().permCard()->findChild<KMTextButton*>(QStringLiteral("kmRecheck"));
    ASSERT_NE(recheck, nullptr);
    QTest::mouseClick(recheck, Qt::LeftButton);
    waitForAccess();
    EXPECT_FALSE(ui().notices().permCard()->isVisible());
    EXPECT_TRUE(ui().notices().permOK()->isVisible());
}

TEST_F(KeymapWindow, OtherRemappersAndRiskyTriggersAreWarnedOfOneALine) {
    // keyd's virtual keyboard among the keyboards tells that keyd runs.
    platform::KeyMappingService keyd;
    keyd.id = 31;
    keyd.vendorId = 0x0FAC;
    keyd.productId = 0x0ADE;
    keyd.product = "keyd virtual keyboard";
    store()->addService(keyd);
    // The window follows the keyboards the engine finds: keyd's stays
    // while the test looks.
    const testing_support::AtExit gone([] { store()->removeService(31); });
    openOn(kTestId);
    // Six keys that need a trigger: the sixth takes F13.
    KMProfile p = profileOf(kTestId, "Ovik 测试键盘");
    for (int64_t u = 4; u < 10; ++u) p.base[kmKeyText(u)] = ovikAction("nextFavorite");
    engine().update([&](KMConfig& c) {
        c.enabled = true;
        c.profiles = {p};
    });
    settle();
    waitForAccess();
    ASSERT_EQ(engine().usedTriggers().size(), 6u);
    EXPECT_EQ(
        ui().notices().warnL()->text(),
        QStringLiteral("检测到 keyd 在运行：它会独占键盘，被它接管的键盘上改键可能不生效。\n"
                       "触发键用到了 F13~F15，键盘上的 PrtSc / ScrLk / Pause 按下去也会触发对应"
                       "的动作。"));
    EXPECT_TRUE(ui().notices().warnL()->isVisible());
    EXPECT_NE(ui().notices().infoL()->text().indexOf(QStringLiteral("触发键最多 8 个")), -1);
    EXPECT_NE(ui().notices().infoL()->text().indexOf(QStringLiteral("已用 6 个")), -1);
    // The switch turns remapping off through the engine.
    QTest::mouseClick(ui().header().enableSw(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(engine().config().enabled);
    EXPECT_FALSE(fileConfig()["enabled"].toBool(true));
}

TEST_F(KeymapWindow, TheLegendsWellsStoreColoursAndResetTakesThemAllBack) {
    KeymapLayerHint::resetColors();
    openOn(kTestId);
    showLayer(true);
    QWidget* legend = ui().layers().hintLegend();
    ASSERT_TRUE(legend->isVisible());
    const auto wells = legend->findChildren<KMDotWell*>();
    ASSERT_EQ(wells.size(), 8);
    EXPECT_EQ(wells[0]->tag, -1);
    EXPECT_EQ(wells[0]->color(), QColor(70, 170, 255));
    EXPECT_EQ(legend->findChild<KMTextButton*>(QStringLiteral("kmHintReset")), nullptr);
    // A colour from the panel for "宏", twice: one reset link.
    wells[4]->take(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    wells[4]->take(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(platform::settings().text("keymap.layerHint.color.3"),
              std::optional<std::string>("#808080"));
    wells[0]->take(QColor(10, 20, 30));
    EXPECT_EQ(platform::settings().text("keymap.layerHint.color.layer"),
              std::optional<std::string>("#0A141E"));
    EXPECT_EQ(legend->findChildren<KMTextButton*>(QStringLiteral("kmHintReset")).size(), 1);
    QTest::mouseClick(legend->findChild<KMTextButton*>(QStringLiteral("kmHintReset")),
                      Qt::LeftButton);
    EXPECT_FALSE(KeymapLayerHint::colorsCustomized());
    EXPECT_EQ(legend->findChild<KMTextButton*>(QStringLiteral("kmHintReset")), nullptr);
    EXPECT_EQ(legend->findChildren<KMDotWell*>()[4]->color(), QColor(255, 154, 60));
    // The box switches the hint.
    const bool before = KeymapLayerHint::enabled();
    const QPoint box(8, ui().layers().hintBox()->height() / 2);
    QTest::mouseClick(ui().layers().hintBox(), Qt::LeftButton, {}, box);
    EXPECT_EQ(KeymapLayerHint::enabled(), !before);
    QTest::mouseClick(ui().layers().hintBox(), Qt::LeftButton, {}, box);
    EXPECT_EQ(KeymapLayerHint::enabled(), before);
}

TEST_F(KeymapWindow, TheMacroButtonOpensTheLibraryAndTheQuitBoxSaysWhyItIsFixed) {
    openOn(kTestId);
    EXPECT_EQ(ui().header().macroB()->title(), QStringLiteral("宏 · 0"));
    QTest::mouseClick(ui().header().macroB(), Qt::LeftButton);
    settle();
    QWidget* lib = KMMacroWindow::shared().windowForSnapshot();
    ASSERT_NE(lib, nullptr);
    EXPECT_TRUE(lib->isVisible());
    EXPECT_EQ(lib->windowTitle(), QStringLiteral("宏"));
    EXPECT_FALSE(KMMacroWindow::shared().emptyL()->isHidden());
    // A macro made there counts on the button.
    for (KMTextButton* b : lib->findChildren<KMTextButton*>()) {
        if (b->title() == QStringLiteral("＋ 新建宏")) QTest::mouseClick(b, Qt::LeftButton);
    }
    settle();
    EXPECT_EQ(ui().header().macroB()->title(), QStringLiteral("宏 · 1"));
    lib->close();
    EXPECT_TRUE(ui().transfer().quitBox()->isChecked());
    EXPECT_FALSE(ui().transfer().quitBox()->isEnabled());
    EXPECT_NE(ui().transfer().quitNote()->text().indexOf(QStringLiteral("退出 Ovik 时所有改键")),
              -1);
}

}  // namespace
}  // namespace ovik::kmtest
