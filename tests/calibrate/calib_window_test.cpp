#include "calibrate/calib_window.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "app/hid_worker.h"
#include "boards/ev_modes.h"
#include "boards/extra_link.h"
#include "boards/key_activity.h"
#include "boards/recording_link.h"
#include "calibrate/calib_support.h"
#include "drivers/aula/al98_rx_link.h"
#include "drivers/aula/aula_catalog.h"
#include "drivers/aula/sim/sim_aa35_rx.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/ev/ev_mode_link.h"
#include "effects/reactive_effect.h"
#include "lights/lights.h"
#include "platform/files/store_damage.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/threads/thread_check.h"
#include "support/calib_input.h"
#include "support/deadline.h"
#include "support/file_size_limit.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/pump_until.h"
#include "support/quit_time.h"
#include "ui/theme.h"

namespace ovik {
namespace {

using calib_test::freshFolder;
using calib_test::guiApp;
using calib_test::ScopedDataDir;

class HeldLink;

class CalibWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guiApp();
        CalibWindow::Hooks h;
        h.ask = [this](QWidget*, const CalibWindow::Alert& a) {
            alerts.push_back(a);
            if (answers.empty()) return 0;
            const int pick = answers.front();
            answers.pop_front();
            return pick;
        };
        h.reveal = [this](const std::filesystem::path& p, std::function<void(bool)> shown) {
            revealed.push_back(p);
            shown(revealShows);
        };
        h.restart = [this] {
            ++restarts;
            return restartWorks;
        };
        h.timeText = [] { return std::string("2026-12-18 10:00"); };
        h.clock = &clock;
        hooks = h;
        CalibWindow::setHooksForTesting(h);
    }
    void TearDown() override {
        for (const auto& p : pages) {
            if (auto* w = CalibWindow::openFor(p.board->id)) w->close();
        }
        settle();
        CalibWindow::setHooksForTesting(std::nullopt);
    }

    // A board whose links are recording links kept in `links`; `wrap` wraps
    // each in an ExtraLink copying slot 0 onto LED 5.
    CalibPage page(const std::string& id, int vid, int pid, int64_t leds = 128, bool wrap = false) {
        auto board = std::make_shared<Board>(
            id, "Title " + id, KeySlots{}, vid, pid, -1, "lights." + id + ".",
            [this, wrap]() -> std::shared_ptr<FrameLink> {
                auto link = std::make_shared<test::RecordingLink>();
                links.push_back(link);
                if (!wrap) return link;
                return std::make_shared<ExtraLink>(link, ExtraLink::Pairs{{5, 0}});
            },
            [] { return false; });
        board->withLeds(leds);
        CalibPage p{board, LightPlayer::make(board, LightPlayer::Env{&clock, &activity, false})};
        pages.push_back(p);
        return p;
    }

    // Board "kb-a" with 4 LEDs: its page plays on recording links kept in
    // `links`, and once `windowLink` is set the window's link is `held`.
    CalibPage heldPage(const std::shared_ptr<HeldLink>& held, const bool& windowLink);

    // Lets deferred deletes and queued calls run.
    static void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Answers `n` slots with distinct letters through real key events.
    void pressKeys(CalibWindow* w, int n) { testing_support::pressCalibKeys(w, n, clock); }

    // Presses and lets go of a painted button where it is drawn.
    static void clickButton(CalibWindow* w, const QString& text) {
        testing_support::clickCalibButton(w, text);
    }

    CalibWindow::Hooks hooks;  // what SetUp installed
    testing_support::LogCapture log;
    platform::FakeClock clock;
    KeyActivity activity{clock};
    std::vector<CalibPage> pages;
    std::vector<std::shared_ptr<test::RecordingLink>> links;
    std::vector<CalibWindow::Alert> alerts;
    std::deque<int> answers;
    std::vector<std::filesystem::path> revealed;
    bool revealShows = true;  // what the file manager answers
    int restarts = 0;
    bool restartWorks = true;
};

TEST_F(CalibWindowTest, HoldsEveryPageOfTheKeyboardOnceAndGivesThemBack) {
    const CalibPage a = page("kb-a", 0x1111, 0x2222);
    const CalibPage b = page("kb-b", 0x1111, 0x2222);  // the same keyboard another way
    const CalibPage c = page("kb-c", 0x3333, 0x4444);
    const size_t made = links.size();  // the players' own links
    CalibWindow* w = CalibWindow::show(a, pages);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(links.size(), made + 1);
    const auto own = links.back();
    EXPECT_EQ(w->windowTitle(), "校准灯位 · Title kb-a");
    EXPECT_EQ(a.player->heldBy(), "校准 kb-a ");
    EXPECT_EQ(b.player->heldBy(), "校准 kb-a ");
    EXPECT_EQ(c.player->heldBy(), std::nullopt);
    EXPECT_EQ(log.count("[校准] kb-a 接管:挂起 kb-a、kb-b 的播放(播放线程已放掉通道)"), 1u);

    // Opening again brings the same window forward: no second hold.
    EXPECT_EQ(CalibWindow::show(a, pages), w);
    EXPECT_EQ(log.count("接管"), 1u);
    EXPECT_EQ(links.size(), made + 1);

    QPointer<CalibWindow> gone(w);
    w->close();
    settle();
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(CalibWindow::openFor("kb-a"), nullptr);
    EXPECT_EQ(a.player->heldBy(), std::nullopt);
    EXPECT_EQ(b.player->heldBy(), std::nullopt);
    EXPECT_EQ(own->releases, 1);
    EXPECT_EQ(log.count("[校准] kb-a 结束:放开 kb-a、kb-b 的播放\n"), 1u);
}

TEST_F(CalibWindowTest, OpenerOutsideThePageListIsHeldFirst) {
    const CalibPage other = page("kb-b", 0x1111, 0x2222);
    const CalibPage a = page("kb-a", 0x1111, 0x2222);
    CalibWindow* w = CalibWindow::show(a, {other});
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->heldPages().size(), 2u);
    EXPECT_EQ(w->heldPages()[0].board->id, "kb-a");
    EXPECT_EQ(log.count("挂起 kb-a、kb-b 的播放"), 1u);
}

// A player thread that does not let go in time: the window goes on, and the
// held player sends nothing while it is open.
TEST_F(CalibWindowTest, UnconfirmedHoldIsLoggedAndTheHeldPlayerSendsNothing) {
    const CalibPage a = page("kb-a", 1, 2);
    a.player->startThread();  // counts as running; nothing steps it yet
    CalibWindow* w = CalibWindow::show(a, pages);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(log.count("[校准] kb-a 接管:挂起 kb-a 的播放(有播放线程没及时确认,它的帧会被挡下)"),
              1u);
    const size_t sent = links.front()->frames.size();
    a.player->play(ReactiveEffect::ambientAll().front());
    for (int i = 0; i < 5; ++i) {
        clock.advance(0.05);
        a.player->step();
    }
    EXPECT_EQ(links.front()->frames.size(), sent) << "a held player sends nothing";
    w->close();
    settle();
    EXPECT_EQ(a.player->heldBy(), std::nullopt);
}

// A fake clock that notes which threads slept on it.
class SleepWatch final : public platform::Clock {
  public:
    double now() const override { return clock_.now(); }
    void sleepFor(double seconds) override {
        {
            std::lock_guard l(mu_);
            sleepers_.insert(std::this_thread::get_id());
        }
        clock_.sleepFor(seconds);
    }
    bool slept(std::thread::id who) {
        std::lock_guard l(mu_);
        return sleepers_.count(who) != 0;
    }

  private:
    platform::FakeClock clock_;
    std::mutex mu_;  // guards sleepers_
    std::set<std::thread::id> sleepers_;
};

// The wait for a player thread to let the keyboard go is the device work's:
// the GUI thread only asks for the hold, and the window's frames queue
// behind the wait.
TEST_F(CalibWindowTest, TheWaitForAHeldPlayerIsTheDeviceWorksNotTheWindows) {
    SleepWatch watch;
    const CalibPage a = page("kb-a", 1, 2);
    const CalibPage quiet{a.board, LightPlayer::make(a.board, LightPlayer::Env{&watch, &activity,
                                                                                false})};
    quiet.player->startThread();  // counts as running; nothing steps it, so it never lets go
    platform::SerialQueue device("ovik.test.calib.hold");
    CalibWindow::Hooks h = hooks;
    h.device = [&device](std::function<void()> fn) { device.async(std::move(fn)); };
    CalibWindow::setHooksForTesting(h);
    CalibWindow* w = CalibWindow::show(quiet, {quiet});
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(watch.slept(std::this_thread::get_id())) << "the GUI thread waited on a player";
    EXPECT_EQ(quiet.player->heldBy(), std::optional<std::string>("校准 kb-a "));
    w->tick();
    ASSERT_TRUE(device.sync([] {}));
    EXPECT_EQ(log.count("[校准] kb-a 接管:挂起 kb-a 的播放(有播放线程没及时确认,它的帧会被挡下)"),
              1u);
    EXPECT_FALSE(watch.slept(std::this_thread::get_id()));
    w->close();
    settle();
    ASSERT_TRUE(device.sync([] {}));
    platform::drainMainQueue();
    EXPECT_EQ(quiet.player->heldBy(), std::nullopt);
}

TEST_F(CalibWindowTest, SendsTheWalkToRawLedsOfItsOwnLink) {
    const CalibPage a = page("kb-a", 1, 2, 128, /*wrap=*/true);
    const size_t made = links.size();
    CalibWindow* w = CalibWindow::show(a, pages);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(links.size(), made + 1);
    // The window's own link, unwrapped, is told to take slot n to LED n.
    EXPECT_TRUE(links.back()->rawLeds);
    w->tick();
    ASSERT_EQ(links.back()->frames.size(), 1u);
    const Frame& f = links.back()->frames[0];
    ASSERT_EQ(f.size(), 384u);
    EXPECT_EQ(f[0], 255);
    // No extra-LED copying: LED 5 is not lit with slot 0's white.
    EXPECT_EQ(f[15], 0);
    EXPECT_EQ(f[17], 0);
}

// A keyboard whose every exchange waits until the test lets it go, as one
// that does not answer does; it records what got through.
class HeldLink final : public FrameLink {
  public:
    bool connected() const override { return true; }
    bool send(const Frame& frame) override {
        std::unique_lock l(mu_);
        ++entered_;
        cv_.notify_all();
        (void)testing_support::waitOn(
            cv_, l, [this] { return open_; }, "the test to let the keyboard take its frame");
        frames_.push_back(frame);
        return true;
    }
    void release() override {
        std::unique_lock l(mu_);
        ++entered_;
        cv_.notify_all();
        (void)testing_support::waitOn(
            cv_, l, [this] { return open_; }, "the test to let the keyboard take its release");
        ++releases_;
        cv_.notify_all();
    }
    // Whether `n` exchanges have begun within the limit (the device work is
    // inside one).
    bool awaitEntered(int n) {
        std::unique_lock l(mu_);
        return testing_support::waitOn(
            cv_, l, [&] { return entered_ >= n; },
            std::to_string(n) + " exchanges with the keyboard");
    }
    void hold(bool on) {
        std::lock_guard l(mu_);
        open_ = !on;
        cv_.notify_all();
    }
    std::vector<Frame> frames() {
        std::lock_guard l(mu_);
        return frames_;
    }
    int releases() {
        std::lock_guard l(mu_);
        return releases_;
    }
    // Whether `n` releases went through within the limit.
    bool awaitReleases(int n) {
        std::unique_lock l(mu_);
        return testing_support::waitOn(
            cv_, l, [&] { return releases_ >= n; }, std::to_string(n) + " releases");
    }

  private:
    std::mutex mu_;  // guards everything below
    std::condition_variable cv_;
    bool open_ = false;
    int entered_ = 0;
    std::vector<Frame> frames_;
    int releases_ = 0;
};

CalibPage CalibWindowTest::heldPage(const std::shared_ptr<HeldLink>& held, const bool& windowLink) {
    auto board = std::make_shared<Board>(
        "kb-a", "Title kb-a", KeySlots{}, 1, 2, -1, "lights.kb-a.",
        [this, held, &windowLink]() -> std::shared_ptr<FrameLink> {
            if (windowLink) return held;
            auto link = std::make_shared<test::RecordingLink>();
            links.push_back(link);
            return link;
        },
        [] { return false; });
    board->withLeds(4);
    const CalibPage a{board, LightPlayer::make(board, LightPlayer::Env{&clock, &activity, false})};
    pages.push_back(a);
    return a;
}

// The window's frames and its hand-back go to the device work: while the
// keyboard holds an exchange the window answers keys and queued GUI work
// runs, the newest frame replaces those the keyboard had no time for, and
// closing returns at once, the pages let go only after the release.
TEST_F(CalibWindowTest, AKeyboardThatHoldsItsExchangesNeverHoldsTheWindow) {
    auto held = std::make_shared<HeldLink>();
    bool windowLink = false;
    const CalibPage a = heldPage(held, windowLink);
    platform::SerialQueue device("ovik.test.calib");
    // Whatever fails, the keyboard lets its exchanges go before the queue
    // they wait on is joined.
    testing_support::AtExit letGo([&held] { held->hold(false); });
    CalibWindow::Hooks h = CalibWindow::standardHooks();
    h.ask = [](QWidget*, const CalibWindow::Alert&) { return 0; };
    h.clock = &clock;
    h.device = [&device](std::function<void()> fn) { device.async(std::move(fn)); };
    CalibWindow::setHooksForTesting(h);
    windowLink = true;
    CalibWindow* w = CalibWindow::show(a, pages);
    ASSERT_NE(w, nullptr);

    w->tick();
    EXPECT_TRUE(held->awaitEntered(1));  // the first frame is with the keyboard, which holds it
    bool ran = false;
    QMetaObject::invokeMethod(
        w, [&ran] { ran = true; }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran) << "queued GUI work runs while the keyboard holds a frame";
    pressKeys(w, 1);  // the walk goes on to slot 1
    EXPECT_EQ(w->model().keysRecorded(), 1);
    w->tick();
    w->tick();
    held->hold(false);
    ASSERT_TRUE(device.sync([] {}));
    EXPECT_EQ(held->frames(), (std::vector<Frame>{
                                  {255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                  // One send for the two ticks: the newest frame.
                                  {0, 0, 50, 255, 255, 255, 0, 0, 0, 0, 0, 0},
                              }));

    // Closing with the keyboard holding the release: the window is gone at
    // once, the page stays held until the release is done.
    held->hold(true);
    QPointer<CalibWindow> gone(w);
    w->close();
    settle();
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(held->awaitEntered(3));
    EXPECT_EQ(a.player->heldBy(), std::optional<std::string>("校准 kb-a "));
    EXPECT_EQ(log.count("结束:放开"), 0u);
    held->hold(false);
    ASSERT_TRUE(device.sync([] {}));
    platform::drainMainQueue();
    EXPECT_EQ(held->releases(), 1);
    EXPECT_EQ(a.player->heldBy(), std::nullopt);
    EXPECT_EQ(log.count("[校准] kb-a 结束:放开 kb-a 的播放\n"), 1u);
}

// A link whose end closes its device, as every family's link does: it notes
// where it ended.
class ClosingLink final : public FrameLink {
  public:
    explicit ClosingLink(std::shared_ptr<std::atomic<int>> endedOnMain)
        : endedOnMain_(std::move(endedOnMain)) {}
    ~ClosingLink() override { endedOnMain_->store(platform::isMainThread() ? 1 : 0); }
    bool connected() const override { return true; }
    bool send(const Frame&) override { return true; }
    void release() override {}

  private:
    std::shared_ptr<std::atomic<int>> endedOnMain_;
};

// The window's own link ends with the window, and its end closes the
// device: that is device work, never the GUI thread's, whichever of the
// window and its hand-back goes last.
TEST_F(CalibWindowTest, TheWindowsLinkEndsOnTheDeviceWorkWhenTheWindowCloses) {
    for (const bool handBackFirst : {false, true}) {
        SCOPED_TRACE(handBackFirst ? "the hand-back runs before the window goes"
                                   : "the window goes before its hand-back runs");
        auto ended = std::make_shared<std::atomic<int>>(-1);  // -1: not yet
        bool windowLink = false;
        const std::string id = handBackFirst ? "kb-h" : "kb-w";
        auto board = std::make_shared<Board>(
            id, "Title " + id, KeySlots{}, 1, 2, -1, "lights." + id + ".",
            [this, ended, &windowLink]() -> std::shared_ptr<FrameLink> {
                if (windowLink) return std::make_shared<ClosingLink>(ended);
                auto link = std::make_shared<test::RecordingLink>();
                links.push_back(link);
                return link;
            },
            [] { return false; });
        board->withLeds(4);
        const CalibPage a{board,
                          LightPlayer::make(board, LightPlayer::Env{&clock, &activity, false})};
        pages.push_back(a);
        platform::SerialQueue device("ovik.test.calib.end");
        CalibWindow::Hooks h = CalibWindow::standardHooks();
        h.ask = [](QWidget*, const CalibWindow::Alert&) { return 0; };
        h.clock = &clock;
        h.device = [&device](std::function<void()> fn) { device.async(std::move(fn)); };
        CalibWindow::setHooksForTesting(h);
        windowLink = true;
        QPointer<CalibWindow> w = CalibWindow::show(a, pages);
        windowLink = false;
        ASSERT_FALSE(w.isNull());
        w->tick();
        ASSERT_TRUE(device.sync([] {}));

        w->close();
        if (handBackFirst) {
            // The release and the hand-back after it, before the deferred
            // delete.
            ASSERT_TRUE(device.sync([] {}));
            platform::drainMainQueue();
            ASSERT_FALSE(w.isNull());
            settle();
        } else {
            settle();
            ASSERT_TRUE(w.isNull());
            ASSERT_TRUE(device.sync([] {}));
            platform::drainMainQueue();
        }
        EXPECT_TRUE(w.isNull());
        // Whatever the main thread handed back goes through the device work.
        ASSERT_TRUE(device.sync([] {}));
        EXPECT_EQ(ended->load(), 0) << "the link ended, off the main thread";
        EXPECT_EQ(a.player->heldBy(), std::nullopt);
        CalibWindow::setHooksForTesting(hooks);
    }
}

TEST_F(CalibWindowTest, KeyEventsAnswerTheWalk) {
    const CalibPage a = page("kb-a", 1, 2);
    CalibWindow* w = CalibWindow::show(a, pages);
    pressKeys(w, 2);
    EXPECT_EQ(w->model().map(), (Calibration::Map{{0, 4}, {1, 5}}));
    // Left shift (X11 key code 50): its press answers, its release does not.
    clock.advance(0.3);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50, 0, 0);
    QCoreApplication::sendEvent(w, &down);
    clock.advance(0.3);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, 50, 0, 0);
    QCoreApplication::sendEvent(w, &up);
    EXPECT_EQ(w->model().slot(), 3);
    EXPECT_EQ(w->model().map().at(2), 225);
    // Tab belongs to the walk, not to the focus chain.
    clock.advance(0.3);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, 15 + 8, 0, 0);
    QCoreApplication::sendEvent(w, &tab);
    EXPECT_EQ(w->model().map().at(3), 43);
}

// The tray's Ctrl+Alt+<n> opens the walk while its keys are still held:
// letting them go, at a person's pace, answers nothing (their presses went
// to the tray), and neither does a held key's repeat. The first key pressed
// in the window answers LED 0.
TEST_F(CalibWindowTest, KeysHeldWhenTheWalkOpensRecordNothing) {
    struct Step {
        int evdev;  // input key code; X11 key codes are 8 higher
        QEvent::Type type;
        bool repeat;
    };
    constexpr int kCtrl = 29, kAlt = 56, kOne = 2, kTwo = 3, kA = 30;
    const std::vector<std::vector<Step>> cases = {
        {{kOne, QEvent::KeyRelease, false},
         {kAlt, QEvent::KeyRelease, false},
         {kCtrl, QEvent::KeyRelease, false}},
        {{kCtrl, QEvent::KeyPress, true},
         {kCtrl, QEvent::KeyRelease, false},
         {kTwo, QEvent::KeyRelease, false},
         {kAlt, QEvent::KeyRelease, false}},
    };
    int n = 0;
    for (const auto& steps : cases) {
        SCOPED_TRACE(n);
        const std::string id = "kb-tray-" + std::to_string(n++);
        auto board = std::make_shared<Board>(
            id, "Tray KB", KeySlots{}, 7, 8, -1, "lights." + id + ".",
            [] { return std::make_shared<test::RecordingLink>(); }, [] { return false; });
        auto lights = Lights::make(board, LightPlayer::Env{&clock, &activity, false});
        pages.push_back({lights->board, lights->player});
        lights->opener.showCalibration();
        ASSERT_NE(CalibWindow::openFor(id), nullptr);
        for (const Step& s : steps) {
            clock.advance(0.3);
            const Qt::Key k = s.evdev == kCtrl  ? Qt::Key_Control
                              : s.evdev == kAlt ? Qt::Key_Alt
                                                : Qt::Key_1;
            QKeyEvent e(s.type, k, Qt::NoModifier, static_cast<quint32>(s.evdev + 8), 0, 0,
                        QString(), s.repeat);
            QCoreApplication::sendEvent(CalibWindow::openFor(id), &e);
        }
        CalibWindow* w = CalibWindow::openFor(id);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->model().map().empty());
        EXPECT_EQ(w->model().slot(), 0);
        EXPECT_EQ(w->model().info().find("记下键码"), std::string::npos) << w->model().info();

        clock.advance(0.3);
        QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, kA + 8, 0, 0);
        QCoreApplication::sendEvent(w, &a);
        EXPECT_EQ(w->model().map(), (Calibration::Map{{0, 4}}));
        EXPECT_EQ(w->model().info(), "记下键码 4");
        // Ctrl pressed now is a press of its own.
        clock.advance(0.3);
        QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, kCtrl + 8, 0, 0);
        QCoreApplication::sendEvent(w, &ctrl);
        EXPECT_EQ(w->model().map(), (Calibration::Map{{0, 4}, {1, 224}}));
        w->close();
        settle();
    }
}

// The saved walk's alert says the file is selected only when the file
// manager answered; otherwise it names the folder the file is in.
TEST_F(CalibWindowTest, TheSavedAlertSaysWhatTheFileManagerDid) {
    const auto dir = freshFolder("window-alert");
    ScopedDataDir data(dir);
    const std::string folder = dir.string();
    const struct {
        bool shows;
        std::string detail;
    } cases[] = {
        {true,
         "结果文件已经在文件管理器里选中了（kb-a-calibration.json），麻烦发给作者。\n\n"
         "重启 Ovik 后生效，现在重启吗？"},
        {false, "结果文件 kb-a-calibration.json 在文件夹 " + folder +
                    " 里，麻烦发给作者。\n\n重启 Ovik 后生效，现在重启吗？"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        alerts.clear();
        revealShows = c.shows;
        const CalibPage a = page("kb-a", 1, 2);
        CalibWindow* w = CalibWindow::show(a, pages);
        ASSERT_NE(w, nullptr);
        pressKeys(w, 10);
        answers = {1};  // "稍后"
        clickButton(w, QStringLiteral("完成"));
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, "校准好了，共 10 个键");
        EXPECT_EQ(alerts[0].detail, c.detail);
        settle();
        EXPECT_EQ(CalibWindow::openFor("kb-a"), nullptr);
    }
}

// A previous file that was no calibration: the saved alert names the copy
// it was kept under, one copy holding its bytes.
TEST_F(CalibWindowTest, TheSavedAlertNamesWhereTheDamagedFileWasKept) {
    const auto dir = freshFolder("window-damaged");
    testing_support::LogCapture log;
    ScopedDataDir data(dir);
    const auto target = dir / "kb-a-calibration.json";
    std::ofstream(target) << "{ \"slots\": { \"1\": 5 ";  // cut off
    const CalibPage a = page("kb-a", 1, 2);
    CalibWindow* w = CalibWindow::show(a, pages);
    ASSERT_NE(w, nullptr);
    pressKeys(w, 10);
    answers = {1};  // "稍后"
    clickButton(w, QStringLiteral("完成"));
    ASSERT_EQ(alerts.size(), 1u);
    std::vector<std::filesystem::path> copies;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename().string().starts_with("kb-a-calibration.json.damaged-")) {
            copies.push_back(e.path());
        }
    }
    ASSERT_EQ(copies.size(), 1u);
    std::ifstream in(copies[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{ \"slots\": { \"1\": 5 ");
    EXPECT_EQ(alerts[0].detail,
              "结果文件已经在文件管理器里选中了（kb-a-calibration.json），麻烦发给作者。\n\n"
              "原来读不出来的校准文件已另存为 " +
                  copies[0].string() + "。\n\n重启 Ovik 后生效，现在重启吗？");
    settle();
    EXPECT_EQ(Calibration::load("kb-a")->size(), 10u);
}

TEST_F(CalibWindowTest, SavedCalibrationShowsTheFileAndClosesOnLater) {
    const auto dir = freshFolder("window-saved");
    ScopedDataDir data(dir);
    const CalibPage a = page("kb-a", 1, 2);
    a.player->play(ReactiveEffect::ambientAll().front());
    ASSERT_TRUE(a.player->playing());
    CalibWindow* w = CalibWindow::show(a, pages);
    QPointer<CalibWindow> alive(w);
    pressKeys(w, 10);
    answers = {1};  // "稍后"
    w->finish();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "校准好了，共 10 个键");
    EXPECT_EQ(
        alerts[0].detail,
        "结果文件已经在文件管理器里选中了（kb-a-calibration.json），麻烦发给作者。\n\n重启 Ovik "
        "后生效，现在重启吗？");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"重启 Ovik", "稍后"}));
    EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{dir / "kb-a-calibration.json"}));
    EXPECT_EQ(restarts, 0);
    settle();
    EXPECT_TRUE(alive.isNull());
    // Saved: the page's player stops, so the keyboard shows its own lights
    // until the restart applies the calibration.
    EXPECT_FALSE(a.player->playing());
    EXPECT_EQ(a.player->heldBy(), std::nullopt);
    EXPECT_EQ(Calibration::load("kb-a")->size(), 10u);
}

TEST_F(CalibWindowTest, RestartClosesFirst) {
    const auto dir = freshFolder("window-restart");
    ScopedDataDir data(dir);
    const CalibPage a = page("kb-a", 1, 2);
    CalibWindow* w = CalibWindow::show(a, pages);
    pressKeys(w, 10);
    answers = {0};
    w->finish();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(CalibWindow::openFor("kb-a"), nullptr);
    EXPECT_EQ(log.count("结束:放开 kb-a 的播放"), 1u);
    EXPECT_EQ(log.count("没能安排重启"), 0u);
}

TEST_F(CalibWindowTest, RestartThatCannotStartIsLoggedAndTheProgramStays) {
    const auto dir = freshFolder("window-no-restart");
    ScopedDataDir data(dir);
    restartWorks = false;
    const CalibPage a = page("kb-a", 1, 2);
    CalibWindow* w = CalibWindow::show(a, pages);
    pressKeys(w, 10);
    answers = {0};
    w->finish();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(log.count("[校准] kb-a 没能安排重启,Ovik 继续运行;校准在下次启动时生效"), 1u);
}

// The software-mode controller of an EV keyboard standing in for the EV
// family's: it notes whether each end of the take-over was asked to keep the
// keyboard for a new process. Installed for one board id while it lives;
// the family's own controllers come back after it.
class FakeEvMode : public EvSoftMode {
  public:
    explicit FakeEvMode(std::string id) : id_(std::move(id)) {}
    void endNow(const std::string&) override { endsKeeping.push_back(keepForRestart.load()); }
    std::vector<bool> endsKeeping;  // main thread (the window's device work runs there)

    struct Installed {
        explicit Installed(const std::shared_ptr<FakeEvMode>& mode) {
            EvModes::install(
                [mode](const std::string& id) -> std::shared_ptr<EvSoftMode> {
                    return id == mode->id_ ? mode : nullptr;
                },
                [mode] { return std::vector<std::shared_ptr<EvSoftMode>>{mode}; });
        }
        ~Installed() {
            EvModes::install(
                [](const std::string& id) -> std::shared_ptr<EvSoftMode> {
                    return EvRegistry::of(id);
                },
                [] {
                    std::vector<std::shared_ptr<EvSoftMode>> out;
                    for (const auto& m : EvRegistry::all()) out.push_back(m);
                    return out;
                });
        }
    };

  private:
    std::string id_;
};

// "重启 Ovik" that cannot start the program again says so where it was
// clicked, and an EV keyboard is not kept in software mode for a new process
// that never comes: the window gives it back as "稍后" does.
TEST_F(CalibWindowTest, ARestartThatCannotStartSaysSoAndKeepsNoKeyboardForIt) {
    const auto dir = freshFolder("window-no-restart-said");
    ScopedDataDir data(dir);
    auto ev = std::make_shared<FakeEvMode>("kb-ev");
    const FakeEvMode::Installed installed(ev);
    restartWorks = false;
    const CalibPage a = page("kb-ev", 1, 2);
    CalibWindow* w = CalibWindow::show(a, pages);
    pressKeys(w, 10);
    answers = {0, 0};  // "重启 Ovik", then the notice's only button
    w->finish();
    settle();
    EXPECT_EQ(restarts, 1);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].message, "没能重启 Ovik");
    EXPECT_EQ(alerts[1].detail, "校准已经保存，下次启动 Ovik 时生效。");
    EXPECT_EQ(alerts[1].buttons, (std::vector<std::string>{"好"}));
    EXPECT_EQ(CalibWindow::openFor("kb-ev"), nullptr);
    EXPECT_EQ(ev->endsKeeping, (std::vector<bool>{false}));
    EXPECT_FALSE(ev->keepForRestart.load());
    EXPECT_EQ(Calibration::load("kb-ev")->size(), 10u);
}

// A keyboard that takes no frame (unplugged during the walk) lights no key:
// the window says so instead of asking for a lit key, until frames go
// through again.
TEST_F(CalibWindowTest, AKeyboardThatTakesNoFrameIsSaidInsteadOfTheStep) {
    const CalibPage a = page("kb-a", 1, 2);
    ASSERT_NE(CalibWindow::show(a, pages), nullptr);
    ASSERT_FALSE(links.empty());
    const auto shown = [] {
        CalibWindow* w = CalibWindow::openFor("kb-a");
        return w ? w->infoShown() : std::string("(no window)");
    };
    const std::string said = "键盘没有应答，灯亮不了；插好键盘再继续";
    const std::string before = shown();
    EXPECT_NE(before, said);
    links.back()->sendResult = false;
    EXPECT_TRUE(testing_support::pumpUntil([&] { return shown() == said; })) << shown();
    links.back()->sendResult = true;
    EXPECT_TRUE(testing_support::pumpUntil([&] { return shown() == before; })) << shown();
}

TEST_F(CalibWindowTest, FailedWriteIsReportedAndTheWindowStays) {
    const auto dir = freshFolder("window-failed");
    ScopedDataDir data(dir);
    std::filesystem::create_directories(dir / "kb-a-calibration.json");
    const CalibPage a = page("kb-a", 1, 2);
    CalibWindow* w = CalibWindow::show(a, pages);
    pressKeys(w, 10);
    w->finish();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "校准结果没有保存");
    EXPECT_NE(alerts[0].detail.find("写入校准文件失败："), std::string::npos);
    EXPECT_TRUE(revealed.empty());
    EXPECT_EQ(CalibWindow::openFor("kb-a"), w);
    EXPECT_FALSE(w->model().done());
    EXPECT_EQ(a.player->heldBy(), "校准 kb-a ");

    // Fixed: the next "完成" saves.
    std::filesystem::remove_all(dir / "kb-a-calibration.json");
    answers = {1};
    w->finish();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].message, "校准好了，共 10 个键");
    EXPECT_EQ(revealed.size(), 1u);
}

using testing_support::Gate;

// The ten letters pressKeys() answers first, as the file stores them.
constexpr const char* kTenLettersFile =
    "{\n"
    "    \"board\": \"kb-a\",\n"
    "    \"slots\": {\n"
    "        \"0\": 4,\n"
    "        \"1\": 5,\n"
    "        \"2\": 6,\n"
    "        \"3\": 7,\n"
    "        \"4\": 8,\n"
    "        \"5\": 9,\n"
    "        \"6\": 10,\n"
    "        \"7\": 11,\n"
    "        \"8\": 12,\n"
    "        \"9\": 13\n"
    "    },\n"
    "    \"time\": \"2026-12-18 10:00\",\n"
    "    \"title\": \"Title kb-a\"\n"
    "}\n";

// A click on 完成 hands the file to the window's device work: while that
// work is held nothing is written, the GUI thread answers and the walk takes
// no answer; once it runs the file is there whole, the window says so, and a
// later start reads the calibration back.
TEST_F(CalibWindowTest, FinishWritesTheFileOnTheDeviceWorkAndTellsTheWindow) {
    const auto dir = freshFolder("window-queued");
    ScopedDataDir data(dir);
    platform::SerialQueue device("ovik.test.calib.save");
    CalibWindow::Hooks h = hooks;
    h.device = [&device](std::function<void()> fn) { device.async(std::move(fn)); };
    CalibWindow::setHooksForTesting(h);
    const CalibPage a = page("kb-a", 1, 2);
    CalibWindow* w = CalibWindow::show(a, pages);
    ASSERT_NE(w, nullptr);
    pressKeys(w, 10);

    Gate gate;
    device.async([&gate] { gate.wait(); });
    answers = {1};  // "稍后"
    clickButton(w, QStringLiteral("完成"));
    EXPECT_FALSE(std::filesystem::exists(dir / "kb-a-calibration.json"));
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(w->model().saving());
    EXPECT_EQ(w->model().info(), "正在保存校准结果…");
    bool ran = false;
    QMetaObject::invokeMethod(
        w, [&ran] { ran = true; }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran) << "queued GUI work runs while the save waits";
    pressKeys(w, 1);
    EXPECT_EQ(w->model().keysRecorded(), 10) << "what is being saved stays what is shown";
    clickButton(w, QStringLiteral("完成"));  // a second click starts no second save

    gate.open();
    ASSERT_TRUE(device.sync([] {}));
    EXPECT_EQ(calib_test::readAll(dir / "kb-a-calibration.json"), kTenLettersFile);
    EXPECT_TRUE(alerts.empty()) << "the outcome is told on the GUI thread";
    platform::drainMainQueue();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "校准好了，共 10 个键");
    EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{dir / "kb-a-calibration.json"}));
    ASSERT_TRUE(device.sync([] {}));  // the hand-back of the closed window
    platform::drainMainQueue();
    settle();
    EXPECT_EQ(CalibWindow::openFor("kb-a"), nullptr);
    EXPECT_EQ(log.count("[校准] kb-a 存好 10 个灯位 → " + (dir / "kb-a-calibration.json").string()),
              1u);

    // The next start: the boards read what was measured, and a new walk has
    // nothing to say about the file.
    EXPECT_EQ(Calibration::load("kb-a"),
              (Calibration::Map{{0, 4}, {1, 5}, {2, 6}, {3, 7}, {4, 8},
                                {5, 9}, {6, 10}, {7, 11}, {8, 12}, {9, 13}}));
    CalibWindow* again = CalibWindow::show(a, pages);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->model().info(), "");
    again->close();
    ASSERT_TRUE(device.sync([] {}));
    platform::drainMainQueue();
}

// The board's earlier file is read with the window's file work, never on
// the GUI thread: while that work is held (a keyboard still handed over),
// the window opens and takes keys; the file is named once read, and only
// while the walk has said nothing else.
TEST_F(CalibWindowTest, TheEarlierFileIsReadOffTheGuiThreadAndNamedOnceRead) {
    const auto dir = freshFolder("window-earlier");
    ScopedDataDir data(dir);
    const auto target = dir / "kb-a-calibration.json";
    std::ofstream(target) << "[1, 2, 3]";
    platform::SerialQueue device("ovik.test.calib.earlier");
    CalibWindow::Hooks h = hooks;
    h.device = [&device](std::function<void()> fn) { device.async(std::move(fn)); };
    CalibWindow::setHooksForTesting(h);
    const std::string named = "原来的校准文件 " + target.string() +
                              " 读不出来（不是 JSON 对象），现在按默认的来；这次校准存好时会把它另存一份";
    const CalibPage a = page("kb-a", 1, 2);
    for (const bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "a key answered before the read came" : "nothing said yet");
        Gate gate;
        device.async([&gate] { (void)gate.wait("the test to let the file work go"); });
        CalibWindow* w = CalibWindow::show(a, pages);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->model().info(), "") << "the file was read where the window opened";
        if (pressed) pressKeys(w, 1);
        gate.open();
        ASSERT_TRUE(device.sync([] {}));
        platform::drainMainQueue();
        EXPECT_EQ(w->model().info(), pressed ? std::string("记下键码 4") : named);
        w->close();
        settle();
        ASSERT_TRUE(device.sync([] {}));
        platform::drainMainQueue();
    }
}

// A save the system stops part-way (the process may not make files past a
// few hundred bytes here; a full disk behaves the same) leaves the previous
// calibration whole and no temporary beside it; the window says why and the
// same walk saves once the cause is gone.
TEST_F(CalibWindowTest, ASaveThatFailsPartWayKeepsTheOldFileWhole) {
    const auto dir = freshFolder("window-partway");
    ScopedDataDir data(dir);
    const auto target = dir / "kb-a-calibration.json";
    const std::string previous = "{\"board\": \"kb-a\", \"slots\": {\"0\": 4}}\n";
    std::ofstream(target) << previous;
    platform::SerialQueue device("ovik.test.calib.partway");
    CalibWindow::Hooks h = hooks;
    h.device = [&device](std::function<void()> fn) { device.async(std::move(fn)); };
    CalibWindow::setHooksForTesting(h);
    const CalibPage a = page("kb-a", 1, 2);
    CalibWindow* w = CalibWindow::show(a, pages);
    ASSERT_NE(w, nullptr);
    pressKeys(w, 26);  // some 560 bytes of file

    Gate gate;
    device.async([&gate] { gate.wait(); });
    clickButton(w, QStringLiteral("完成"));
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSig = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 300;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    gate.open();
    const bool ran = device.sync([] {});
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, oldSig);
    ASSERT_TRUE(ran);
    platform::drainMainQueue();

    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "校准结果没有保存");
    EXPECT_EQ(alerts[0].detail, "写入校准文件失败：无法写入 " + target.string() +
                                    ": 文件超出了系统允许的大小\n\n原来的校准文件没有改动。"
                                    "处理好之后可以再点「完成」保存。");
    EXPECT_EQ(calib_test::readAll(target), previous);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"kb-a-calibration.json"});
    EXPECT_EQ(CalibWindow::openFor("kb-a"), w);
    EXPECT_FALSE(w->model().done());
    EXPECT_FALSE(w->model().saving());
    EXPECT_EQ(Calibration::load("kb-a"), (Calibration::Map{{0, 4}}));

    // The limit gone, the same walk saves.
    answers = {1};
    clickButton(w, QStringLiteral("完成"));
    ASSERT_TRUE(device.sync([] {}));
    platform::drainMainQueue();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].message, "校准好了，共 26 个键");
    const auto saved = Calibration::load("kb-a");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 26u);
    EXPECT_EQ(saved->at(0), 4);
    EXPECT_EQ(saved->at(25), 29);  // the last letter pressed, Z
    ASSERT_TRUE(device.sync([] {}));
    platform::drainMainQueue();
}

// The copy of a damaged previous file that a save kept is noted where the
// user meets the stores: the window's alert names it and takes the note
// away; a window closed before its save was heard leaves the note, which
// names the copy.
TEST_F(CalibWindowTest, ACopyASaveKeptIsNotedUntilTheWindowNamesIt) {
    platform::SerialQueue device("ovik.test.calib.noted");
    CalibWindow::Hooks h = hooks;
    h.device = [&device](std::function<void()> fn) { device.async(std::move(fn)); };
    CalibWindow::setHooksForTesting(h);
    const CalibPage a = page("kb-a", 1, 2);
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "the window closed before the save was heard" : "the window heard");
        alerts.clear();
        const auto dir = freshFolder(closed ? "window-noted-closed" : "window-noted-heard");
        ScopedDataDir data(dir);
        const auto target = dir / "kb-a-calibration.json";
        std::ofstream(target) << "[\"不是校准\"]";
        CalibWindow* w = CalibWindow::show(a, pages);
        ASSERT_NE(w, nullptr);
        pressKeys(w, 26);
        Gate gate;
        device.async([&gate] { (void)gate.wait("the test to let the save go"); });
        answers = {1};
        clickButton(w, QStringLiteral("完成"));
        if (closed) {
            w->close();
            settle();
        }
        gate.open();
        ASSERT_TRUE(device.sync([] {}));
        platform::drainMainQueue();
        std::vector<std::filesystem::path> copies;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            if (e.path().filename().string().starts_with("kb-a-calibration.json.damaged-")) {
                copies.push_back(e.path());
            }
        }
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(calib_test::readAll(copies.front()), "[\"不是校准\"]");
        const auto note = StoreFile::unseenDamage(Calibration::damageKey("kb-a"));
        if (closed) {
            EXPECT_TRUE(alerts.empty());
            ASSERT_TRUE(note) << "the copy is named nowhere";
            EXPECT_EQ(note->what, "灯位校准");
            EXPECT_EQ(note->damage.file, target);
            EXPECT_EQ(note->damage.copy, copies.front());
        } else {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_NE(alerts[0].detail.find(copies.front().string()), std::string::npos)
                << alerts[0].detail;
            EXPECT_FALSE(note) << "the window named it";
            if (auto* open = CalibWindow::openFor("kb-a")) open->close();
            settle();
        }
        StoreFile::damageSeen(Calibration::damageKey("kb-a"));
        ASSERT_TRUE(device.sync([] {}));
        platform::drainMainQueue();
    }
}

// A damaged previous file and a save that fails part-way: the copy made
// before the failed write is named in its alert and stays the only one; the
// save that then goes through names the same copy, in the same window or
// in one opened after that window was closed.
TEST_F(CalibWindowTest, ADamagedFileIsKeptOnceAcrossASaveThatFailedPartWay) {
    testing_support::LogCapture log;
    platform::SerialQueue device("ovik.test.calib.damaged");
    CalibWindow::Hooks h = hooks;
    h.device = [&device](std::function<void()> fn) { device.async(std::move(fn)); };
    CalibWindow::setHooksForTesting(h);
    const CalibPage a = page("kb-a", 1, 2);
    for (const bool closedBetween : {false, true}) {
        SCOPED_TRACE(closedBetween ? "the window closed between" : "the same window");
        alerts.clear();
        const auto dir =
            freshFolder(closedBetween ? "window-damaged-closed" : "window-damaged-partway");
        ScopedDataDir data(dir);
        const auto target = dir / "kb-a-calibration.json";
        const std::string damaged = "{ \"slots\": { \"1\": 5 ";  // cut off
        std::ofstream(target) << damaged;
        CalibWindow* w = CalibWindow::show(a, pages);
        ASSERT_NE(w, nullptr);
        pressKeys(w, 26);  // some 560 bytes of file
        const auto copies = [&dir] {
            std::vector<std::filesystem::path> out;
            for (const auto& e : std::filesystem::directory_iterator(dir)) {
                if (e.path().filename().string().starts_with("kb-a-calibration.json.damaged-")) {
                    out.push_back(e.path());
                }
            }
            return out;
        };

        Gate gate;
        device.async([&gate] { gate.wait(); });
        clickButton(w, QStringLiteral("完成"));
        {
            testing_support::FileSizeLimit full(300);
            ASSERT_TRUE(full.ok());
            gate.open();
            ASSERT_TRUE(device.sync([] {}));
        }
        platform::drainMainQueue();

        ASSERT_EQ(copies().size(), 1u);
        const std::filesystem::path copy = copies().front();
        EXPECT_EQ(calib_test::readAll(copy), damaged);
        EXPECT_EQ(calib_test::readAll(target), damaged);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, "校准结果没有保存");
        EXPECT_EQ(alerts[0].detail, "写入校准文件失败：无法写入 " + target.string() +
                                        ": 文件超出了系统允许的大小\n\n原来的校准文件没有改动。"
                                        "读不出来的它已另存为 " +
                                        copy.string() + "。处理好之后可以再点「完成」保存。");
        if (closedBetween) {
            w->close();
            settle();
            ASSERT_TRUE(device.sync([] {}));
            platform::drainMainQueue();
            ASSERT_EQ(CalibWindow::openFor("kb-a"), nullptr);
            w = CalibWindow::show(a, pages);
            ASSERT_NE(w, nullptr);
            pressKeys(w, 26);
        }

        // The limit gone, the same walk saves, and no second copy is made.
        answers = {1};
        clickButton(w, QStringLiteral("完成"));
        ASSERT_TRUE(device.sync([] {}));
        platform::drainMainQueue();
        ASSERT_EQ(alerts.size(), 2u);
        EXPECT_EQ(alerts[1].message, "校准好了，共 26 个键");
        EXPECT_NE(alerts[1].detail.find("原来读不出来的校准文件已另存为 " + copy.string() + "。"),
                  std::string::npos)
            << alerts[1].detail;
        EXPECT_EQ(copies(), std::vector<std::filesystem::path>{copy});
        EXPECT_EQ(calib_test::readAll(copy), damaged);
        ASSERT_TRUE(Calibration::load("kb-a"));
        EXPECT_EQ(Calibration::load("kb-a")->size(), 26u);
        if (auto* open = CalibWindow::openFor("kb-a")) open->close();
        settle();
        ASSERT_TRUE(device.sync([] {}));
        platform::drainMainQueue();
    }
}

TEST_F(CalibWindowTest, TooFewKeysAsksBeforeQuitting) {
    const auto dir = freshFolder("window-few");
    ScopedDataDir data(dir);
    const CalibPage a = page("kb-a", 1, 2);
    CalibWindow* w = CalibWindow::show(a, pages);
    pressKeys(w, 9);
    w->noCode();
    answers = {1, 0};  // "继续校准", then "退出"
    w->finish();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "校准的键太少，确定不保存直接退出？");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"退出", "继续校准"}));
    EXPECT_EQ(CalibWindow::openFor("kb-a"), w);
    w->finish();
    EXPECT_EQ(CalibWindow::openFor("kb-a"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "kb-a-calibration.json"));
}

TEST_F(CalibWindowTest, LastSlotFinishesByItself) {
    const auto dir = freshFolder("window-last");
    ScopedDataDir data(dir);
    const CalibPage a = page("kb-a", 1, 2, 12);
    CalibWindow* w = CalibWindow::show(a, pages);
    pressKeys(w, 11);
    EXPECT_TRUE(alerts.empty());
    answers = {1};
    w->skip();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "校准好了，共 11 个键");
}

TEST_F(CalibWindowTest, RendersAtOneAndTwoTimes) {
    const CalibPage a = page("kb-a", 1, 2);
    CalibWindow* w = CalibWindow::show(a, pages);
    pressKeys(w, 3);
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QImage img = w->render(dpr);
        EXPECT_EQ(img.size(), QSize(560, 360) * dpr);
        // Text and buttons are drawn: the picture is not one flat colour.
        const QRgb corner = img.pixel(0, 0);
        int differing = 0;
        for (int y = 0; y < img.height(); y += 3) {
            for (int x = 0; x < img.width(); x += 3) differing += img.pixel(x, y) != corner;
        }
        EXPECT_GT(differing, 200);
    }
    // It follows the appearance.
    const Theme::Choice before = Theme::choice();
    Theme::applyAppearance(Theme::Choice::Light);
    const QImage light = w->render(1);
    Theme::applyAppearance(Theme::Choice::Dark);
    const QImage dark = w->render(1);
    Theme::applyAppearance(before);
    EXPECT_NE(light.pixel(2, 2), dark.pixel(2, 2));
    // The window paints itself through its own paint event, too.
    const QPixmap shot = w->grab();
    EXPECT_EQ(shot.size(), QSize(560, 360));
}

TEST_F(CalibWindowTest, KeyCodesTranslateToUsages) {
    const std::vector<std::pair<int, int64_t>> cases = {
        {30, 4},
        {44, 29},
        {2, 30},
        {11, 39},
        {28, 40},
        {1, 41},
        {14, 42},
        {15, 43},
        {57, 44},
        {41, 53},
        {58, 57},
        {59, 58},
        {88, 69},
        {99, 70},
        {119, 72},
        {110, 73},
        {111, 76},
        {103, 82},
        {69, 83},
        {96, 88},
        {79, 89},
        {82, 98},
        {83, 99},
        {86, 100},
        {127, 101},
        {29, 224},
        {125, 227},
        {126, 231},
        // Not in the table: Fn, volume up, keypad equals, F16.
        {464, 0},
        {115, 0},
        {117, 0},
        {186, 0},
        {0, 0},
        {-1, 0},
    };
    for (const auto& [code, usage] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(CalibWindow::hid(code), usage);
    }
    EXPECT_EQ(CalibWindow::hidOfNative(38), 4);
    EXPECT_EQ(CalibWindow::hidOfNative(7), 0);
    // Every known key gives a usage of its own.
    std::set<int64_t> usages;
    for (int code = 0; code < 256; ++code) {
        if (const int64_t u = CalibWindow::hid(code)) {
            EXPECT_TRUE(usages.insert(u).second) << u;
        }
    }
    EXPECT_EQ(usages.size(), 105u);
}

// A battery scan talks to the AL98 receiver while a calibration window is
// open on it, and the quit comes: the window's hand-back ends without waiting
// for the scan, which then goes on to its answer undisturbed.
TEST_F(CalibWindowTest, TheQuitHandsBackAReceiverWhileABatteryScanTalksToIt) {
    auto hid = platform::SimHid::create(clock);
    platform::ScopedHidService installed{hid};
    sim::SimAa35Rx rx{*hid, sim::SimAa35RxProfile::al98()};
    // The receiver takes the scan's battery query only when the test says.
    testing_support::Gate asked, answer;
    rx.device()->setWriteGate([&] {
        asked.open();
        (void)answer.wait("the test to let the battery query reach the receiver");
        return platform::HidResult::ok;
    });
    const std::shared_ptr<const Board>& board = catalog::al98pro24g();
    const CalibPage a{board, LightPlayer::make(board, LightPlayer::Env{&clock, &activity, false})};
    pages.push_back(a);

    HidWorkerSources sources;
    sources.activity = &activity;
    sources.receivers = {AL98Rx::receiverQuery()};
    activity.touch(board->id);
    std::optional<std::vector<Reading>> readings;
    HidWorker worker(std::move(sources));
    // Whatever fails, the query is let go before the worker is joined.
    testing_support::AtExit letGo([&answer] { answer.open(); });
    worker.scan([&readings](std::vector<Reading> r) { readings = std::move(r); });
    ASSERT_TRUE(asked.wait("the battery scan to ask the receiver"));

    ASSERT_NE(CalibWindow::show(a, pages), nullptr);
    testing_support::QuitTime time;
    const QuitHandBack::Outcome out =
        QuitHandBack::run(time, QuitHandBack::kCap, time.onDone());
    EXPECT_EQ(out.unfinished, std::vector<std::string>{});
    EXPECT_TRUE(out.busy.empty());
    EXPECT_NE(std::find(out.done.begin(), out.done.end(), "校准 yunzii-al98pro-24g"),
              out.done.end());
    EXPECT_EQ(log.count("退出 Ovik:交还没有及时做完"), 0u);
    // The quit left the receiver as the scan has it: the window never opened
    // it and no colour reached it.
    EXPECT_EQ(rx.device()->opensEver(), 1);
    EXPECT_EQ(rx.colourPackets(), 0);

    answer.open();
    ASSERT_TRUE(testing_support::pumpUntil([&readings] { return readings.has_value(); }));
    ASSERT_EQ(readings->size(), 1u);
    EXPECT_EQ(readings->front().name, "AL98 PRO");
    EXPECT_EQ(readings->front().percent, 80);
    EXPECT_EQ(rx.batteryQueries(), 1);
}

// The quit's hand-back of a window's keyboard is given up: the keyboard
// never answers the release. Closing the window then returns at once, its
// pages let go, and the GUI thread waits for no hand-back; the keyboard that
// answers at last finishes that hand-back on a link still alive.
TEST_F(CalibWindowTest, AWindowClosedAfterTheQuitGaveUpItsHandBackWaitsForNoKeyboard) {
    auto held = std::make_shared<HeldLink>();
    bool windowLink = false;
    const CalibPage a = heldPage(held, windowLink);
    platform::SerialQueue device("ovik.test.calib.quit");
    // Whatever fails, the keyboard lets its exchanges go before the queue
    // they wait on is joined.
    testing_support::AtExit letGo([&held] { held->hold(false); });
    CalibWindow::Hooks h = hooks;
    h.device = [&device](std::function<void()> fn) { device.async(std::move(fn)); };
    CalibWindow::setHooksForTesting(h);
    windowLink = true;
    CalibWindow* w = CalibWindow::show(a, pages);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(device.sync([] {}));

    // The quit's time moves on only once the release is with the keyboard,
    // so the quit gives up a hand-back that is running.
    struct OnceReleasing final : platform::Clock {
        explicit OnceReleasing(HeldLink& l) : link(l) {}
        double now() const override { return time.now(); }
        void sleepFor(double s) override {
            if (!seen) seen = link.awaitEntered(1);
            time.advance(s);
        }
        HeldLink& link;
        platform::FakeClock time;
        bool seen = false;
    } quitTime(*held);
    const QuitHandBack::Outcome out = QuitHandBack::run(quitTime);
    ASSERT_TRUE(quitTime.seen);
    EXPECT_NE(std::find(out.unfinished.begin(), out.unfinished.end(), "校准 kb-a"),
              out.unfinished.end());
    EXPECT_EQ(held->releases(), 0);

    // The user closes the window. A GUI thread that waited for the
    // hand-back would come back only once the keyboard answers: the watchdog
    // answers for it after half of kWaitLimit, before the keyboard's own
    // limit, so the test ends either way and says why.
    std::mutex mu;  // guards back
    std::condition_variable cv;
    bool back = false;
    std::atomic<bool> watchdogAnswered{false};
    testing_support::JoinedThread watchdog(
        [&] {
            std::lock_guard lock(mu);
            back = true;
            cv.notify_all();
        },
        [&] {
            std::unique_lock lock(mu);
            if (cv.wait_for(lock, testing_support::kWaitLimit / 2, [&] { return back; })) return;
            watchdogAnswered = true;
            held->hold(false);
        });
    QPointer<CalibWindow> gone(w);
    w->close();
    ASSERT_TRUE(device.sync([] {}));
    platform::drainMainQueue();  // what follows the window's release
    settle();                    // the window itself goes
    watchdog.join();
    EXPECT_FALSE(watchdogAnswered) << "closing the window waited for the hand-back the quit gave up";
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(a.player->heldBy(), std::nullopt);
    EXPECT_EQ(log.count("[校准] kb-a 结束:放开 kb-a 的播放\n"), 1u);

    // The keyboard answers at last: the hand-back ends, once.
    held->hold(false);
    EXPECT_TRUE(held->awaitReleases(1));
    EXPECT_EQ(held->releases(), 1);
}

// The tray's calibration item opens the window of that board.
TEST_F(CalibWindowTest, LightsControllerOpensItsWindow) {
    auto board = std::make_shared<Board>(
        "kb-lights", "Lights KB", KeySlots{}, 7, 8, -1, "lights.kb-lights.",
        [] { return std::make_shared<test::RecordingLink>(); }, [] { return false; });
    auto lights = Lights::make(board, LightPlayer::Env{&clock, &activity, false});
    pages.push_back({lights->board, lights->player});
    lights->opener.showCalibration();
    CalibWindow* w = CalibWindow::openFor("kb-lights");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(lights->player->heldBy(), "校准 kb-lights ");
}

}  // namespace
}  // namespace ovik
