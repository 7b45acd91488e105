// The remapping a user makes in the keymap window, all the way to the
// keyboard: clicks map CapsLock to Esc and a key of the Fn layer, the
// configuration lands in keymap.json, the tap takes the test keyboard over
// and what the keyboard types comes out of the virtual keyboard turned; with
// the mappings gone again the keyboard is given back.
#include <linux/input-event-codes.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <source_location>
#include <string>

#include "keymap/km_performer.h"
#include "keymap/km_player.h"
#include "keymap/km_tap.h"
#include "keymap/km_tap_control.h"
#include "keymapui/keymap_fixture.h"
#include "keymapui/km_capture_hub.h"
#include "keymapui/km_macro_editor.h"
#include "keymapui/km_macro_pickers.h"
#include "keymapui/km_macro_window.h"
#include "keymapui/km_pickers.h"
#include "platform/input/keytap.h"
#include "platform/input/keytap_fake.h"
#include "platform/threads/main_queue.h"
#include "support/deadline.h"
#include "support/gate.h"
#include "support/keys_taken.h"
#include "ui/cards.h"

namespace ovik::kmtest {
namespace {

using platform::RawKey;
using platform::RecordingKeySink;
using platform::ScriptedKeySource;
using Written = RecordingKeySink::Written;

class KeymapThroughTheTap : public KeymapWindow {
  protected:
    void SetUp() override {
        KeymapWindow::SetUp();
        saved_ = platform::keyTapBackends();
        src_->keyboards[kTestKeyboard] =
            platform::TakenKeyboard{0x3151, 0x4015, 1, "Ovik 测试键盘"};
        RawKey added;
        added.kind = RawKey::Kind::deviceAdded;
        added.device = kTestKeyboard;
        src_->queue.push_back(added);
        platform::installKeyTapBackends(
            {[s = src_] { return std::make_unique<ScriptedKeySource>(s); },
             [o = out_] { return std::make_unique<RecordingKeySink>(o); },
             {}});
    }
    void TearDown() override {
        KeymapWindow::TearDown();
        platform::installKeyTapBackends(saved_);
    }

    void press(uint16_t code, int32_t value) {
        RawKey k;
        k.device = kTestKeyboard;
        k.code = code;
        k.value = value;
        ScriptedKeySource::push(*src_, k);
    }
    // What the virtual keyboard got once the tap has taken every key and the
    // actions it handed on (posted on their own queue) are written.
    std::vector<Written> typed(std::source_location at = std::source_location::current()) {
        (void)testing_support::keysTaken(*src_, testing_support::kWaitLimit, at);
        KMPerformer::shared().drain();
        return RecordingKeySink::take(*out_);
    }
    bool grabbed() {
        std::lock_guard lock(src_->mu);
        return src_->opened && src_->grabbed;
    }
    // Waits until the tap has answered the running key capture (it takes
    // the keyboards over on its own queue; the answer runs on the main
    // thread).
    [[nodiscard]] bool waitForTapAnswer() {
        return QTest::qWaitFor(
            [] {
                platform::drainMainQueue();
                return !KMCaptureHub::shared().tapPending();
            },
            20000);
    }
    // Waits until the virtual keyboard has been given at least `n` events.
    [[nodiscard]] bool waitForWritten(size_t n, const std::string& what) {
        std::unique_lock lock(out_->mu);
        return testing_support::waitOn(
            out_->cv, lock, [&] { return out_->written.size() >= n; }, what);
    }

    std::shared_ptr<ScriptedKeySource::State> src_ = std::make_shared<ScriptedKeySource::State>();
    std::shared_ptr<RecordingKeySink::State> out_ = std::make_shared<RecordingKeySink::State>();
    platform::KeyTapBackends saved_;
};

QJsonObject savedFile() {
    (void)KeymapEngine::shared().flush();
    QFile f(QString::fromStdString(KeymapEngine::shared().file().string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

TEST_F(KeymapThroughTheTap, CapsLockTypesEscTheFnLayerTurnsHAndRemovingThemGivesTheKeyboardBack) {
    openOn(kTestId);
    ASSERT_FALSE(ui().header().enableSw()->isOn());
    QTest::mouseClick(ui().header().enableSw(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(engine().config().enabled);
    EXPECT_FALSE(Tap::shared().running()) << "nothing mapped: no keyboard taken";

    // One more keyboard, which another program holds taken over.
    {
        std::lock_guard lock(src_->mu);
        src_->heldElsewhere = {"/dev/input/event3"};
    }
    // CapsLock → Esc, from the key list.
    ASSERT_NO_FATAL_FAILURE(mapToEsc(0x39));
    const QJsonObject file = savedFile();
    EXPECT_TRUE(file["enabled"].toBool());
    const QJsonArray profiles = file["profiles"].toArray();
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_EQ(profiles[0].toObject()["id"].toString(), QString::fromLatin1(kTestId));
    const QJsonObject caps = profiles[0].toObject()["base"].toObject()["57"].toObject();
    EXPECT_EQ(caps["type"].toString(), QStringLiteral("key"));
    EXPECT_EQ(caps["usage"].toInt(), 41);
    EXPECT_TRUE(Tap::shared().running());
    EXPECT_TRUE(grabbed());
    waitForAccess();
    EXPECT_NE(ui().notices().warnL()->text().indexOf(
                  QStringLiteral("别的程序独占了键盘 /dev/input/event3")),
              -1)
        << ui().notices().warnL()->text().toStdString();
    press(KEY_CAPSLOCK, 1);
    press(KEY_CAPSLOCK, 0);
    EXPECT_EQ(typed(), (std::vector<Written>{{KEY_ESC, 1}, {KEY_ESC, 0}}));

    // A key pressed on the keyboard while the editor waits for one comes
    // through the tap, unmapped, and reaches nothing else.
    clickCap(0x3E);  // F5
    KMEditor* e = editor();
    ASSERT_NE(e, nullptr);
    QTest::mouseClick(e->recB(), Qt::LeftButton);
    EXPECT_TRUE(e->keyPop()->recording());
    // The click only asked for the tap; its queue answers on the main thread.
    EXPECT_TRUE(KMCaptureHub::shared().tapPending());
    ASSERT_TRUE(KMTapControl::shared().settle([] {}, testing_support::kWaitLimit.count()));
    platform::drainMainQueue();
    EXPECT_FALSE(KMCaptureHub::shared().tapPending());
    EXPECT_TRUE(KMCaptureHub::shared().viaTap());
    EXPECT_EQ(e->recNote()->text(), QStringLiteral("录制中，系统快捷键暂时停用"));
    press(KEY_CAPSLOCK, 1);
    press(KEY_CAPSLOCK, 0);
    EXPECT_TRUE(typed().empty()) << "remapping pauses while a key is captured";
    settle();
    EXPECT_EQ(e->keyPop()->usage(), std::optional<int64_t>(0x39));
    EXPECT_FALSE(KMCaptureHub::shared().active());
    QTest::mouseClick(e->button(QStringLiteral("取消")), Qt::LeftButton);
    settle();
    press(KEY_CAPSLOCK, 1);
    press(KEY_CAPSLOCK, 0);
    EXPECT_EQ(typed(), (std::vector<Written>{{KEY_ESC, 1}, {KEY_ESC, 0}})) << "and goes on after";

    // On the Fn layer (its key `, the default), H types ←.
    showLayer(true);
    clickCap(0x0B);
    e = editor();
    ASSERT_NE(e, nullptr);
    pickFromList(e->keyPop(), QStringLiteral("left"));
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    settle();
    const QJsonObject fn = savedFile()["profiles"].toArray()[0].toObject()["fn"].toObject();
    EXPECT_EQ(fn["11"].toObject()["usage"].toInt(), 80);
    press(KEY_GRAVE, 1);
    press(KEY_H, 1);
    press(KEY_H, 0);
    press(KEY_GRAVE, 0);
    EXPECT_EQ(typed(), (std::vector<Written>{{KEY_LEFT, 1}, {KEY_LEFT, 0}}))
        << "neither ` nor H reach the desktop";
    // Alone, ` still types itself.
    press(KEY_GRAVE, 1);
    press(KEY_GRAVE, 0);
    EXPECT_EQ(typed(), (std::vector<Written>{{KEY_GRAVE, 1}, {KEY_GRAVE, 0}}));

    // Both mappings taken back: the keyboard goes back to the desktop.
    clickCap(0x0B);
    e = editor();
    ASSERT_NE(e, nullptr);
    QTest::mouseClick(e->button(QStringLiteral("恢复默认")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(grabbed()) << "CapsLock is still mapped";
    showLayer(false);
    clickCap(0x39);
    e = editor();
    ASSERT_NE(e, nullptr);
    QTest::mouseClick(e->button(QStringLiteral("恢复默认")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(savedFile()["profiles"].toArray().isEmpty());
    EXPECT_FALSE(Tap::shared().running());
    EXPECT_FALSE(grabbed());
}

PillButton* pill(QWidget* in, const QString& title) {
    for (PillButton* b : in->findChildren<PillButton*>()) {
        if (b->text() == title && b->isVisible()) return b;
    }
    return nullptr;
}

// A macro recorded in the library window from the test keyboard's keys,
// bound to F1 for the key it was made for, played by F1, then made a toggle
// whose start and stop show on screen.
TEST_F(KeymapThroughTheTap, AMacroRecordedFromTheKeyboardPlaysFromItsKeyAndATogglesNotesShow) {
    KMMacroEditor::Env env;
    // Nothing is held when the recording starts.
    env.heldKeys = [](std::function<void(std::vector<int64_t>)> done) { done({}); };
    KMMacroWindow::shared().setEditorEnv(env);
    std::vector<std::string> notes;
    KMHudNote::setHandler([&notes](const std::string&, const std::string&,
                                   const std::string& text) { notes.push_back(text); });

    openOn(kTestId);
    QTest::mouseClick(ui().header().enableSw(), Qt::LeftButton);
    settle();
    // F1's editor, its macro tab: the library is empty, so it offers to record.
    clickCap(0x3A);
    ASSERT_NE(editor(), nullptr);
    clickTab(editor(), "macro");
    KMEditor* e = editor();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->macroPicker(), nullptr);
    PillButton* go = pill(e->macroPicker(), QStringLiteral("去录制宏"));
    ASSERT_NE(go, nullptr);
    QTest::mouseClick(go, Qt::LeftButton);
    settle();
    KMMacroWindow& mw = KMMacroWindow::shared();
    ASSERT_NE(mw.windowForSnapshot(), nullptr);
    EXPECT_TRUE(mw.windowForSnapshot()->isVisible());
    EXPECT_EQ(mw.useB()->text(), QStringLiteral("把「宏 1」用在 F1 上"));
    ASSERT_NE(mw.editor(), nullptr);

    // The virtual keyboard is slow to be made, as on a busy machine: the
    // keyboards are taken over only after the window has settled, and the
    // recording tells so until the tap answers.
    auto slowKeyboard = std::make_shared<testing_support::Gate>();
    testing_support::AtExit letGo([slowKeyboard] { slowKeyboard->open(); });
    {
        std::lock_guard lock(out_->mu);
        out_->opening = [slowKeyboard] {
            (void)slowKeyboard->wait("the test to let the virtual keyboard be made");
        };
    }
    QTest::mouseClick(mw.editor()->recB(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(mw.editor()->recording());
    EXPECT_TRUE(KMCaptureHub::shared().tapPending());
    EXPECT_FALSE(KMCaptureHub::shared().viaTap());
    EXPECT_NE(mw.editor()->status()->text().indexOf(
                  QStringLiteral("正在接管键盘…接管前只录得到按在 Ovik 窗口里的键")),
              -1)
        << mw.editor()->status()->text().toStdString();
    slowKeyboard->open();
    ASSERT_TRUE(waitForTapAnswer()) << "the tap never answered the recording";
    EXPECT_TRUE(KMCaptureHub::shared().viaTap());
    EXPECT_NE(mw.editor()->status()->text().indexOf(QStringLiteral("录制中，系统快捷键暂时停用")),
              -1)
        << mw.editor()->status()->text().toStdString();
    press(KEY_LEFTSHIFT, 1);
    press(KEY_L, 1);
    press(KEY_L, 0);
    press(KEY_LEFTSHIFT, 0);
    press(KEY_O, 1);
    press(KEY_O, 0);
    EXPECT_TRUE(typed().empty()) << "recorded keys reach nothing else";
    settle();
    QTest::mouseClick(mw.editor()->recB(), Qt::LeftButton);
    settle();
    KMMacroEditor* me = mw.editor();
    ASSERT_NE(me, nullptr);
    EXPECT_FALSE(me->recording());
    KMStep shiftDown{0xE1, std::nullopt, std::nullopt, "down"};
    KMStep l{0x0F, std::nullopt, std::nullopt, std::nullopt};
    KMStep shiftUp{0xE1, std::nullopt, std::nullopt, "up"};
    KMStep o{0x12, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(me->def().steps, (std::vector<KMStep>{shiftDown, l, shiftUp, o}));
    ASSERT_TRUE(engine().config().macros);
    EXPECT_EQ(engine().config().macros->front().steps, me->def().steps) << "stored as recorded";
    const std::string macroId = me->def().id;

    QTest::mouseClick(mw.useB(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(mw.windowForSnapshot()->isVisible());
    const QJsonObject f1 =
        savedFile()["profiles"].toArray()[0].toObject()["base"].toObject()["58"].toObject();
    EXPECT_EQ(f1["type"].toString(), QStringLiteral("macro"));
    EXPECT_EQ(f1["macroId"].toString(), QString::fromStdString(macroId));

    press(KEY_F1, 1);
    press(KEY_F1, 0);
    testing_support::keysTaken(*src_);
    KMPerformer::shared().player().drain();
    EXPECT_EQ(typed(), (std::vector<Written>{{KEY_LEFTSHIFT, 1},
                                             {KEY_L, 1},
                                             {KEY_L, 0},
                                             {KEY_LEFTSHIFT, 0},
                                             {KEY_O, 1},
                                             {KEY_O, 0}}));

    // F1 runs it in a loop that a second press stops.
    clickCap(0x3A);
    e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tab(), "macro");
    ASSERT_NE(e->repeatPicker(), nullptr);
    QTest::mouseClick(e->repeatPicker()->cards()[2], Qt::LeftButton);
    e = editor();
    ASSERT_NE(e, nullptr);
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    settle();
    const QJsonObject toggle =
        savedFile()["profiles"].toArray()[0].toObject()["base"].toObject()["58"].toObject();
    EXPECT_EQ(toggle["repeat"].toObject()["mode"].toString(), QStringLiteral("toggle"));
    press(KEY_F1, 1);
    press(KEY_F1, 0);
    testing_support::keysTaken(*src_);
    settle();
    // The second press once the first pass is out (the loop keeps writing
    // until it is stopped).
    ASSERT_TRUE(waitForWritten(6, "the looping macro's first pass"));
    press(KEY_F1, 1);
    press(KEY_F1, 0);
    testing_support::keysTaken(*src_);
    KMPerformer::shared().player().drain();
    settle();
    EXPECT_EQ(notes, (std::vector<std::string>{"宏 循环中 · 再按一次停止", "宏 已停止"}));
    const std::vector<Written> looped = typed();
    ASSERT_GE(looped.size(), 6u);
    EXPECT_EQ(std::vector<Written>(looped.begin(), looped.begin() + 6),
              (std::vector<Written>{{KEY_LEFTSHIFT, 1},
                                    {KEY_L, 1},
                                    {KEY_L, 0},
                                    {KEY_LEFTSHIFT, 0},
                                    {KEY_O, 1},
                                    {KEY_O, 0}}));
    // Every key it pressed is up again.
    std::map<uint16_t, int32_t> last;
    for (const Written& w : looped) last[w.code] = w.value;
    for (const auto& [code, value] : last) EXPECT_EQ(value, 0) << "key " << code << " left down";

    KMHudNote::setHandler({});
    KMMacroWindow::shared().setEditorEnv({});
}

}  // namespace
}  // namespace ovik::kmtest
