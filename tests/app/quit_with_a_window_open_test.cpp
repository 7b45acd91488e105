// However the program is told to quit (a termination signal or the tray's
// 退出), a window open on the lights page of a simulated K99 does not keep it
// running: the event loop ends, so that the quit hands the keyboard back.
// The windows are opened as a user opens them: the zoned-effect editor from
// the page's rail, the light-show editor from a row's menu with its name
// being typed into, and that editor's export, whose file dialog runs an
// event loop of its own while the quit comes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/quit_signals.h"
#include "app_test_support.h"
#include "devtools/sim_mode.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_column.h"
#include "log/lights_log.h"
#include "platform/files/settings.h"
#include "platform/hid/hid_service.h"
#include "platform/threads/main_queue.h"
#include "showui/show_editor.h"
#include "support/click.h"
#include "ui/buttons.h"
#include "ui/rail_button.h"
#include "windows_held_open.h"
#include "zonesui/custom_fx_editor.h"

namespace ovik {
namespace {

using testing_support::ShellRig;

// The status the safety net ends the loop with when nothing else did.
constexpr int kNotQuit = 3;

struct Way {
    const char* name;
    int signal;  // 0: the tray menu's 退出, chosen
};

enum class Window { zonedEditor, showEditorTyping, showExportDialog };

struct Case {
    Way way;
    Window window;
};

class QuitWithAWindowOpen : public testing::TestWithParam<Case> {
  protected:
    QuitWithAWindowOpen() {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        LightsLog::setPathForTesting(rig.dir / "lights.log");
    }
    ~QuitWithAWindowOpen() override {
        ShellRig::endOneBoard();
        LightsLog::setPathForTesting({});
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testing_support::startWithItsPageShown(rig, app, "k99", kb));
    }
    void TearDown() override {
        testing_support::closeHeldWindows(kb.get());
        if (kb && kb->page && kb->page->window()) kb->page->window()->hide();
        kb.reset();
        app.reset();
    }

    ShellRig rig;
    SimMode sim{{"k99"}, rig.dir / "sim.json"};
    platform::ScopedHidService use{sim.hid()};
    std::unique_ptr<App> app;
    std::shared_ptr<Lights> kb;
};

TEST_P(QuitWithAWindowOpen, TheEventLoopEnds) {
    const Case c = GetParam();
    switch (c.window) {
        case Window::zonedEditor:
            ASSERT_NO_FATAL_FAILURE(testing_support::openZonedEditor(*kb));
            break;
        case Window::showEditorTyping:
            ASSERT_NO_FATAL_FAILURE(testing_support::openShowEditorTyping(*kb));
            break;
        case Window::showExportDialog:
            ASSERT_NO_FATAL_FAILURE(testing_support::openShowEditor(*kb));
            // Clicked from the loop: the click returns only once the file
            // dialog's own loop has ended.
            QTimer::singleShot(0, [this] {
                if (LightShowEditor* ed = kb->shows.showEditor()) {
                    testing_support::click(ed->exportButton());
                }
            });
            break;
    }
    // The quit comes once the window is up: for the export, once its file
    // dialog runs.
    const auto up = [window = c.window] {
        return window != Window::showExportDialog ||
               qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr;
    };
    QuitOnSignals quit;
    ASSERT_TRUE(quit.installed());
    bool asked = false;
    QTimer ask;
    ask.setInterval(10);
    QObject::connect(&ask, &QTimer::timeout, [&, sig = c.way.signal] {
        if (asked || !up()) return;
        asked = true;
        if (sig != 0) {
            std::raise(sig);
            return;
        }
        // The menu's item as it is now: the menu is rebuilt as things change.
        for (QAction* a : app->menu()->actions()) {
            if (a->text() == QStringLiteral("退出")) a->trigger();
        }
    });
    ask.start();
    // A safety net ends the loop with another status should the quit be
    // refused.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(kNotQuit); });
    safety.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit was refused";
    EXPECT_TRUE(asked) << "the window never came up";
    // The way asked is the way that quit (none for the menu's item).
    EXPECT_EQ(quit.lastSignal(), c.way.signal);
}

const Way kWays[] = {
    {"term", SIGTERM}, {"int", SIGINT}, {"hup", SIGHUP}, {"quit", SIGQUIT}, {"menu", 0}};

std::vector<Case> allCases() {
    std::vector<Case> out;
    for (Window w : {Window::zonedEditor, Window::showEditorTyping, Window::showExportDialog}) {
        for (const Way& way : kWays) out.push_back({way, w});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Windows, QuitWithAWindowOpen, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             const char* window = "zonedEditor";
                             if (info.param.window == Window::showEditorTyping) {
                                 window = "showEditorTyping";
                             } else if (info.param.window == Window::showExportDialog) {
                                 window = "showExportDialog";
                             }
                             return std::string(window) + "_" + info.param.way.name;
                         });

}  // namespace
}  // namespace ovik
