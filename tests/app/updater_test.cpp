// The update check and installation, through the tray menu and the windows
// a user clicks, against a local HTTPS server with a test certificate: no
// newer version; a newer one installed into the user's own tree and started;
// a wrong digest; a download that stops; a package without the program; a
// tree the user cannot write; a copy that only offers the download page;
// and no update server at all.
#include "app/updater.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/about_window.h"
#include "app/app.h"
#include "app_test_support.h"
#include "log/lights_log.h"
#include "https_server.h"
#include "platform/files/settings.h"
#include "support/stand_in_process.h"
#include "support/tar_builder.h"
#include "ui/theme.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
using testing_support::LocalHttpsServer;
using testing_support::ShellRig;
using testing_support::TarBuilder;

// The feed's two forms of this path both lead here: serve() drops the leading slash, so the feed
// says "pkg/ovik-9.0.0.tar.gz", while serveVersion() keeps it. The server's list of requests is
// always searched for the form with the slash.
const QString kPackagePath = QStringLiteral("/pkg/ovik-9.0.0.tar.gz");

// A file that cannot be opened reads as an empty string, not as an error, so a comparison with
// non-empty text also proves that the file exists.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the event loop until `done`; false when it did not come (the
// deadline only keeps a broken run from hanging).
bool pumpUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(30000);
    // The condition is tested before the deadline and before any events run, so one that already
    // holds returns true without turning the loop.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Handlers run in here and may close or replace windows. A widget pointer taken before a
        // call to pumpUntil should be fetched again afterwards.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// Matches the whole text exactly and also finds hidden or disabled items. Callers that mean to
// click must check isEnabled() themselves, as clickMenuItem does.
QAction* findAction(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

// Serves the failure messages: it shows what the menu held when an expected item was missing.
QStringList texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator() && a->isVisible()) out << a->text();
    }
    return out;
}

// Opens the tray menu and clicks the item titled `text`, as a user does.
bool clickMenuItem(App& app, const QString& text) {
    // popup() returns at once, unlike exec(), so the test keeps control and can wait for the menu
    // to appear.
    app.menu()->popup(QPoint(10, 10));
    if (!pumpUntil([&app] { return app.menu()->isVisible(); })) return false;
    // The menu and its item, as they stand after the events.
    QMenu* menu = app.menu();
    // The item is looked up after the menu has opened, because opening it can change the items or
    // their titles.
    QAction* a = findAction(menu, text);
    if (a == nullptr || !a->isEnabled()) {
        // Without this the popup would stay open over the windows that the rest of the test
        // clicks.
        menu->hide();
        return false;
    }
    // A QAction is no widget, so the click goes to the menu at the place where the item is drawn.
    // That place is known once the menu has been laid out, which the wait above ensures.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
    QCoreApplication::processEvents();
    // True means that the click was delivered. What it sets off, such as a request or a window,
    // may still be under way, so callers wait for the result.
    return true;
}

// Clicks the window's button titled `text`; false when it has none.
bool click(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == text) {
            // The search ends with the click, as its handler may close the box and take the other
            // buttons with it.
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// The order is kept, so the comparisons in the tests check the order of the buttons as well as
// their titles.
QStringList buttonTexts(QMessageBox* box) {
    QStringList out;
    for (QAbstractButton* b : box->buttons()) out << b->text();
    return out;
}

// Each test prepares the feed and the settings, calls start() to build the updater and the app
// around them, and then acts through the menu or a window. The installed tree lies below the rig's
// folder, and quitting, opening a browser and keeping keyboards are replaced by counters and lists
// that the tests read.
class UpdaterTest : public testing::Test {
  protected:
    UpdaterTest() {
        // Settings kept in memory have to be in place before start() builds the app, so that no
        // test reads or changes the settings of the person running it.
        platform::installSettings(platform::makeMemorySettings());
        prefix = rig.dir / "prefix";
        marker = rig.dir / "started";
        installOld();
        // start() hands the updater a lookup into this map, so a test may change or clear the host
        // before it calls start().
        settings[Updater::kHostKey] = server.host();
        // The process the restart waits for stands in for this one.
        waitFor = testing_support::forkStandIn();
    }
    ~UpdaterTest() override {
        endWaitFor();
        // The app goes before the updater, the reverse of the order in which start() makes them,
        // since the app is built after the updater's hooks have been added to the rig.
        app.reset();
        updater.reset();
        // These windows are top-level and have no parent that would take them along. One left open
        // could be found by the next test through AboutWindow::current().
        if (auto* about = AboutWindow::current()) about->close();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(w) != nullptr) w->close();
        }
        QCoreApplication::processEvents();
        // processEvents() does not deliver deferred deletions, so they are sent explicitly.
        // Otherwise widgets passed to deleteLater() would live on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::error_code ec;
        // One test takes away write permission or ownership of this folder, and both are given
        // back so that the tree can be removed. The error code keeps a failure here from throwing
        // out of the destructor.
        fs::permissions(prefix, fs::perms::owner_all, fs::perm_options::add, ec);
        (void)::chown(prefix.c_str(), ::geteuid(), ::getegid());
    }
    void endWaitFor() { testing_support::endStandIn(waitFor); }

    // The installed version: an old program, its resources and its entry.
    void installOld() {
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "share/ovik/res");
        fs::create_directories(prefix / "share/applications");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before its mode is set.
        std::ofstream(prefix / "bin/ovik") << "#!/bin/sh\necho old\n";
        fs::permissions(prefix / "bin/ovik", fs::perms(0755));
        // The text differs from the "new keys" of newPackage(), which is how a test tells a
        // replaced resource from an untouched one.
        std::ofstream(prefix / "share/ovik/res/keys.json") << "old keys";
        // newPackage() contains no such entry, so a test can check that an update keeps files the
        // package does not bring.
        std::ofstream(prefix / "share/applications/ovik.desktop") << "[Desktop Entry]\n";
    }
    // Everything below the prefix with its content, to compare before and after.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(prefix)) {
            // Relative names make two snapshots comparable with ==. A folder is recorded as
            // "<dir>", so an added or missing empty folder shows too. Modes and owners are not
            // part of the comparison.
            const std::string rel = e.path().lexically_relative(prefix).string();
            out[rel] = e.is_regular_file() ? readFile(e.path()) : std::string("<dir>");
        }
        return out;
    }

    // A package of the new version: its program writes the marker file when
    // it starts.
    TarBuilder newPackage(bool withProgram = true) const {
        TarBuilder t;
        // The folder is packed even without the program, so the package for that test is a
        // readable archive that lacks just the one file.
        t.folder("bin/");
        if (withProgram) {
            // The script records its argument count through $#, so the marker proves both that the
            // new program ran and that it was started without arguments.
            t.file(
                "bin/ovik",
                "#!/bin/sh\necho \"new started with $# arguments\" > \"" + marker.string() + "\"\n",
                0755);
        }
        t.folder("share/ovik/res/").file("share/ovik/res/keys.json", "new keys");
        return t.end();
    }
    // The archive is written to the scratch file and read back as the bytes to serve. The check is
    // an EXPECT because an ASSERT cannot be used in a function that returns a value.
    static QByteArray gz(const TarBuilder& t, const fs::path& scratch) {
        EXPECT_TRUE(t.writeGz(scratch));
        std::ifstream in(scratch, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return QByteArray::fromStdString(ss.str());
    }
    // Serves a feed of version 9.0.0 whose digest is `digest` (upper case, as
    // a feed may give it) and the package bytes.
    void serve(const QByteArray& package, std::optional<QByteArray> digest = std::nullopt,
               qsizetype cutAfter = -1) {
        // Without a given digest the true one of the package is used. The upper case makes every
        // installation that succeeds also prove that the letter case of the digest does not
        // matter.
        const QByteArray sha =
            digest.value_or(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())
                .toUpper();
        QJsonObject pkg{{"file", kPackagePath.mid(1)}, {"sha256", QString::fromLatin1(sha)}};
        QJsonObject rel{{"version", "9.0.0"},
                        {"title", "新的一版"},
                        {"notes", QJsonArray{"更快的灯效", "更少的卡顿"}},
                        {"linux", pkg}};
        // The -1 sends the feed whole, and it is the default for the package as well. Passing
        // cutAfter, for example half the package size, makes the server stop the package there
        // while the feed stays intact.
        server.route(QStringLiteral("/data/releases.json"),
                     {200, QJsonDocument(QJsonArray{rel}).toJson(), -1});
        server.route(kPackagePath, {200, package, cutAfter});
    }
    void serveVersion(const std::string& version) {
        // The digest is made up but has the right form of 64 hex digits, so the feed is accepted.
        // No package is routed, so this suits tests that stop before a download.
        QJsonObject pkg{{"file", kPackagePath}, {"sha256", QString(64, QLatin1Char('a'))}};
        QJsonObject rel{{"version", QString::fromStdString(version)}, {"linux", pkg}};
        server.route(QStringLiteral("/data/releases.json"),
                     {200, QJsonDocument(QJsonArray{rel}).toJson(), -1});
    }

    void start(InstallPlace::Kind kind = InstallPlace::Kind::prefix) {
        ASSERT_TRUE(server.ready());
        Updater::Env e;
        // Time stands still unless a test advances the rig's clock or scheduler, which makes the
        // timer and staleness tests independent of real time.
        e.clock = &rig.clock;
        e.scheduler = &rig.scheduler;
        // The map is searched at each call, and a missing key gives nullopt. Clearing the map
        // therefore means "not set", which is different from an empty host.
        e.setting = [this](const std::string& key) -> std::optional<std::string> {
            auto it = settings.find(key);
            if (it == settings.end()) return std::nullopt;
            return it->second;
        };
        // The kind is captured by value because the updater calls this after start() has returned.
        e.place = [this, kind] { return InstallPlace{kind, prefix / "bin/ovik", prefix}; };
        e.pid = waitFor;
        // Counting instead of quitting keeps the test process alive, and the count is how
        // settled() recognises a finished installation.
        e.quit = [this] { ++quits; };
        e.openUrl = [this](const QUrl& url) {
            opened << url.toString();
            // Read when the link is opened, so a test can still make the browser fail after
            // start().
            return browserStarts;
        };
        e.keepKeyboards = [this] { ++kept; };
        // The server's certificate comes from the test authority. Leaving testCa unset makes the
        // updater meet a certificate it has no reason to trust.
        if (trustTestAuthority) e.testCa = testing_support::testAuthority();
        if (packageCap) e.packageCap = *packageCap;
        updater = std::make_unique<Updater>(std::move(e));
        // The hooks are added before the rig's environment is handed to the app, so that the app's
        // menu can offer the updater's items.
        ShellHooks::addUpdater(rig.hooks, *updater);
        app = std::make_unique<App>(rig.env());
        app->startUp();
        rig.main.run(1);
        // The updater has found out where the program lives.
        ASSERT_TRUE(pumpUntil([this] { return updater->place().has_value(); }));
    }

    QMessageBox* waitForAlert() {
        // The alert is asked for anew on every turn, since it may not exist yet or may be replaced
        // by another one. A null result means that none became visible in time.
        if (!pumpUntil([this] { return updater->alert() && updater->alert()->isVisible(); })) {
            return nullptr;
        }
        return updater->alert();
    }
    // Opens the menu, chooses "检查更新…", and answers the window that comes.
    QMessageBox* checkFromTheMenu() {
        EXPECT_TRUE(clickMenuItem(*app, QStringLiteral("检查更新…")));
        return waitForAlert();
    }
    bool settled() const {
        const auto k = updater->state().kind;
        // Success has no state of its own here: the updater stays at installing and asks to quit.
        // So a finished attempt is either a counted quit or the failed state.
        return quits > 0 || k == Updater::State::Kind::failed;
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        // Looks at the direct children of the prefix, where an attempt keeps its working folder
        // under this name prefix.
        for (const auto& e : fs::directory_iterator(prefix)) {
            if (e.path().filename().string().starts_with(".ovik-update-")) {
                out.push_back(e.path().string());
            }
        }
        return out;
    }
    // The full course of a failing attempt: the menu shows the failure, the
    // tree and the program are as they were, nothing is left beside them.
    void expectFailed(const std::string& message,
                      const std::map<std::string, std::string>& before) {
        // The order matters: the failure is reported first and the working folder goes afterwards.
        // The tree is compared last, because a folder still there would count as a difference.
        ASSERT_TRUE(pumpUntil([this] { return settled(); }));
        EXPECT_EQ(updater->state(), Updater::State::failed(message));
        EXPECT_EQ(quits, 0);
        // The attempt's folder goes right after.
        EXPECT_TRUE(pumpUntil([this] { return leftovers().empty(); }));
        EXPECT_EQ(tree(), before);
        // The menu follows the state a little later. The result of the wait is ignored because the
        // check below repeats the search and prints the menu's items when it fails.
        pumpUntil([this, &message] {
            return findAction(app->menu(), QString::fromStdString("更新失败(" + message +
                                                                  "),点这里重试")) != nullptr;
        });
        EXPECT_NE(
            findAction(app->menu(), QString::fromStdString("更新失败(" + message + "),点这里重试")),
            nullptr)
            << texts(app->menu()).join(QLatin1Char('|')).toStdString();
    }

    // Before the server: its socket needs the application's event loop.
    struct Gui {
        // Members are constructed in the order of their declaration, so this has to stay above the
        // rig and the server.
        Gui() { testing_support::guiApp(); }
    } gui;
    ShellRig rig;
    LocalHttpsServer server;
    std::map<std::string, std::string> settings;
    fs::path prefix, marker;
    pid_t waitFor = -1;
    bool trustTestAuthority = true;
    // Left empty, the updater keeps the cap it has by default.
    std::optional<int64_t> packageCap;
    int quits = 0;
    int kept = 0;
    QStringList opened;
    bool browserStarts = true;
    // Declared before the app, so that it is destroyed after it even without the explicit resets.
    std::unique_ptr<Updater> updater;
    std::unique_ptr<App> app;
};

TEST_F(UpdaterTest, NoNewerVersionIsSaidAndNothingIsDownloaded) {
    // The feed names exactly the running build's version, the boundary at which an equal version
    // must not count as newer.
    serveVersion(OVIK_BUILD_VERSION);
    start();
    QMessageBox* box = checkFromTheMenu();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("已经是最新版本 v") + OVIK_BUILD_VERSION);
    EXPECT_EQ(buttonTexts(box), QStringList{QStringLiteral("好")});
    EXPECT_FALSE(updater->available());
    EXPECT_FALSE(updater->menuTitle());
    EXPECT_FALSE(server.asked.contains(kPackagePath));
    EXPECT_NE(findAction(app->menu(), QStringLiteral("检查更新…")), nullptr);
}

TEST_F(UpdaterTest, ANewerVersionIsInstalledIntoTheUsersTreeAndStarted) {
    serve(gz(newPackage(), rig.dir / "new.tar.gz"));
    start();
    // Taken before the update, as the proof that the desktop entry survives needs the old content.
    const auto entryBefore = readFile(prefix / "share/applications/ovik.desktop");
    QMessageBox* box = checkFromTheMenu();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("发现新版本 v9.0.0(当前 v") + OVIK_BUILD_VERSION +
                               QStringLiteral(")"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral(
                  "新的一版\n· 更快的灯效\n· 更少的卡顿\n\n现在更新吗?下载完会自动重启 Ovik。"));
    EXPECT_EQ(buttonTexts(box), (QStringList{QStringLiteral("更新"), QStringLiteral("以后再说")}));
    // Until the user says so the menu only offers it.
    EXPECT_EQ(updater->menuTitle(), "更新到 v9.0.0…");

    ASSERT_TRUE(click(box, QStringLiteral("更新")));
    ASSERT_TRUE(pumpUntil([this] { return settled(); }));
    // The state stays at installing because the quit that would normally follow is just counted
    // here.
    EXPECT_EQ(updater->state(), Updater::State::installing()) << updater->state().message;
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(kept, 1) << "keyboards in software mode are kept for the new process";
    EXPECT_EQ(updater->menuTitle(), "正在安装 v9.0.0…");
    EXPECT_TRUE(server.asked.contains(kPackagePath));

    // The new tree is in place; the entry naming this tree's paths stays.
    EXPECT_EQ(readFile(prefix / "share/ovik/res/keys.json"), "new keys");
    EXPECT_NE(readFile(prefix / "bin/ovik").find("new started"), std::string::npos);
    EXPECT_EQ(readFile(prefix / "share/applications/ovik.desktop"), entryBefore);
    EXPECT_TRUE(leftovers().empty());

    // Once this process (here the stand-in) has ended, the new program starts.
    EXPECT_FALSE(fs::exists(marker));
    endWaitFor();
    // The shell creates the marker when it opens the redirection and writes the line after that.
    // Waiting for a size above zero avoids reading it in between.
    ASSERT_TRUE(pumpUntil([this] { return fs::exists(marker) && fs::file_size(marker) > 0; }));
    EXPECT_EQ(readFile(marker), "new started with 0 arguments\n");
}

TEST_F(UpdaterTest, AWrongDigestLeavesTheInstalledProgramAsItWas) {
    const QByteArray package = gz(newPackage(), rig.dir / "new.tar.gz");
    QByteArray other = package;
    // Flipping one bit in the middle gives the digest of a different package. It has the right
    // form, and the served package itself is intact, so the digest comparison is the one thing
    // that can refuse it.
    other[other.size() / 2] = char(other[other.size() / 2] ^ 1);
    serve(package, QCryptographicHash::hash(other, QCryptographicHash::Sha256).toHex());
    start();
    const auto before = tree();
    QMessageBox* box = checkFromTheMenu();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(click(box, QStringLiteral("更新")));
    expectFailed("安装包校验不对", before);
}

TEST_F(UpdaterTest, ADownloadThatStopsLeavesTheInstalledProgramAsItWas) {
    const QByteArray package = gz(newPackage(), rig.dir / "new.tar.gz");
    // The digest is that of the whole package while the server stops halfway, so the attempt fails
    // as an interrupted download and not as a wrong digest.
    serve(package, std::nullopt, package.size() / 2);
    start();
    const auto before = tree();
    QMessageBox* box = checkFromTheMenu();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(click(box, QStringLiteral("更新")));
    expectFailed("下载中断", before);

    // The failed item retries: the menu's item starts the download again.
    server.asked.clear();
    ASSERT_TRUE(clickMenuItem(*app, QStringLiteral("更新失败(下载中断),点这里重试")));
    // The state is still failed from the first attempt. Waiting for the new request first keeps
    // the next wait from being satisfied by the old failure.
    ASSERT_TRUE(pumpUntil([this] { return server.asked.contains(kPackagePath); }));
    ASSERT_TRUE(
        pumpUntil([this] { return updater->state().kind == Updater::State::Kind::failed; }));
    EXPECT_TRUE(pumpUntil([this] { return leftovers().empty(); }));
    EXPECT_EQ(tree(), before);
}

// The download is bounded: a package of exactly the cap is taken, one byte
// more is refused before anything is unpacked.
TEST_F(UpdaterTest, APackageOverTheCapIsRefused) {
    const QByteArray package = gz(newPackage(), rig.dir / "new.tar.gz");
    struct Case {
        int64_t cap;
        std::optional<std::string> failure;
    };
    // For a package of 1000 bytes the caps are 999, which refuses it and names 999 in the message,
    // and 1000, which takes it. The refused case comes first because the accepted one replaces the
    // old tree.
    const Case cases[] = {
        {package.size() - 1, "安装包太大(超过 " + std::to_string(package.size() - 1) + " 字节)"},
        {package.size(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        // Each round builds a new updater and app. The old pair and its hooks have to go first, or
        // the hooks would still refer to the updater just destroyed.
        app.reset();
        updater.reset();
        rig.hooks = {};
        // start() copies the cap into the updater's environment, so it has to be set before that
        // call.
        packageCap = c.cap;
        serve(package);
        start();
        const auto before = tree();
        QMessageBox* box = checkFromTheMenu();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(click(box, QStringLiteral("更新")));
        if (c.failure) {
            expectFailed(*c.failure, before);
        } else {
            ASSERT_TRUE(pumpUntil([this] { return settled(); }));
            // Exactly one, since expectFailed has checked that the refused round asked for no
            // quit.
            EXPECT_EQ(quits, 1) << updater->state().message;
            EXPECT_EQ(readFile(prefix / "share/ovik/res/keys.json"), "new keys");
        }
    }
}

TEST_F(UpdaterTest, APackageWithoutTheProgramLeavesTheInstalledProgramAsItWas) {
    // The digest matches this package, so it passes the download and the digest check and is
    // refused for its contents.
    serve(gz(newPackage(false), rig.dir / "new.tar.gz"));
    start();
    const auto before = tree();
    QMessageBox* box = checkFromTheMenu();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(click(box, QStringLiteral("更新")));
    expectFailed("安装包里没有 Ovik", before);
}

TEST_F(UpdaterTest, ATreeTheUserCannotReplaceIsNamedAndNothingIsDownloaded) {
    serve(gz(newPackage(), rig.dir / "new.tar.gz"));
    // Root may write anywhere: for it the tree belongs to someone else.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(prefix.c_str(), 65534, 65534), 0);
    } else {
        // Only the prefix folder itself loses write permission, which is enough to keep anything
        // from being created or renamed directly in it. The destructor gives the permission back.
        fs::permissions(prefix, fs::perms(0555));
    }
    start();
    const auto before = tree();
    QMessageBox* box = checkFromTheMenu();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(click(box, QStringLiteral("更新")));
    expectFailed("没有权限替换 " + prefix.string(), before);
    // The place is checked before the package is requested, so the user does not wait for a
    // download that could not be installed.
    EXPECT_FALSE(server.asked.contains(kPackagePath));
}

// Installed from the package (or run from a build folder): the window and
// the menu tell that a newer version exists and open the download page.
TEST_F(UpdaterTest, ACopyThatCannotReplaceItselfOffersTheDownloadPage) {
    for (const auto kind : {InstallPlace::Kind::package, InstallPlace::Kind::buildTree}) {
        SCOPED_TRACE(int(kind));
        // Everything that the previous round filled is reset, including the lists of opened pages
        // and requests, because the checks below compare them exactly.
        app.reset();
        updater.reset();
        rig.hooks = {};
        opened.clear();
        server.asked.clear();
        serve(gz(newPackage(), rig.dir / "new.tar.gz"));
        start(kind);
        const auto before = tree();
        QMessageBox* box = checkFromTheMenu();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(buttonTexts(box),
                  (QStringList{QStringLiteral("打开下载页"), QStringLiteral("以后再说")}));
        EXPECT_TRUE(box->informativeText().contains(QStringLiteral("不能自己更新")))
            << box->informativeText().toStdString();
        ASSERT_TRUE(click(box, QStringLiteral("打开下载页")));
        // The page is on the update server itself, built from the same host as the feed.
        const QString page = QStringLiteral("https://") + QString::fromStdString(server.host()) +
                             QStringLiteral("/download.html");
        ASSERT_TRUE(pumpUntil([&] { return !opened.isEmpty(); }));
        EXPECT_EQ(opened, QStringList{page});

        // The menu's item says the same and does the same.
        const QString item = QStringLiteral("新版本 v9.0.0 可以下载,打开下载页…");
        ASSERT_TRUE(pumpUntil([&] { return findAction(app->menu(), item) != nullptr; }))
            << texts(app->menu()).join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(clickMenuItem(*app, item));
        // There is no wait here: the page has been opened by the time clickMenuItem returns. The
        // first entry is from the window's button, the second from the menu.
        EXPECT_EQ(opened, (QStringList{page, page}));
        EXPECT_FALSE(server.asked.contains(kPackagePath));
        EXPECT_EQ(tree(), before);
        EXPECT_EQ(quits, 0);
    }
}

TEST_F(UpdaterTest, WhenNoBrowserStartsTheAlertSaysWhereTheDownloadPageIs) {
    serve(gz(newPackage(), rig.dir / "new.tar.gz"));
    start(InstallPlace::Kind::package);
    // The link handler reads this when it is called, so setting it after start() still takes
    // effect.
    browserStarts = false;
    QMessageBox* box = checkFromTheMenu();
    ASSERT_NE(box, nullptr);
    // The pointer turns null if the first box is deleted. A plain pointer could equal the address
    // of the second box and make the wait below miss it.
    const QPointer<QMessageBox> first(box);
    ASSERT_TRUE(click(box, QStringLiteral("打开下载页")));
    const QString page = QStringLiteral("https://") + QString::fromStdString(server.host()) +
                         QStringLiteral("/download.html");
    ASSERT_TRUE(pumpUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{page});
    // The alert opened from the first one's button is the one on screen.
    ASSERT_TRUE(pumpUntil([&] {
        return updater->alert() && updater->alert() != first && updater->alert()->isVisible();
    }));
    QCoreApplication::processEvents();
    // Fetched again because the events just processed may have changed which alert is current.
    QMessageBox* told = updater->alert();
    ASSERT_NE(told, nullptr);
    EXPECT_TRUE(told->isVisible());
    EXPECT_EQ(told->text(), QStringLiteral("打不开浏览器"));
    EXPECT_EQ(told->informativeText(), QStringLiteral("请自己打开 ") + page);
    EXPECT_TRUE(click(told, QStringLiteral("好")));
}

// Verification stays on: a server whose certificate no trusted authority
// signed is not believed, whatever it serves.
TEST_F(UpdaterTest, AServerWithAnUntrustedCertificateIsNotBelieved) {
    // The feed and the package are both good, so the certificate is the one reason left for the
    // check to fail.
    serve(gz(newPackage(), rig.dir / "new.tar.gz"));
    trustTestAuthority = false;
    start();
    QMessageBox* box = checkFromTheMenu();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("连不上更新服务器"));
    EXPECT_FALSE(updater->available());
    // The connection is refused during the TLS handshake, before any HTTP request is sent, so the
    // server has recorded nothing.
    EXPECT_TRUE(server.asked.isEmpty()) << "no request goes over a connection not trusted";
}

// Without a server to ask, no check is ever made and every way in says why.
TEST_F(UpdaterTest, WithoutAnUpdateServerNothingIsAskedAndTheMenuSaysSo) {
    // Removes the host that the constructor has set, before start() lets the updater look for it.
    settings.clear();
    start();
    // Three repeating timers remain without the updater's own. With a host set there is also the
    // one of 21600 seconds that the next test looks for.
    EXPECT_EQ(rig.scheduler.repeatPeriods().size(), 3u) << "no six-hour timer";
    QAction* item = findAction(app->menu(), QStringLiteral("检查更新(未设置更新服务器)"));
    ASSERT_NE(item, nullptr) << texts(app->menu()).join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(item->isEnabled());
    EXPECT_TRUE(item->toolTip().contains(QStringLiteral("update.host")));

    // The URL is a way to the check that the disabled menu item does not block, so it has to give
    // the reason in a window.
    app->handleURL(QStringLiteral("ovik://check-update"));
    QMessageBox* box = waitForAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("不能检查更新:未设置更新服务器"));
    EXPECT_TRUE(server.asked.isEmpty());
}

TEST_F(UpdaterTest, WithAServerTheChecksRunAfterLaunchAndEverySixHours) {
    serveVersion("9.0.0");
    start();
    const auto periods = rig.scheduler.repeatPeriods();
    // Six hours are 6 * 3600 = 21600 seconds.
    EXPECT_NE(std::find(periods.begin(), periods.end(), 21600.0), periods.end());
    // Starting up sends no request. The first check is scheduled, and it falls due within the ten
    // seconds that the scheduler is advanced next.
    EXPECT_TRUE(server.asked.isEmpty());
    rig.scheduler.advance(10);
    ASSERT_TRUE(pumpUntil([this] { return updater->available().has_value(); }));
    // Exactly one request, for the feed: a check by itself does not fetch the package.
    EXPECT_EQ(server.asked, QStringList{QStringLiteral("/data/releases.json")});
    // The menu now offers the update instead of the check.
    ASSERT_TRUE(pumpUntil(
        [this] { return findAction(app->menu(), QStringLiteral("更新到 v9.0.0…")) != nullptr; }));
    EXPECT_EQ(findAction(app->menu(), QStringLiteral("检查更新…")), nullptr);
}

// Opening the menu asks again only when the last check is over an hour old.
TEST_F(UpdaterTest, OpeningTheMenuChecksOnlyWhenTheLastCheckIsStale) {
    serveVersion("0.1");
    start();
    // Counts the requests for the feed, so that a second check can be told from the first.
    const auto asked = [this] { return server.asked.count(QStringLiteral("/data/releases.json")); };
    updater->check();
    ASSERT_TRUE(pumpUntil([&] { return asked() == 1; }));
    // The limit is strict: at 3600 seconds the last check still counts as fresh, and the one
    // second added below makes it 3601 and stale.
    rig.clock.advance(3600);
    app->menuAboutToShow();
    app->menuAboutToHide();
    // A request that must not come cannot be waited for. A fixed number of turns gives a wrong one
    // the chance to show up before the count is checked.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(asked(), 1) << "exactly an hour is not stale";
    rig.clock.advance(1);
    app->menuAboutToShow();
    app->menuAboutToHide();
    EXPECT_TRUE(pumpUntil([&] { return asked() == 2; }));
}

// The About window shows the build's version; its link runs the check, and a
// server that cannot be reached is said in the answer.
TEST_F(UpdaterTest, TheAboutWindowsLinkRunsTheCheck) {
    // Replaces the host from the constructor. The local server still runs, but the updater does
    // not know of it.
    settings[Updater::kHostKey] = "127.0.0.1:1";  // nobody listens there
    start();
    ASSERT_TRUE(clickMenuItem(*app, QStringLiteral("关于 Ovik")));
    ASSERT_NE(AboutWindow::current(), nullptr);
    ASSERT_TRUE(pumpUntil(
        [] { return AboutWindow::current() != nullptr && AboutWindow::current()->isVisible(); }));
    // The window is looked up again after every turn of the loop.
    AboutWindow* about = AboutWindow::current();
    EXPECT_EQ(about->windowTitle(), QStringLiteral("关于 Ovik"));
    bool versionShown = false;
    // The label is found by its text among all labels, so the test does not depend on where the
    // window places it.
    for (QLabel* l : about->findChildren<QLabel*>()) {
        versionShown = versionShown || l->text() == QStringLiteral("版本 ") + OVIK_BUILD_VERSION;
    }
    EXPECT_TRUE(versionShown);

    // Pictures for a person to look at, in both looks.
    for (const auto& [choice, path] :
         {std::pair{Theme::Choice::Light, "/tmp/ovik-about-light.png"},
          std::pair{Theme::Choice::Dark, "/tmp/ovik-about-dark.png"}}) {
        Theme::applyAppearance(choice);
        QCoreApplication::processEvents();
        // Applying the look and running the events may have replaced the window, so the pointer is
        // renewed before it is used.
        about = AboutWindow::current();
        ASSERT_NE(about, nullptr);
        const QImage shot = about->grab().toImage();
        EXPECT_GT(shot.height(), 200);
        EXPECT_TRUE(shot.save(QString::fromLatin1(path)));
        // A point four pixels in from the lower left corner, where the window shows its
        // background. Lightness runs from 0 to 255, and the gap between 80 and 180 leaves room for
        // changes of shade.
        const int light = shot.pixelColor(4, shot.height() - 4).lightness();
        if (choice == Theme::Choice::Dark) {
            EXPECT_LT(light, 80);
        } else {
            EXPECT_GT(light, 180);
        }
    }
    // The look applies to the whole process, so it is set back for the tests that follow.
    Theme::applyAppearance(Theme::Choice::System);

    about = AboutWindow::current();
    ASSERT_NE(about, nullptr);
    QLabel* links = about->links();
    // The label holds the link as text, so the click has to land on it. The middle of the label is
    // where the link is.
    QTest::mouseClick(links, Qt::LeftButton, Qt::NoModifier, links->rect().center());
    QMessageBox* box = waitForAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("连不上更新服务器"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("要打开官网下载页吗?"));
    ASSERT_TRUE(click(box, QStringLiteral("打开下载页")));
    ASSERT_TRUE(pumpUntil([&] { return !opened.isEmpty(); }));
    // The port of the setting is kept in the address of the page.
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://127.0.0.1:1/download.html")});
}

// --- The feed and the versions -------------------------------------------------

TEST(UpdaterFeed, VersionsCompareNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // Parts compare as numbers, so 1.10 is newer than 1.9, and missing parts count as zero, so 1.2
    // and 1.2.0 are equal. An empty part is skipped: "1..2" reads as 1.2 and is newer than 1.1. A
    // part that is not a plain number gains nothing, so "3-beta" and "v2" are not newer than 0 and
    // 1.
    const Case cases[] = {
        {"1.10", "1.9", true},   {"1.9", "1.10", false}, {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false}, {"1.2.1", "1.2", true}, {"1..2", "1.1", true},
        {"3-beta", "0", false},  {"2", "1.99.99", true}, {"v2", "1", false},
        {"1.0.0", "0", true},    {"-1", "0", false},     {"0.0.1", "0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Updater::newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdaterFeed, OnlyTheFirstReleaseOfTheExpectedFormCounts) {
    const QUrl feed(QStringLiteral("https://up.example/data/releases.json"));
    const std::string sha(64, 'b');
    const std::string SHA(64, 'B');
    // Builds a feed with one release of version 2.0.1. The extra text is placed inside its object
    // and therefore has to begin with a comma.
    auto rel = [&](const std::string& extra) {
        return QByteArray::fromStdString("[{\"version\":\"2.0.1\"" + extra + "}]");
    };
    const std::string pkg = ",\"linux\":{\"file\":\"pkg/o.tar.gz\",\"sha256\":\"" + sha + "\"}";
    struct Case {
        const char* what;
        QByteArray body;
        std::optional<std::string> url;  // none: not a feed
    };
    // A relative file is resolved from the root of the host and not from the feed's folder:
    // "pkg/o.tar.gz" gives /pkg/o.tar.gz, not /data/pkg/o.tar.gz. A full URL may name another host
    // but has to be https. In the last case a broken first release rejects the whole feed,
    // although the second one is complete.
    const Case cases[] = {
        {"relative file", rel(pkg), "https://up.example/pkg/o.tar.gz"},
        {"rooted file", rel(",\"linux\":{\"file\":\"/p/o.tar.gz\",\"sha256\":\"" + SHA + "\"}"),
         "https://up.example/p/o.tar.gz"},
        {"full https URL",
         rel(",\"linux\":{\"file\":\"https://cdn.example/o.tar.gz\",\"sha256\":\"" + sha + "\"}"),
         "https://cdn.example/o.tar.gz"},
        {"plain http URL",
         rel(",\"linux\":{\"file\":\"http://cdn.example/o.tar.gz\",\"sha256\":\"" + sha + "\"}"),
         std::nullopt},
        {"no linux package", rel(",\"other\":{\"file\":\"a.pkg\",\"sha256\":\"" + sha + "\"}"),
         std::nullopt},
        {"no digest", rel(",\"linux\":{\"file\":\"o.tar.gz\"}"), std::nullopt},
        {"a short digest", rel(",\"linux\":{\"file\":\"o.tar.gz\",\"sha256\":\"abc\"}"),
         std::nullopt},
        {"a digest of other letters",
         rel(",\"linux\":{\"file\":\"o.tar.gz\",\"sha256\":\"" + std::string(64, 'g') + "\"}"),
         std::nullopt},
        {"a version that is no text", QByteArray::fromStdString("[{\"version\":2" + pkg + "}]"),
         std::nullopt},
        {"not an array", QByteArray::fromStdString("{\"version\":\"2\"" + pkg + "}"), std::nullopt},
        {"an empty array", "[]", std::nullopt},
        {"not JSON", "<html>", std::nullopt},
        {"a broken first, a whole second",
         QByteArray::fromStdString("[{\"version\":\"3\"},{\"version\":\"2\"" + pkg + "}]"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto r = Updater::parseFeed(c.body, feed);
        // Stops the test on a mismatch, so past the next line both optionals hold a value and may
        // be dereferenced.
        ASSERT_EQ(r.has_value(), c.url.has_value()) << c.what;
        if (!r) continue;
        EXPECT_EQ(r->url.toString().toStdString(), *c.url) << c.what;
        // The rooted case supplies its digest in upper case and still has to yield this lower-case
        // one, which shows that the parser normalises it.
        EXPECT_EQ(r->sha256, sha) << c.what << ": lower case";
        EXPECT_EQ(r->version, "2.0.1") << c.what;
    }
}

TEST(UpdaterFeed, TitleAndNotesAreOptional) {
    const QUrl feed(QStringLiteral("https://up.example/data/releases.json"));
    const std::string pkg =
        ",\"linux\":{\"file\":\"o.tar.gz\",\"sha256\":\"" + std::string(64, 'c') + "\"}";
    // The package is always complete here, so the feed is accepted and the results below can be
    // dereferenced directly.
    auto parse = [&](const std::string& extra) {
        return Updater::parseFeed(
            QByteArray::fromStdString("[{\"version\":\"2\"" + pkg + extra + "}]"), feed);
    };
    EXPECT_EQ(parse("")->title, "");
    EXPECT_TRUE(parse("")->notes.empty());
    EXPECT_EQ(parse(",\"title\":\"标题\",\"notes\":[\"一\",\"二\"]")->notes,
              (std::vector<std::string>{"一", "二"}));
    EXPECT_EQ(parse(",\"title\":\"标题\"")->title, "标题");
    // One entry that is not text drops the whole list, including the valid note before it, and the
    // release itself still counts.
    EXPECT_TRUE(parse(",\"notes\":[\"一\",2]")->notes.empty()) << "notes that are not all text";
    // A title of the wrong type is treated like a missing one and does not reject the release.
    EXPECT_EQ(parse(",\"title\":7")->title, "");
}

// The host setting can only name a host (and port): nothing that changes
// the path, the user or the scheme of the feed.
TEST(UpdaterFeed, TheHostSettingNamesOnlyAHost) {
    struct Case {
        const char* host;
        std::optional<std::string> feed;
    };
    const Case cases[] = {
        {"up.example", "https://up.example/data/releases.json"},
        {"up.example:8443", "https://up.example:8443/data/releases.json"},
        {"127.0.0.1:9", "https://127.0.0.1:9/data/releases.json"},
        {"", std::nullopt},
        {"evil.example/x?", std::nullopt},
        {"user@up.example", std::nullopt},
        {"up.example#", std::nullopt},
        {"up example", std::nullopt},
        {"up.example\\x", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string host = c.host;
        Updater::Env e;
        // The environment has no clock or scheduler, which is enough because the updater is just
        // asked for its feed address and for whether a check is possible.
        e.setting = [host](const std::string& key) -> std::optional<std::string> {
            if (key == Updater::kHostKey) return host;
            return std::nullopt;
        };
        e.place = [] { return InstallPlace{}; };
        Updater u(std::move(e));
        const auto f = u.feed();
        EXPECT_EQ(f ? std::optional(f->toString().toStdString()) : std::nullopt, c.feed) << c.host;
        // The two answers have to agree: a reason against checking exists exactly when there is no
        // feed address.
        EXPECT_EQ(u.checkUnavailable().has_value(), !c.feed.has_value()) << c.host;
    }
}

}  // namespace
}  // namespace ovik
