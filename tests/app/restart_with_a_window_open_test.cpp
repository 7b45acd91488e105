// A restart, the calibration's or an update's, ends the event loop while a
// window on the lights page of a simulated K99 answers the close by staying
// (the zoned-effect editor, the light-show editor with its name being typed
// into): without the loop's end the program would never quit and the new
// start waiting for it would never come. Each restart is reached as a user
// reaches it: the calibration from the tray menu, its keys pressed, 完成 and
// then "重启 Ovik"; the update from the tray's "检查更新…" and the alert's
// "更新", its package served from a local HTTPS server.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/updater.h"
#include "app_test_support.h"
#include "boards/calibration.h"
#include "calibrate/calib_window.h"
#include "devtools/sim_mode.h"
#include "https_server.h"
#include "lights/lights.h"
#include "log/lights_log.h"
#include "platform/files/data_dir.h"
#include "platform/files/settings.h"
#include "platform/hid/hid_service.h"
#include "support/calib_input.h"
#include "support/scoped_env.h"
#include "support/stand_in_process.h"
#include "support/tar_builder.h"
#include "windows_held_open.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
using testing_support::ShellRig;

// The status the safety net ends the loop with when nothing else did.
constexpr int kNotQuit = 3;

enum class Restart { calibration, update };
enum class Window { zonedEditor, showEditorTyping };

struct Case {
    Restart restart;
    Window window;
};

const QString kPackagePath = QStringLiteral("/pkg/ovik-9.0.0.tar.gz");

QAction* menuAction(App& app, const QString& prefix) {
    for (QAction* a : app.menu()->actions()) {
        if (a->text().startsWith(prefix) && a->isEnabled()) return a;
    }
    return nullptr;
}

class RestartWithAWindowOpen : public testing::TestWithParam<Case> {
  protected:
    RestartWithAWindowOpen() {
        platform::installSettings(platform::makeMemorySettings());
        LightsLog::setPathForTesting(rig.dir / "lights.log");
        platform::setDataDir(rig.dir / "data");
    }
    ~RestartWithAWindowOpen() override {
        CalibWindow::setHooksForTesting(std::nullopt);
        ShellRig::endOneBoard();
        LightsLog::setPathForTesting({});
        platform::setDataDir(savedData);
        testing_support::endStandIn(waitFor);
    }
    void SetUp() override {
        if (GetParam().restart == Restart::update) {
            ASSERT_NO_FATAL_FAILURE(makeUpdater());
        }
        ASSERT_NO_FATAL_FAILURE(testing_support::startWithItsPageShown(rig, app, "k99", kb));
    }
    void TearDown() override {
        if (kb) {
            if (CalibWindow* w = CalibWindow::openFor(kb->board->id)) w->close();
        }
        testing_support::closeHeldWindows(kb.get());
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(w) != nullptr) w->close();
        }
        if (kb && kb->page && kb->page->window()) kb->page->window()->hide();
        kb.reset();
        app.reset();
        updater.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // An installed old version in a tree of the user's, a newer one served
    // with its digest, and the updater with no quit of its own: the
    // program's quit is the one under test. The restart waits for a stand-in
    // process, so the new version's program (a script) runs only once the
    // test ends it.
    void makeUpdater() {
        ASSERT_TRUE(server.ready());
        const fs::path prefix = rig.dir / "prefix";
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "share/ovik/res");
        std::ofstream(prefix / "bin/ovik") << "#!/bin/sh\necho old\n";
        fs::permissions(prefix / "bin/ovik", fs::perms(0755));
        std::ofstream(prefix / "share/ovik/res/keys.json") << "old keys";
        testing_support::TarBuilder t;
        t.folder("bin/").file("bin/ovik", "#!/bin/sh\nexit 0\n", 0755);
        t.folder("share/ovik/res/").file("share/ovik/res/keys.json", "new keys");
        t.end();
        ASSERT_TRUE(t.writeGz(rig.dir / "new.tar.gz"));
        std::ifstream in(rig.dir / "new.tar.gz", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const QByteArray package = QByteArray::fromStdString(ss.str());
        const QByteArray sha = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
        QJsonObject pkg{{"file", kPackagePath.mid(1)}, {"sha256", QString::fromLatin1(sha)}};
        QJsonObject rel{{"version", "9.0.0"}, {"linux", pkg}};
        server.route(QStringLiteral("/data/releases.json"),
                     {200, QJsonDocument(QJsonArray{rel}).toJson(), -1});
        server.route(kPackagePath, {200, package, -1});

        waitFor = testing_support::forkStandIn();
        Updater::Env e;
        e.clock = &rig.clock;
        e.scheduler = &rig.scheduler;
        e.setting = [host = server.host()](const std::string& key) -> std::optional<std::string> {
            if (key == Updater::kHostKey) return host;
            return std::nullopt;
        };
        e.place = [prefix] {
            return InstallPlace{InstallPlace::Kind::prefix, prefix / "bin/ovik", prefix};
        };
        e.pid = waitFor;
        e.openUrl = [](const QUrl&) { return false; };
        e.keepKeyboards = [] {};
        e.testCa = testing_support::testAuthority();
        updater = std::make_unique<Updater>(std::move(e));
        ShellHooks::addUpdater(rig.hooks, *updater);
    }

    // The program's own restart hook, every other hook a stand-in: the
    // alerts are answered with their first button ("重启 Ovik"), the file
    // manager says it showed the file. The restart starts this test binary
    // again once the test process has ended; it then runs no test.
    static void useStandardRestart(platform::Clock& clock) {
        CalibWindow::Hooks h = CalibWindow::standardHooks();
        h.ask = [](QWidget*, const CalibWindow::Alert&) { return 0; };
        h.reveal = [](const fs::path&, std::function<void(bool)> shown) { shown(true); };
        h.clock = &clock;
        h.device = {};
        CalibWindow::setHooksForTesting(h);
    }

    // The tray's calibration item, ten keys pressed, 完成 clicked.
    void calibrateAndRestart() {
        QAction* item = menuAction(*app, QStringLiteral("校准 "));
        ASSERT_NE(item, nullptr);
        item->trigger();
        CalibWindow* w = CalibWindow::openFor(kb->board->id);
        ASSERT_NE(w, nullptr);
        testing_support::pressCalibKeys(w, 10, rig.clock);
        ASSERT_NO_FATAL_FAILURE(testing_support::clickCalibButton(w, QStringLiteral("完成")));
    }

    // The tray's "检查更新…" and, once its alert is up, "更新".
    void checkAndUpdate() {
        if (updatePicked || !updater->place()) return;
        if (!checkAsked) {
            QAction* item = menuAction(*app, QStringLiteral("检查更新…"));
            if (item == nullptr) return;
            checkAsked = true;
            item->trigger();
            return;
        }
        QMessageBox* box = updater->alert();
        if (box == nullptr || !box->isVisible()) return;
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == QStringLiteral("更新")) {
                updatePicked = true;
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
    }

    struct Gui {
        Gui() { testing_support::guiApp(); }
    } gui;
    fs::path savedData = platform::dataDir();
    ShellRig rig;
    SimMode sim{{"k99"}, rig.dir / "sim.json"};
    platform::ScopedHidService use{sim.hid()};
    testing_support::LocalHttpsServer server;
    pid_t waitFor = -1;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<App> app;
    std::shared_ptr<Lights> kb;
    bool checkAsked = false;
    bool updatePicked = false;
};

TEST_P(RestartWithAWindowOpen, TheEventLoopEnds) {
    const Case c = GetParam();
    if (c.window == Window::zonedEditor) {
        ASSERT_NO_FATAL_FAILURE(testing_support::openZonedEditor(*kb));
    } else {
        ASSERT_NO_FATAL_FAILURE(testing_support::openShowEditorTyping(*kb));
    }
    // The restarted test binary, should the restart start it, runs nothing.
    test::ScopedEnv nothing("GTEST_FILTER", "RestartedByATest.RunsNothing");
    if (c.restart == Restart::calibration) useStandardRestart(rig.clock);

    bool calibrated = false;
    QTimer step;
    step.setInterval(10);
    QObject::connect(&step, &QTimer::timeout, [&] {
        if (c.restart == Restart::update) {
            checkAndUpdate();
            return;
        }
        if (calibrated) return;
        calibrated = true;
        calibrateAndRestart();
    });
    step.start();
    // A safety net ends the loop with another status should the restart's
    // quit be refused.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(kNotQuit); });
    safety.start(30000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the restart's quit was refused";
    if (c.restart == Restart::calibration) {
        EXPECT_TRUE(calibrated);
        EXPECT_TRUE(Calibration::load(kb->board->id).has_value()) << "the calibration was saved";
    } else {
        EXPECT_TRUE(updatePicked) << "the update was never chosen";
        EXPECT_EQ(updater->state(), Updater::State::installing()) << updater->state().message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, RestartWithAWindowOpen,
    testing::Values(Case{Restart::calibration, Window::zonedEditor},
                    Case{Restart::calibration, Window::showEditorTyping},
                    Case{Restart::update, Window::zonedEditor},
                    Case{Restart::update, Window::showEditorTyping}),
    [](const testing::TestParamInfo<Case>& info) {
        return std::string(info.param.restart == Restart::calibration ? "calibration"
                                                                      : "update") +
               "_" + (info.param.window == Window::zonedEditor ? "zonedEditor" : "showEditorTyping");
    });

}  // namespace
}  // namespace ovik
