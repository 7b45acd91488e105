// The process's one key capture: through the program's own windows, or
// through the event tap; a new capture pre-empts the running one.
#include "keymapui/km_capture_hub.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "keymap/km_capture.h"
#include "keymap/km_tables.h"
#include "keymapui/km_editor.h"
#include "keymapui/km_pickers.h"
#include "support/gui_app.h"
#include "ui/buttons.h"
#include "ui/cards.h"

namespace ovik {
namespace {

using testing_support::guiApp;
using Kind = KMCaptureHub::Kind;

// A hub whose collaborators write what they were asked into one list.
struct Rig {
    std::vector<std::string> said;
    bool tapOK = false;
    // The tap's answer kept back, as when the keyboards take long to grab.
    bool holdAnswer = false;
    std::function<void(const std::string&)> heldAnswer;
    KMCaptureHub::Sink tapSink;
    KMHotkeyGuard guard{[] { return std::optional<uint32_t>(7); },
                        [this](uint32_t mode) {
                            said.push_back("shortcuts " + std::to_string(mode));
                            return true;
                        }};
    std::unique_ptr<KMCaptureHub> hub;

    explicit Rig(bool trusted) {
        KMCaptureHub::Hooks h;
        h.pause = [this](bool on) { said.push_back(on ? "pause" : "resume"); };
        h.guard = &guard;
        h.trusted = [trusted] { return trusted; };
        h.tapStart = [this](std::function<void(const std::string&)> answered) {
            said.push_back("tap start");
            if (holdAnswer) {
                heldAnswer = std::move(answered);
                return;
            }
            tapOK = true;
            answered("");
        };
        h.tapRunning = [this] { return tapOK; };
        h.setTapSink = [this](KMCaptureHub::Sink s) {
            said.push_back(s ? "sink on" : "sink off");
            tapSink = std::move(s);
        };
        h.log = [this](const std::string& line) { said.push_back(line); };
        hub = std::make_unique<KMCaptureHub>(std::move(h));
    }
};

struct Got {
    std::optional<int64_t> usage;
    std::vector<std::string> mods;
    int cancels = 0;
};

void start(KMCatcher& c, KMCapture::Mode mode, Got& got, const std::string& tag = "按一下要的键") {
    c.start(
        mode, tag,
        [&got](int64_t u, const std::vector<std::string>& m) {
            got.usage = u;
            got.mods = m;
        },
        [&got] { ++got.cancels; });
}

TEST(KMCaptureWindow, KeysOfTheWindowAreCapturedAndReachNoWidget) {
    guiApp();
    Rig rig(false);
    QLineEdit field;
    QPushButton esc(QStringLiteral("取消"));
    esc.setShortcut(QKeySequence(Qt::Key_Escape));
    int escClicks = 0;
    QObject::connect(&esc, &QPushButton::clicked, [&] { ++escClicks; });
    KMCatcher c(rig.hub.get());
    Got got;
    start(c, KMCapture::Mode::single, got);
    ASSERT_TRUE(rig.hub->active());
    EXPECT_FALSE(rig.hub->viaTap());
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_EQ(got.usage, std::optional<int64_t>(0x04));
    EXPECT_TRUE(got.mods.empty());
    EXPECT_TRUE(field.text().isEmpty()) << "the key reached the field";
    EXPECT_FALSE(rig.hub->active()) << "decided: the capture is over";
    EXPECT_EQ(rig.said,
              (std::vector<std::string>{
                  "pause", "shortcuts 1",
                  "[改键·录键] 开始录「按一下要的键」,用窗口监听(没有接管键盘的权限,只录得"
                  "到按在 Ovik 窗口里的键,桌面自己的快捷键录不到)",
                  "shortcuts 7", "resume"}))
        << "no tap without the permission";

    // Esc alone cancels, and the window's Esc button hears nothing of it.
    start(c, KMCapture::Mode::single, got);
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_EQ(got.cancels, 1);
    EXPECT_EQ(escClicks, 0);
    // Once idle the window has its keys again.
    QTest::keyClick(&field, Qt::Key_B);
    EXPECT_EQ(field.text(), QStringLiteral("b"));
}

TEST(KMCaptureWindow, ACombinationCarriesTheHeldModifiersAndAModifierAloneIsItself) {
    guiApp();
    Rig rig(false);
    QLineEdit field;
    KMCatcher c(rig.hub.get());
    Got got;
    start(c, KMCapture::Mode::combo, got, "录制组合键");
    QTest::keyClick(&field, Qt::Key_4);
    EXPECT_FALSE(got.usage) << "a key without a modifier is no combination";
    QTest::keyPress(&field, Qt::Key_Control);
    QTest::keyPress(&field, Qt::Key_Shift, Qt::ControlModifier);
    QTest::keyClick(&field, Qt::Key_4, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(got.usage, std::optional<int64_t>(0x21));
    EXPECT_EQ(got.mods, (std::vector<std::string>{"ctrl", "shift"}));

    got = {};
    start(c, KMCapture::Mode::single, got);
    QTest::keyPress(&field, Qt::Key_Shift);
    EXPECT_FALSE(got.usage);
    QTest::keyRelease(&field, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(got.usage, std::optional<int64_t>(0xE1));
}

TEST(KMCaptureHubOrder, ANewCapturePreemptsTheRunningOneWhichLearnsItOnceIdle) {
    guiApp();
    Rig rig(false);
    KMCatcher first(rig.hub.get()), second(rig.hub.get());
    Got a, b;
    first.start(
        KMCapture::Mode::single, "录宏", [](int64_t, const std::vector<std::string>&) {},
        [&] {
            ++a.cancels;
            rig.said.push_back(rig.hub->active() ? "cancelled while busy" : "cancelled when idle");
        });
    rig.said.clear();
    start(second, KMCapture::Mode::single, b);
    EXPECT_EQ(a.cancels, 1);
    EXPECT_FALSE(first.active());
    EXPECT_TRUE(second.active());
    ASSERT_EQ(rig.said.size(), 6u);
    EXPECT_EQ(rig.said[0], "shortcuts 7");
    EXPECT_EQ(rig.said[1], "resume");
    EXPECT_EQ(rig.said[2], "cancelled when idle");
    EXPECT_EQ(rig.said[3], "pause");
    EXPECT_EQ(rig.said[4], "shortcuts 1");
    EXPECT_NE(rig.said[5].find("开始录「按一下要的键」"), std::string::npos);
    // The pre-empted owner can end nothing.
    rig.hub->end(&first);
    EXPECT_TRUE(rig.hub->active());
    first.stop();
    EXPECT_TRUE(second.active());
    second.stop();
    EXPECT_FALSE(rig.hub->active());
}

TEST(KMCaptureTap, WithThePermissionTheTapDeliversAndTheWindowIsOnlySilenced) {
    guiApp();
    Rig rig(true);
    QLineEdit field;
    KMCatcher c(rig.hub.get());
    Got got;
    start(c, KMCapture::Mode::combo, got, "录制组合键");
    EXPECT_TRUE(rig.hub->viaTap());
    // The sink is in before the pause, so that the pause keeps the tap.
    EXPECT_EQ(std::vector<std::string>(rig.said.begin(), rig.said.begin() + 4),
              (std::vector<std::string>{"sink on", "pause", "shortcuts 1", "tap start"}));
    ASSERT_TRUE(rig.tapSink);
    // A window key is swallowed and decides nothing.
    QTest::keyClick(&field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(got.usage);
    EXPECT_TRUE(field.text().isEmpty());
    // Left Cmd (the Win key here) and left Shift held, then K: the tap's
    // events in its own codes.
    const int64_t vkK = *KMKeys::vk(0x0E), vkWin = *KMKeys::vk(0xE3), vkShift = *KMKeys::vk(0xE1);
    // The tap calls a copy of its sink, as the record sink's caller does.
    const KMCaptureHub::Sink tap = rig.tapSink;
    tap(Kind::flags, vkWin, 0x100000 | 0x8, false);
    tap(Kind::flags, vkShift, 0x100000 | 0x8 | 0x20000 | 0x2, false);
    tap(Kind::down, vkK, 0x100000 | 0x8 | 0x20000 | 0x2, false);
    EXPECT_EQ(got.usage, std::optional<int64_t>(0x0E));
    EXPECT_EQ(got.mods, (std::vector<std::string>{"shift", "cmd"}));
    EXPECT_FALSE(rig.tapSink) << "the sink went with the capture";
}

// The tap is asked for and answers later, on the main thread: the click
// returns at once, the GUI goes on answering while the keyboards are being
// taken over, and the answer, a success or the reason, is shown.
TEST(KMCaptureTap, TheEditorsCaptureAsksForTheTapAndShowsItsAnswerWhenItComes) {
    guiApp();
    struct Case {
        std::string answer;
        bool tapRuns;
        bool viaTap;
        QString note;
    };
    const Case cases[] = {
        {"", true, true, QStringLiteral("录制中，系统快捷键暂时停用")},
        {"没有读 /dev/input 的权限", false, false,
         QStringLiteral(
             "没有接管键盘（没有读 /dev/input 的权限）：系统快捷键照常生效，只录得到按在 "
             "Ovik 窗口里的键")},
        // No reason given and still not running: said so, never a success.
        {"", false, false,
         QStringLiteral("没有接管键盘：系统快捷键照常生效，只录得到按在 Ovik 窗口里的键")},
    };
    for (const Case& c : cases) {
        Rig rig(true);
        rig.holdAnswer = true;
        std::optional<int64_t> picked;
        KMEditor ed(
            KMEditor::Mode::soft(false), "A", 0x04, std::nullopt, std::nullopt,
            [&](const KMEditor::Result& r) {
                if (r.action) picked = r.action->usage;
            },
            rig.hub.get());
        ed.selectTab("key");
        ed.show();
        QTest::mouseClick(ed.recB(), Qt::LeftButton);
        ASSERT_TRUE(rig.hub->active()) << c.answer;
        ASSERT_TRUE(rig.heldAnswer) << "the tap was asked for";
        EXPECT_TRUE(rig.hub->tapPending());
        EXPECT_FALSE(rig.hub->viaTap());
        EXPECT_EQ(ed.recNote()->text(),
                  QStringLiteral("正在接管键盘…接管前只录得到按在 Ovik 窗口里的键"));
        // The GUI thread is free while the tap has not answered: queued work
        // runs.
        bool ran = false;
        QMetaObject::invokeMethod(
            &ed, [&ran] { ran = true; }, Qt::QueuedConnection);
        QCoreApplication::processEvents();
        EXPECT_TRUE(ran);
        rig.tapOK = c.tapRuns;
        const auto answer = std::move(rig.heldAnswer);
        answer(c.answer);
        EXPECT_FALSE(rig.hub->tapPending());
        EXPECT_EQ(rig.hub->viaTap(), c.viaTap) << c.answer;
        EXPECT_EQ(ed.recNote()->text(), c.note) << c.answer;
        EXPECT_EQ(bool(rig.tapSink), c.viaTap) << "a tap that does not run keeps no sink";
        // The key comes from where the capture now listens.
        const int64_t vkB = *KMKeys::vk(0x05);
        if (c.viaTap) {
            const KMCaptureHub::Sink tap = rig.tapSink;
            tap(Kind::down, vkB, 0, false);
        } else {
            QTest::keyClick(&ed, Qt::Key_B);
        }
        EXPECT_EQ(ed.keyPop()->usage(), std::optional<int64_t>(0x05)) << c.answer;
        EXPECT_FALSE(rig.hub->active());
    }
}

// An answer that comes after its capture ended, or for a capture that a
// newer one replaced, changes nothing.
TEST(KMCaptureTap, ALateAnswerOfAnEndedCaptureIsIgnored) {
    guiApp();
    Rig rig(true);
    rig.holdAnswer = true;
    KMCatcher first(rig.hub.get()), second(rig.hub.get());
    Got a, b;
    start(first, KMCapture::Mode::single, a);
    const auto firstAnswer = std::move(rig.heldAnswer);
    start(second, KMCapture::Mode::single, b);
    ASSERT_TRUE(rig.heldAnswer);
    rig.tapOK = true;
    firstAnswer("");
    EXPECT_TRUE(rig.hub->tapPending()) << "the first capture's answer is not the second's";
    EXPECT_FALSE(rig.hub->viaTap());
    second.stop();
    const auto secondAnswer = std::move(rig.heldAnswer);
    secondAnswer("");
    EXPECT_FALSE(rig.hub->active());
    EXPECT_FALSE(rig.hub->viaTap());
    EXPECT_FALSE(rig.tapSink);
}

}  // namespace
}  // namespace ovik
