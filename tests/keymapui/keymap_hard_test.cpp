// The keymap window's on-board mode against the simulated K99 V3: read a
// profile, edit keys as pending changes, save them with a backup and a
// read-back, and restore the backup, all through the window's controls.
#include <QComboBox>
#include <QFileDialog>

#include "drivers/k99/sim/sim_k99.h"
#include "keymap/mchose_keymap_flow.h"
#include "keymapui/keymap_fixture.h"
#include "keymapui/km_pickers.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "support/click.h"
#include "ui/buttons.h"

namespace ovik::kmtest {
namespace {

using State = KMBoardView::State;
using Bytes = std::vector<uint8_t>;

// Drives the window's on-board mode against a simulated keyboard that the fixture owns. A click on
// read, save or restore starts jobs that run in place, but their results wait on the main queue,
// so finishJobs() has to come before a check of the window or the keyboard. Edits stay in
// hChanges() until a save writes them. stored() and slotOf() look past the window at the
// simulator's own bytes, so a save is judged by what the keyboard holds, not by what the window
// says.
class KeymapOnBoard : public KeymapWindow {
  protected:
    void SetUp() override {
        KeymapWindow::SetUp();
        k99_ = board("k99wired", "K99 V3 · 有线", 0x3837, 0x2020);
        engine().setBoards({testBoard_, k99_});
        // The jobs run where the test is; their results come through the
        // main queue as they do from a job's thread.
        ui().jobRunner = [](std::function<void()> job) { job(); };
        // Backups are files that outlive a test; with the folder gone, MKBackup::latest() can only
        // find one made by the running test.
        std::filesystem::remove_all(MKBackup::dir());
        // Another keyboard first: every test starts with nothing read.
        ui().open(testBoard_);
    }
    void TearDown() override {
        // An empty runner gives the window its own way of running jobs back. The mode is switched
        // off too, since the first test expects the mode switch hidden before it turns the mode
        // on.
        ui().jobRunner = nullptr;
        ui().setHardMode(false);
        KeymapWindow::TearDown();
    }

    // Runs the queued results, and the jobs they start, to the end.
    void finishJobs() {
        // One round is not enough: a result can start a further job, as a save is followed by a
        // new read, and that job's result is queued in turn. A chain longer than eight rounds
        // shows up as busy() below.
        for (int i = 0; i < 8; ++i) settle();
        ASSERT_FALSE(ui().hard().busy());
    }
    // The entry the keyboard holds for a key of profile 1's Windows layer.
    Bytes stored(int64_t slot) { return kb_.keymap(false, size_t(slot * 3), 3); }
    // Turns a key's usage into its slot, which stored() multiplies by three to find the entry:
    // slot 5 is bytes 15 to 17. A usage the K99 map lacks gives -1, which becomes a huge offset
    // once cast to size_t, so pass only keys of that map.
    int64_t slotOf(int64_t usage) {
        for (const KeySlot& k : KeyMap::k99()) {
            if (k.code == usage) return k.slot;
        }
        return -1;
    }
    // A click on a disabled button would do nothing and the test would fail much later, so the
    // state is checked first and the button named.
    void click(PillButton* b) {
        ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
        testing_support::click(b);
        settle();
    }

    // The order of these members matters: each is built from the ones above it, and they are
    // destroyed in reverse, so the simulated keyboard goes before the HID service and the clock it
    // uses.
    platform::FakeClock clock_;
    std::shared_ptr<platform::SimHid> hid_ = platform::SimHid::create(clock_);
    platform::ScopedHidService use_{hid_};
    sim::SimK99 kb_{*hid_, [] {
                        auto p = sim::SimK99::cableProfile();
                        p.stocked = true;
                        return p;
                    }()};
    std::shared_ptr<const Board> k99_;
};

// One long scenario, since each stage needs what the last one left: edits need the read, the
// restore needs the backup made by the save.
TEST_F(KeymapOnBoard, ReadEditSaveWithABackupAndRestoreIt) {
    ui().open(k99_);
    ASSERT_TRUE(ui().target()->isK99());
    EXPECT_FALSE(ui().header().modeSeg()->isVisible()) << "its switch is off";
    ui().setHardMode(true);
    EXPECT_TRUE(ui().hard().hardBar()->isVisible());
    EXPECT_FALSE(ui().layers().layerCard()->isVisible());
    EXPECT_FALSE(ui().transfer().softFoot()->isVisible());
    EXPECT_EQ(ui().hard().hardL()->text(),
              QStringLiteral("先点「读取键盘里的键位」(只读,不改任何东西)。"));
    EXPECT_EQ(capOf(0x39).state, State::off);
    EXPECT_EQ(capOf(0x39).tip, std::optional<std::string>("先点「读取键盘里的键位」"));
    EXPECT_FALSE(ui().hard().saveB()->isEnabled());

    click(ui().hard().readB());
    finishJobs();
    EXPECT_EQ(ui().hard().hardL()->text(),
              QStringLiteral("✓ 已从「K99 V3 · 有线」读出板载配置 1 的 4 层键位(和默认不一样的有 2 "
                             "个,蓝色)。点键修改,改完点「保存到键盘」。"));
    // CapsLock holds left Ctrl, F9 play / pause: blue; the Fn key is special.
    EXPECT_EQ(capOf(0x39).state, State::mapped);
    EXPECT_EQ(capOf(0x39).tag, std::optional<std::string>("左 Ctrl"));
    EXPECT_EQ(capOf(0x39).tip, std::optional<std::string>("键盘里:左 Ctrl,默认:CapsLock"));
    EXPECT_EQ(capOf(0x42).tag, std::optional<std::string>("播放 / 暂停"));
    EXPECT_EQ(capOf(0x04).state, State::normal);
    // Guards the loop: without a key named Fn the checks inside it would not run and the test
    // would pass for nothing.
    bool sawFn = false;
    for (const KeySlot& k : ui().board()->keys()) {
        if (k.name != "Fn") continue;
        const auto c = ui().board()->cap(k);
        EXPECT_EQ(c.state, State::off);
        EXPECT_EQ(c.tip, std::optional<std::string>("键盘里是「Fn / 特殊」,特殊键不让改"));
        sawFn = true;
    }
    EXPECT_TRUE(sawFn);

    // CapsLock back to its default: a pending edit.
    clickCap(0x39);
    KMEditor* e = editor();
    ASSERT_NE(e, nullptr);
    // The "ovik" tab that the editor has for software mappings is absent here.
    EXPECT_EQ(e->tabIDs(), (std::vector<std::string>{"key", "combo", "media"}));
    EXPECT_EQ(e->tab(), "key");
    // The editor opens on what the keyboard holds, left Ctrl (0xE0), not on the key's default.
    EXPECT_EQ(e->keyPop()->usage(), std::optional<int64_t>(0xE0));
    EXPECT_EQ(e->warnings(),
              QStringLiteral("会写进键盘的板载配置(点窗口下面的「保存到键盘」才真正写)。"));
    QTest::mouseClick(e->button(QStringLiteral("恢复默认")), Qt::LeftButton);
    settle();
    EXPECT_EQ(capOf(0x39).state, State::warn);
    EXPECT_EQ(capOf(0x39).tip,
              std::optional<std::string>("键盘里:左 Ctrl,默认:CapsLock(还没保存)"));
    EXPECT_EQ(ui().hard().saveB()->text(), QStringLiteral("保存到键盘(1 处)"));
    // A on the Windows layer becomes Ctrl+A on the combination tab.
    clickCap(0x04);
    e = editor();
    ASSERT_NE(e, nullptr);
    clickTab(e, "combo");
    QTest::mouseClick(e->modBoxes()[0], Qt::LeftButton);
    pickFromList(e->comboPop(), QStringLiteral("a"));
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    settle();
    EXPECT_EQ(ui().hard().saveB()->text(), QStringLiteral("保存到键盘(2 处)"));
    EXPECT_EQ(capOf(0x04).tag, std::optional<std::string>("Ctrl+A"));

    // Switching the profile with edits pending asks; "取消" keeps them.
    QTest::keyClick(ui().hard().profPop(), Qt::Key_Down);
    answer(dialog("kmConfirm"), QStringLiteral("取消"));
    EXPECT_EQ(ui().hard().profPop()->currentIndex(), 0);
    EXPECT_EQ(ui().hard().hChanges().at(0).size(), 2u);

    click(ui().hard().saveB());
    QMessageBox* ask = dialog("kmConfirm");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(), QStringLiteral("把 2 个键写进键盘的板载配置 1?"));
    answer(ask, QStringLiteral("确定"));
    finishJobs();
    // In these entries the second byte carries the modifiers and the third the usage: CapsLock is
    // 00 39, Ctrl+A is 01 04.
    EXPECT_EQ(stored(slotOf(0x39)), (Bytes{0x10, 0x00, 0x39}));
    EXPECT_EQ(stored(slotOf(0x04)), (Bytes{0x10, 0x01, 0x04}));
    const auto backup = MKBackup::latest();
    ASSERT_TRUE(backup);
    const QString text = ui().hard().hardL()->text();
    // The text runs on into the message of a read, because a successful save reads the profile
    // again; that read also leaves no pending edits.
    EXPECT_TRUE(text.startsWith(QStringLiteral("✓ 写入 2 个键,读回核对通过 2 个\n备份:") +
                                QString::fromStdString(backup->filename().string()) +
                                QStringLiteral("\n✓ 已从「K99 V3 · 有线」读出板载配置 1")))
        << text.toStdString();
    EXPECT_TRUE(ui().hard().hChanges().empty());
    EXPECT_EQ(capOf(0x39).state, State::normal);

    // The backup, chosen in its panel, puts both keys back.
    click(ui().hard().restoreB());
    // Qt lists hidden top-level widgets as well, hence the test for visibility beside the name.
    QFileDialog* panel = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("kmRestoreDialog") && w->isVisible()) {
            panel = qobject_cast<QFileDialog*>(w);
        }
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->directory().absolutePath().toStdString(), MKBackup::dir().string());
    acceptFile(panel, *backup);
    QMessageBox* restore = dialog("kmConfirm");
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->text(), QStringLiteral("把键盘的板载配置 1 还原成这个备份?"));
    answer(restore, QStringLiteral("确定"));
    finishJobs();
    // Ctrl alone is stored as modifier 01 with usage 00, although the editor shows it as usage
    // 0xE0.
    EXPECT_EQ(stored(slotOf(0x39)), (Bytes{0x10, 0x01, 0x00}));
    EXPECT_EQ(stored(slotOf(0x04)), (Bytes{0x10, 0x00, 0x04}));
    EXPECT_TRUE(
        ui().hard().hardL()->text().startsWith(QStringLiteral("✓ 还原:写回 2 个键,核对通过 2 个\n")))
        << ui().hard().hardL()->text().toStdString();
}

// The simulator is changed directly, so the window's copy is stale: it read Ctrl for CapsLock, and
// the keyboard now holds Esc (0x29). The save has to notice this before writing, drop the pending
// edit and show the new state.
TEST_F(KeymapOnBoard, AKeyboardChangedSinceTheReadRefusesTheSaveAndIsReadAgain) {
    ui().open(k99_);
    ui().setHardMode(true);
    click(ui().hard().readB());
    finishJobs();
    clickCap(0x39);
    KMEditor* e = editor();
    ASSERT_NE(e, nullptr);
    QTest::mouseClick(e->button(QStringLiteral("恢复默认")), Qt::LeftButton);
    settle();
    // Meanwhile someone else writes CapsLock on the keyboard.
    kb_.setKeymap(false, size_t(slotOf(0x39) * 3), {0x10, 0x00, 0x29});
    click(ui().hard().saveB());
    answer(dialog("kmConfirm"), QStringLiteral("确定"));
    finishJobs();
    EXPECT_TRUE(ui().hard().hardL()->text().startsWith(
        QStringLiteral("✗ 保存到键盘失败:已拒绝:键盘里的键位和读取时不一样了(可能被官方驱动改过),请"
                       "重新读取\n✓ 已从")))
        << ui().hard().hardL()->text().toStdString();
    // Had the save gone through, the last byte would be 0x39.
    EXPECT_EQ(stored(slotOf(0x39)), (Bytes{0x10, 0x00, 0x29})) << "nothing written";
    EXPECT_TRUE(ui().hard().hChanges().empty());
    EXPECT_EQ(capOf(0x39).tag, std::optional<std::string>("Esc")) << "read again";
    EXPECT_TRUE(MKBackup::latest()) << "the backup was made first";
}

TEST_F(KeymapOnBoard, WithoutTheKeyboardTheReadSaysSo) {
    ui().open(k99_);
    ui().setHardMode(true);
    // Unplugged only after the window has opened on the board, so the read button is still enabled
    // and the failure comes out of the read itself.
    kb_.device()->unplug();
    click(ui().hard().readB());
    finishJobs();
    EXPECT_EQ(ui().hard().hardL()->text(),
              QStringLiteral("✗ 读取板载配置 1失败:没找到 K99 V3(接收器或有线)"));
    // A failed read leaves no keymap behind that could be edited or saved.
    EXPECT_FALSE(ui().hard().hUser());
}

}  // namespace
}  // namespace ovik::kmtest
