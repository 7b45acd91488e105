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

#include "keymap/km_performer.h"
#include "keymap/km_tap.h"
#include "keymapui/keymap_fixture.h"
#include "keymapui/km_capture_hub.h"
#include "keymapui/km_pickers.h"
#include "platform/keytap.h"
#include "platform/keytap_fake.h"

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
             [o = out_] { return std::make_unique<RecordingKeySink>(o); }});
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
    std::vector<Written> typed() {
        ScriptedKeySource::waitIdle(*src_);
        KMPerformer::shared().drain();
        return RecordingKeySink::take(*out_);
    }
    bool grabbed() {
        std::lock_guard lock(src_->mu);
        return src_->opened && src_->grabbed;
    }

    std::shared_ptr<ScriptedKeySource::State> src_ = std::make_shared<ScriptedKeySource::State>();
    std::shared_ptr<RecordingKeySink::State> out_ = std::make_shared<RecordingKeySink::State>();
    platform::KeyTapBackends saved_;
};

QJsonObject savedFile() {
    QFile f(QString::fromStdString(KeymapEngine::shared().file().string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

TEST_F(KeymapThroughTheTap, CapsLockTypesEscTheFnLayerTurnsHAndRemovingThemGivesTheKeyboardBack) {
    openOn(kTestId);
    ASSERT_FALSE(ui().enableSw()->isOn());
    QTest::mouseClick(ui().enableSw(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(engine().config().enabled);
    EXPECT_FALSE(Tap::shared().running()) << "nothing mapped: no keyboard taken";

    // One more keyboard, which another program holds taken over.
    {
        std::lock_guard lock(src_->mu);
        src_->heldElsewhere = {"/dev/input/event3"};
    }
    // CapsLock → Esc, from the key list.
    clickCap(0x39);
    KMEditor* e = editor();
    ASSERT_NE(e, nullptr);
    pickFromList(e->keyPop(), QStringLiteral("esc"));
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    settle();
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
    EXPECT_NE(ui().warnL()->text().indexOf(QStringLiteral("别的程序独占了键盘 /dev/input/event3")),
              -1)
        << ui().warnL()->text().toStdString();
    press(KEY_CAPSLOCK, 1);
    press(KEY_CAPSLOCK, 0);
    EXPECT_EQ(typed(), (std::vector<Written>{{KEY_ESC, 1}, {KEY_ESC, 0}}));

    // A key pressed on the keyboard while the editor waits for one comes
    // through the tap, unmapped, and reaches nothing else.
    clickCap(0x3E);  // F5
    e = editor();
    ASSERT_NE(e, nullptr);
    QTest::mouseClick(e->recB(), Qt::LeftButton);
    EXPECT_TRUE(e->keyPop()->recording());
    EXPECT_TRUE(KMCaptureHub::shared().viaTap());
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

}  // namespace
}  // namespace ovik::kmtest
