// The GUI thread never waits on a device: with every exchange with the
// simulated keyboards held on a latch, the tray menu opens, the lights page
// opens and an effect is switched, and queued GUI work still runs. The latch
// counts every exchange the GUI thread itself makes instead of holding it, so
// a fault shows as a count, not a hang.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "app/app.h"
#include "app/board_list.h"
#include "app/shell_hooks.h"
#include "app/state_file.h"
#include "boards/side_bar.h"
#include "app_test_support.h"
#include "devtools/after_launch.h"
#include "drivers/aula/aula_rx_link.h"
#include "drivers/aula/sim/sim_aula_rx.h"
#include "drivers/k20/k20_link.h"
#include "drivers/k99/ace_g87_link.h"
#include "drivers/mouse/mouse_link.h"
#include "drivers/nuvoton/fl_model_link.h"
#include "drivers/sonix/sonix_link.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_kbcards.h"
#include "lights/page_list.h"
#include "platform/hid/sim_hid.h"
#include "platform/files/settings.h"
#include "sim/sim_board.h"
#include "support/click.h"
#include "support/page_rows.h"
#include "ui/opts_controls.h"
#include "ui/hover_views.h"

namespace ovik {
namespace {

using testing_support::ShellRig;

constexpr size_t kFamilies = 12;

class SlowDevices : public testing::Test {
  protected:
    SlowDevices() {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        // The boards' presence is scanned on its own worker, as in the
        // program, not where the test is.
        LookSync::setPresenceScanner({});
        // One simulated keyboard of each of twelve families, each a board
        // of the catalogue.
        std::set<std::string> catalogue;
        std::vector<std::shared_ptr<const Board>> all = lightBoards();
        for (const auto& b : all) catalogue.insert(b->id);
        for (const sim::SimFamily& f : sim::simFamilies()) {
            if (boards.size() == kFamilies) break;
            for (const std::string& id : f.boardIds) {
                if (!catalogue.contains(id) || f.variantOf.contains(id)) continue;
                auto made = f.make(*sim, id);
                if (!made) continue;
                served.push_back(std::move(made));
                families.insert(f.name);
                for (const auto& b : all) {
                    if (b->id == id) boards.push_back(b);
                }
                break;
            }
        }
    }
    ~SlowDevices() override {
        // Whatever happened (a failed assertion returns early with the latch
        // held), the latch lets go before the program that waits on it goes:
        // its workers end only once their held exchanges are through.
        latch->release();
        sim->setLatch(nullptr);
        if (app) {
            for (const auto& l : app->lightBoards()) l->page.reset();
            app.reset();
        }
    }

    // Turns the GUI thread's event loop and the rig's main queue until
    // `done` holds; false when it does not within a generous bound (a
    // safety net against a hang, not a measure of anything).
    bool pumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            rig.main.run();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::yield();
        }
        return true;
    }

    // The presence answers still on their way are in, so that none lands
    // in a later test; then the pages and the program go.
    void settleAndClose() {
        bool settled = false;
        LookSync::afterFreshScan(
            [&settled](const std::vector<std::shared_ptr<Lights>>&) { settled = true; });
        EXPECT_TRUE(pumpUntil([&settled] { return settled; }));
        for (const auto& l : app->lightBoards()) l->page.reset();
        app.reset();
    }

    // The menu's rows that open a board's page.
    static std::vector<QAction*> pageRows(QMenu* menu) {
        std::vector<QAction*> out;
        for (QAction* a : menu->actions()) {
            if (a->text().contains(QStringLiteral(" 灯效…"))) out.push_back(a);
        }
        return out;
    }

    // A queued call to the GUI thread runs when its loop turns.
    static bool aQueuedEventRuns() {
        bool ran = false;
        QMetaObject::invokeMethod(
            qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
        QCoreApplication::processEvents();
        return ran;
    }

    std::shared_ptr<platform::SimHid> sim = platform::SimHid::create();
    platform::ScopedHidService use{sim};
    std::shared_ptr<platform::SimLatch> latch = std::make_shared<platform::SimLatch>();
    std::vector<std::unique_ptr<sim::SimBoard>> served;
    std::set<std::string> families;
    std::vector<std::shared_ptr<const Board>> boards;
    ShellRig rig;
    // The program under test: the fixture's, so that it goes after the
    // latch let go, however the test ends.
    std::unique_ptr<App> app;
};

TEST_F(SlowDevices, WithEveryExchangeHeldTheMenuThePageAndAnEffectSwitchKeepTheGuiAnswering) {
    ASSERT_EQ(boards.size(), kFamilies);
    ASSERT_EQ(families.size(), kFamilies);
    // The menu's device answers are looked up by the program's own checks,
    // on the HID worker. The players start no thread (one that started
    // lives as long as the process); what is tested is that the switch
    // itself asks no device on the GUI thread.
    rig.hooks.f98Present = [] { return Aula::isPresent(); };
    rig.hooks.f98WiredPresent = [] { return AulaWired::isPresent(); };
    rig.hooks.g87Rx1kOnly = [] { return G87V2::isRx1kOnly(); };
    rig.hooks.speakerPresent = [] { return K20::isPresent(); };
    // The mouse's look lists the HID devices, as this stand-in does; every
    // battery refresh (each menu opening) starts one.
    std::atomic<int> mouseLooks{0};
    rig.hooks.mouseProbe = [&mouseLooks] {
        (void)platform::hidDevices({{.vendorId = 0x0B05}});
        ++mouseLooks;
    };
    AppEnv env = rig.env();
    env.boards = [this] { return boards; };
    env.deviceLooks = {};
    env.hasAccess = {};
    app = std::make_unique<App>(std::move(env));
    app->startUp();
    // The first answers come in: the boards found present have their rows.
    ASSERT_TRUE(
        pumpUntil([&] { return LookSync::presenceKnown() && !pageRows(app->menu()).empty(); }));

    // From here every exchange waits; the GUI thread's are counted.
    latch->guard(std::this_thread::get_id());
    latch->hold();
    sim->setLatch(latch);

    // Devices come and go meanwhile: the looks they start wait on the latch
    // off this thread.
    sim->all().back()->unplug();
    rig.main.run();
    rig.scheduler.advance(2.0);
    QCoreApplication::processEvents();

    // The tray menu opens (and rebuilds). The menu and its rows are looked
    // up again after every turn of the loop.
    app->menu()->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    EXPECT_TRUE(app->menu()->isVisible());
    ASSERT_FALSE(pageRows(app->menu()).empty());
    EXPECT_TRUE(aQueuedEventRuns()) << "with the menu open";
    app->menu()->hide();
    QCoreApplication::processEvents();

    // The first board's page opens from its row (of the menu as rebuilt
    // once it closed).
    {
        const std::vector<QAction*> rows = pageRows(app->menu());
        ASSERT_FALSE(rows.empty());
        rows.front()->trigger();
    }
    QCoreApplication::processEvents();
    std::shared_ptr<Lights> shown;
    for (const auto& l : app->lightBoards()) {
        if (l->page && l->page->window() && l->page->window()->isVisible()) shown = l;
    }
    ASSERT_NE(shown, nullptr) << "the page opened";
    EXPECT_TRUE(aQueuedEventRuns()) << "with the page open";
    // The list's rows come a turn after the window's first picture.
    ASSERT_TRUE(testing_support::waitForRows(*shown->page));

    // An effect is switched with a click on its line (its view taken after
    // the helper's last turn of the loop, and clicked before the next).
    ASSERT_FALSE(shown->player->state().currentReactive().has_value()) << "nothing played before";
    QWidget* rowView = testing_support::firstReactiveRowView(*shown->page);
    ASSERT_NE(qobject_cast<HoverRowView*>(rowView), nullptr);
    testing_support::click(rowView);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown->player->state().currentReactive().has_value())
        << "the click chose an effect";
    EXPECT_TRUE(aQueuedEventRuns()) << "after the switch";

    // The latch did hold device work: the looks the unplugging started (the
    // device answers on the HID worker, the boards' presence on its queue)
    // wait on it.
    EXPECT_TRUE(latch->waitForWaiting(2));
    EXPECT_EQ(latch->guardedHits(), 0u) << "the GUI thread's first exchange: "
                                        << latch->firstGuardedHit();

    // Released, the held looks finish (the mouse's among them); the presence answers are in before
    // the test ends, so none lands in a later one.
    latch->release();
    settleAndClose();
}

// The start with every exchange held: the launch runs to its end and the GUI
// thread keeps answering while the Nuvoton entry's model read waits on the
// latch off this thread; released, the keyboard's board joins the catalogue
// at its place and shows in the tray menu, the state file and the reopen.
TEST_F(SlowDevices, WithEveryExchangeHeldTheStartAnswersAndTheNuvotonBoardJoinsOnceReleased) {
    ASSERT_EQ(boards.size(), kFamilies);
    FlModel::forgetForTesting();
    std::unique_ptr<sim::SimBoard> nuvoton;
    for (const sim::SimFamily& f : sim::simFamilies()) {
        if (f.name == "Nuvoton") nuvoton = f.make(*sim, "nuvoton-7372");
    }
    ASSERT_NE(nuvoton, nullptr);
    std::optional<BoardShelf::Place> place;
    for (const BoardShelf::Later& l : startingBoards().later) {
        if (l.place.name == "nuvoton") place = l.place;
    }
    ASSERT_TRUE(place.has_value()) << "the Nuvoton entry is asked later";

    latch->guard(std::this_thread::get_id());
    latch->hold();
    sim->setLatch(latch);
    AppEnv env = rig.env();
    env.boards = [this] { return boards; };
    // Before the second board: where the program puts it among its own.
    env.later = {{1, [p = *place] { return askedBoards(p); }}};
    env.deviceLooks = {};
    env.hasAccess = {};
    app = std::make_unique<App>(std::move(env));
    app->startUp();
    EXPECT_TRUE(aQueuedEventRuns()) << "the launch is through and the loop turns";
    // The ask, the device answers and the presence scan each wait.
    EXPECT_TRUE(latch->waitForWaiting(3));
    EXPECT_TRUE(aQueuedEventRuns()) << "while the model read is held";
    EXPECT_EQ(app->lightBoards().size(), kFamilies) << "nothing joined yet";
    EXPECT_EQ(latch->guardedHits(), 0u)
        << "the GUI thread's first exchange: " << latch->firstGuardedHit();

    latch->release();
    sim->setLatch(nullptr);
    const auto joined = [this]() -> std::shared_ptr<Lights> {
        for (const auto& l : app->lightBoards()) {
            if (l->board->id == "nuvoton-7372") return l;
        }
        return nullptr;
    };
    const auto row = [this](const std::string& title) -> QAction* {
        for (QAction* a : pageRows(app->menu())) {
            if (a->text().startsWith(QString::fromStdString(title + " 灯效…"))) return a;
        }
        return nullptr;
    };
    ASSERT_TRUE(pumpUntil([&] { return joined() && row(joined()->board->title); }))
        << "the board joined and has its row in the menu";
    const auto& all = app->lightBoards();
    ASSERT_EQ(all.size(), kFamilies + 1);
    EXPECT_EQ(all[0]->board->id, boards[0]->id);
    EXPECT_EQ(all[1], joined()) << "at its place";
    EXPECT_EQ(all[2]->board->id, boards[1]->id);
    app->writeState();
    ASSERT_TRUE(StateFile::writer().flush());
    std::ifstream in(rig.statePath());
    const std::string state((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(state.find(joined()->board->title), std::string::npos) << "the state file lists it";

    settleAndClose();
    FlModel::forgetForTesting();
}

// A board with the side-light bar of the firmware that drives it: whether
// that firmware was seen is the player's look at the device list; its page
// shows the side-light card from the answer the look left, and opening it
// from the menu with every exchange held asks no device on the GUI thread.
TEST_F(SlowDevices, WithEveryExchangeHeldTheSideLightBoardsPageAsksNoDevice) {
    std::unique_ptr<sim::SimBoard> wired;
    for (const sim::SimFamily& f : sim::simFamilies()) {
        for (const std::string& id : f.boardIds) {
            if (id == "k99wired" && !wired) wired = f.make(*sim, id);
        }
    }
    ASSERT_NE(wired, nullptr);
    std::shared_ptr<const Board> sided;
    for (const auto& b : lightBoards()) {
        if (b->id == "k99wired") sided = b;
    }
    ASSERT_TRUE(sided && sided->side && sided->side->cmd == SideBar::fwCmd)
        << "the wired K99 has the firmware's side bar";
    AppEnv env = rig.env();
    env.boards = [sided] { return std::vector<std::shared_ptr<const Board>>{sided}; };
    env.deviceLooks = {};
    env.hasAccess = {};
    app = std::make_unique<App>(std::move(env));
    app->startUp();
    ASSERT_TRUE(pumpUntil([&] { return LookSync::presenceKnown() && !pageRows(app->menu()).empty(); }));
    latch->guard(std::this_thread::get_id());
    latch->hold();
    sim->setLatch(latch);
    // The side-light firmware's look is due again (it looks every 3 s).
    SideBar::resetSeenForTesting();

    pageRows(app->menu()).front()->trigger();
    QCoreApplication::processEvents();
    const std::shared_ptr<Lights> shown = app->lightBoards().front();
    ASSERT_TRUE(shown->page && shown->page->window() && shown->page->window()->isVisible());
    shown->page->buildPendingCards();
    EXPECT_TRUE(aQueuedEventRuns()) << "with the page open";
    EXPECT_EQ(latch->guardedHits(), 0u)
        << "the GUI thread's first exchange: " << latch->firstGuardedHit();

    latch->release();
    sim->setLatch(nullptr);
    settleAndClose();
}

// The paths that open a page without the menu pick the first board the kept
// answers have as present: "--lights", a desktop without a tray, and the
// program started again while it runs. With every exchange held, each opens
// the page and the GUI thread asks no device.
TEST_F(SlowDevices, WithEveryExchangeHeldThePagesOpenedWithoutTheMenuAskNoDevice) {
    ASSERT_EQ(boards.size(), kFamilies);
    // The first board's keyboard is not there: the page that opens is the
    // first board's the answers have as present.
    const int goneVid = boards.front()->vid, gonePid = boards.front()->pid;
    for (const auto& d : sim->all()) {
        if (int(d->info().vendorId) == goneVid && int(d->info().productId) == gonePid) {
            d->unplug();
        }
    }
    std::shared_ptr<const Board> expected;
    for (const auto& b : boards) {
        if (b->vid != goneVid || b->pid != gonePid) {
            expected = b;
            break;
        }
    }
    ASSERT_NE(expected, nullptr);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool tray;
        bool reopen;
    };
    const std::vector<Case> cases = {
        {"--lights", {"ovik", "--lights"}, true, false},
        {"no tray", {"ovik"}, false, false},
        {"started again", {"ovik"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.tray = c.tray;
        AppEnv env = rig.env(c.args);
        env.afterLaunch = runAfterLaunchSwitches;
        env.boards = [this] { return boards; };
        env.deviceLooks = {};
        env.hasAccess = {};
        app = std::make_unique<App>(std::move(env));
        app->startUp();
        ASSERT_TRUE(
            pumpUntil([&] { return LookSync::presenceKnown() && !pageRows(app->menu()).empty(); }));

        latch->guard(std::this_thread::get_id());
        latch->hold();
        sim->setLatch(latch);
        if (c.reopen) {
            EXPECT_FALSE(app->handleReopen());
        } else {
            rig.scheduler.advance(2.0);  // the page opens a little after the launch
        }
        QCoreApplication::processEvents();
        std::shared_ptr<Lights> shown;
        for (const auto& l : app->lightBoards()) {
            if (l->page && l->page->window() && l->page->window()->isVisible()) shown = l;
        }
        ASSERT_NE(shown, nullptr) << "a page opened";
        EXPECT_EQ(shown->board->id, expected->id) << "the first board that is there";
        EXPECT_TRUE(aQueuedEventRuns()) << "with the page open";
        EXPECT_EQ(latch->guardedHits(), 0u) << "the GUI thread's first exchange: "
                                            << latch->firstGuardedHit();

        latch->release();
        sim->setLatch(nullptr);
        settleAndClose();
        latch = std::make_shared<platform::SimLatch>();
    }
}

// The F98 panel opens from its tray item with every exchange held: it shows
// the receiver as the last device look found it and asks nothing itself.
// When the receiver goes, the look that finds out waits on the latch off
// this thread, and the open window says so once that look is back.
TEST_F(SlowDevices, WithEveryExchangeHeldTheF98PanelOpensFromItsItemAndAsksNoDevice) {
    sim::SimAulaRx rx(*sim);
    // The program's own F98 hooks: the receiver looked up on the HID
    // worker, the one panel of the run.
    const ShellHooks program = ShellHooks::standard();
    rig.hooks.f98Present = program.f98Present;
    rig.hooks.f98Answer = program.f98Answer;
    rig.hooks.f98Show = program.f98Show;
    rig.hooks.f98MenuStatus = program.f98MenuStatus;
    AppEnv env = rig.env();
    env.boards = [this] { return boards; };
    env.deviceLooks = {};
    env.hasAccess = {};
    app = std::make_unique<App>(std::move(env));
    app->startUp();
    const auto item = [this]() -> QAction* {
        for (QAction* a : app->menu()->actions()) {
            if (a->text().startsWith(QStringLiteral("F98Pro V3…"))) return a;
        }
        return nullptr;
    };
    ASSERT_TRUE(pumpUntil([&] { return item() != nullptr; })) << "the look found the receiver";

    latch->guard(std::this_thread::get_id());
    latch->hold();
    sim->setLatch(latch);
    item()->trigger();
    QCoreApplication::processEvents();
    // The panel and its label, looked up afresh after every turn of the loop.
    const auto panel = []() -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == QStringLiteral("F98Pro V3")) return w;
        }
        return nullptr;
    };
    ASSERT_NE(panel(), nullptr) << "the panel opened";
    const auto offline = [&panel]() -> QLabel* {
        QWidget* shown = panel();
        if (shown == nullptr) return nullptr;
        for (QLabel* l : shown->findChildren<QLabel*>()) {
            if (l->text() == QStringLiteral("键盘接收器未连接")) return l;
        }
        return nullptr;
    };
    ASSERT_NE(offline(), nullptr);
    EXPECT_FALSE(offline()->isVisible()) << "the kept answer has the receiver";
    EXPECT_TRUE(aQueuedEventRuns()) << "with the panel open";

    // The receiver goes: the look that learns it waits on the latch.
    rx.device()->unplug();
    rig.main.run();
    rig.scheduler.advance(2.0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(aQueuedEventRuns()) << "while the look waits";
    EXPECT_TRUE(latch->waitForWaiting(1)) << "the look waits on the latch";
    EXPECT_EQ(latch->guardedHits(), 0u) << "the GUI thread's first exchange: "
                                        << latch->firstGuardedHit();

    latch->release();
    sim->setLatch(nullptr);
    EXPECT_TRUE(pumpUntil([&] { return offline() != nullptr && offline()->isVisible(); }))
        << "the open window says the receiver is gone";
    EXPECT_TRUE(pumpUntil([&] { return item() == nullptr; })) << "and the menu drops its item";
    if (QWidget* shown = panel()) shown->close();
    settleAndClose();
}

// The lights page's mouse card: switching the follower on looks for the
// mouse, and that look lists the devices. With every exchange held, the
// switch answers and the look waits on the latch off this thread; released,
// it runs to its end.
TEST_F(SlowDevices, WithEveryExchangeHeldTheMouseFollowSwitchAsksNoDevice) {
    ASSERT_FALSE(boards.empty());
    const page::KbHooks savedHooks = page::kbHooks();
    const bool followed = MouseLight::follow();
    // The program's own look for the mouse, counted once it is over.
    const ShellHooks program = ShellHooks::standard();
    ASSERT_TRUE(program.mouseProbe);
    auto looks = std::make_shared<std::atomic<int>>(0);
    rig.hooks.mouseProbe = [probe = program.mouseProbe, looks] {
        probe();
        ++*looks;
    };
    // A mouse is there: the page shows its card.
    rig.hooks.mouseLine = [] {
        return std::optional<StateFile::MouseLine>(
            StateFile::MouseLine{std::string("有线"), false, "等待键盘播放"});
    };
    MouseLight::setFollow(false);
    AppEnv env = rig.env();
    env.boards = [this] { return std::vector<std::shared_ptr<const Board>>{boards.front()}; };
    env.deviceLooks = {};
    env.hasAccess = {};
    app = std::make_unique<App>(std::move(env));
    app->startUp();
    ASSERT_TRUE(pumpUntil([&] { return LookSync::presenceKnown() && !pageRows(app->menu()).empty(); }));
    // The start's battery refresh looked once already.
    ASSERT_TRUE(pumpUntil([&] { return looks->load() >= 1; }));
    pageRows(app->menu()).front()->trigger();
    QCoreApplication::processEvents();
    const std::shared_ptr<Lights> shown = app->lightBoards().front();
    ASSERT_TRUE(shown->page && shown->page->window() && shown->page->window()->isVisible());
    shown->page->buildPendingCards();
    const int before = looks->load();

    latch->guard(std::this_thread::get_id());
    latch->hold();
    sim->setLatch(latch);
    {
        page::KeyboardCards* cards = shown->page->regions().kbCards;
        ASSERT_NE(cards, nullptr);
        ASSERT_NE(cards->mouseSw, nullptr) << "the page shows the mouse card";
        testing_support::click(cards->mouseSw);
    }
    EXPECT_TRUE(MouseLight::follow()) << "the switch turned the follower on";
    EXPECT_TRUE(aQueuedEventRuns()) << "after the switch";
    EXPECT_EQ(latch->guardedHits(), 0u) << "the GUI thread's first exchange: "
                                        << latch->firstGuardedHit();

    latch->release();
    sim->setLatch(nullptr);
    EXPECT_TRUE(pumpUntil([&] { return looks->load() == before + 1; }))
        << "the switch looked for the mouse";
    settleAndClose();
    MouseLight::setFollow(followed);
    page::kbHooks() = savedHooks;
}

}  // namespace
}  // namespace ovik
