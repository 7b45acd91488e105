// Showing a file in the file manager, on a private session bus: whether it
// was selected is told only by the file manager's answer, and without one
// the folder is opened instead.
#include "platform/session/file_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "support/gui_app.h"

namespace ovik {
namespace {

// A file manager as the test plays it: answers ShowItems, or refuses it.
class StandInFileManager final : public QDBusVirtualObject {
  public:
    // Qt hands over the messages sent to the registered path. Returning true says the message was
    // dealt with, so Qt sends no error reply of its own.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.type() != QDBusMessage::MethodCallMessage) return false;
        // Recorded before the answer is chosen, so a refused call is counted as well.
        calls.push_back(m);
        if (refuse) {
            bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                        QStringLiteral("no window")));
        } else {
            bus.send(m.createReply());
        }
        return true;
    }
    // No description is offered; the tests depend on the method calls alone.
    QString introspect(const QString&) const override { return {}; }
    bool refuse = false;
    std::vector<QDBusMessage> calls;
};

bool spinUntil(const std::function<bool()>& done) {
    const QDeadlineTimer net(10'000);
    while (!done()) {
        if (net.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class FileManagerReveal : public testing::Test {
  protected:
    // Starts a bus daemon of its own for each test, so neither the desktop's real file manager nor
    // its session bus is touched. The application object comes first, since the event loop used
    // below needs it.
    void SetUp() override {
        testing_support::guiApp();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon for a private bus";
        // Without forking, the daemon stays the child that TearDown can kill; descriptor 1 sends
        // its address to the output read below.
        daemon_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon_.waitForStarted());
        // Waits for a complete line, since a partial read could cut the address short.
        ASSERT_TRUE(spinUntil([this] {
            daemon_.waitForReadyRead(10);
            return daemon_.canReadLine();
        })) << "the private bus never said its address";
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    // Also runs after SetUp has skipped, hence the check on the daemon's state. Connection names
    // are process-wide: if they were kept, the next test's connectToBus would return the old
    // connection to a dead bus.
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("ovik-test-fm"));
        QDBusConnection::disconnectFromBus(QStringLiteral("ovik-test-fm-client"));
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished();
        }
    }
    void serve() {
        QDBusConnection c = QDBusConnection::connectToBus(address_, QStringLiteral("ovik-test-fm"));
        ASSERT_TRUE(c.isConnected());
        ASSERT_TRUE(c.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fm));
        ASSERT_TRUE(c.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }
    // A connection apart from the server's, so calls really pass through the daemon. Asking again
    // under the same name returns the same connection.
    QDBusConnection client() {
        return QDBusConnection::connectToBus(address_, QStringLiteral("ovik-test-fm-client"));
    }
    // Reveals the file and waits for the answer.
    std::optional<bool> reveal(QDBusConnection bus) {
        std::optional<bool> answer;
        // The answer arrives through a callback that writes to the local variable above, so it has
        // to come before this function returns. The last argument replaces the desktop's opener
        // and merely notes the URL.
        platform::revealInFileManager(
            kFile, [&answer](bool shown) { answer = shown; }, bus,
            [this](const QUrl& u) { opened.push_back(u); });
        EXPECT_TRUE(spinUntil([&answer] { return answer.has_value(); })) << "no answer came";
        // Stays empty if time ran out, which equals neither true nor false, so the caller's
        // comparison fails too.
        return answer;
    }

    static constexpr const char* kFile = "/home/u/.local/share/ovik/kb-a-calibration.json";
    QProcess daemon_;
    QString address_;
    // Must stay alive while it is registered on the bus; TearDown disconnects before the fixture's
    // members are destroyed.
    StandInFileManager fm;
    std::vector<QUrl> opened;
};

// The file manager's reply alone makes the answer true, and the folder opener must then stay
// unused.
TEST_F(FileManagerReveal, AFileManagerThatAnswersHasTheFileSelected) {
    serve();
    EXPECT_EQ(reveal(client()), true);
    // Stops here on a wrong count, because the next line indexes the list.
    ASSERT_EQ(fm.calls.size(), 1u);
    const QDBusMessage& m = fm.calls[0];
    EXPECT_EQ(m.interface(), QStringLiteral("org.freedesktop.FileManager1"));
    EXPECT_EQ(m.member(), QStringLiteral("ShowItems"));
    ASSERT_EQ(m.arguments().size(), 2);
    // The path travels as a file URL inside a list, not as a bare path.
    EXPECT_EQ(
        m.arguments()[0].toStringList(),
        QStringList{QStringLiteral("file:///home/u/.local/share/ovik/kb-a-calibration.json")});
    EXPECT_EQ(m.arguments()[1].toString(), QString());
    EXPECT_TRUE(opened.empty());
}

// Three ways to fail, one outcome: the answer is false and the parent folder of the file, not the
// file itself, is opened exactly once.
TEST_F(FileManagerReveal, WithoutAnAnswerTheFolderIsOpenedAndNothingIsSelected) {
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/home/u/.local/share/ovik"));
    // A file manager that refuses the call.
    serve();
    fm.refuse = true;
    EXPECT_EQ(reveal(client()), false);
    EXPECT_EQ(fm.calls.size(), 1u);
    EXPECT_EQ(opened, std::vector<QUrl>{folder});
    // No file manager on the bus at all.
    QDBusConnection(QStringLiteral("ovik-test-fm"))
        .unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    // Emptied between the cases, so each comparison sees only its own opener call.
    opened.clear();
    EXPECT_EQ(reveal(client()), false);
    EXPECT_EQ(opened, std::vector<QUrl>{folder});
    // No bus.
    opened.clear();
    // No connection has this name, so the object is a disconnected one; the callback must still be
    // called.
    EXPECT_EQ(reveal(QDBusConnection(QStringLiteral("ovik-test-no-such-bus"))), false);
    EXPECT_EQ(opened, std::vector<QUrl>{folder});
}

// Opening a folder: the desktop's opener first; where it has none, the file
// manager on the bus; the answer says whether anything took the folder.
class FileManagerOpenFolder : public FileManagerReveal {
  protected:
    // Like reveal, but here the opener returns whether it took the folder, and openerTakes plays
    // both kinds of desktop.
    std::optional<bool> open(QDBusConnection bus, bool openerTakes) {
        std::optional<bool> answer;
        platform::openFolder(
            kFolder, [&answer](bool opened) { answer = opened; }, bus,
            [this, openerTakes](const QUrl& u) {
                opened.push_back(u);
                return openerTakes;
            });
        EXPECT_TRUE(spinUntil([&answer] { return answer.has_value(); })) << "no answer came";
        return answer;
    }
    static constexpr const char* kFolder = "/home/u/.local/share/ovik/gifs";
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/home/u/.local/share/ovik/gifs"));
};

TEST_F(FileManagerOpenFolder, TheDesktopsOpenerTakesTheFolderWithoutTheBus) {
    // The file manager is up and willing, so the empty call list below proves that it wasn't
    // asked, not that it was absent.
    serve();
    EXPECT_EQ(open(client(), true), true);
    EXPECT_EQ(opened, std::vector<QUrl>{folder});
    EXPECT_TRUE(fm.calls.empty());
}

TEST_F(FileManagerOpenFolder, WithoutAnOpenerTheFileManagerShowsTheFolder) {
    serve();
    // The opener declined, so this true can come only from the file manager's reply.
    EXPECT_EQ(open(client(), false), true);
    EXPECT_EQ(opened, std::vector<QUrl>{folder}) << "the opener was asked first";
    ASSERT_EQ(fm.calls.size(), 1u);
    const QDBusMessage& m = fm.calls[0];
    EXPECT_EQ(m.interface(), QStringLiteral("org.freedesktop.FileManager1"));
    // A folder to be shown itself goes through ShowFolders; ShowItems, used for files, would
    // select it within its parent.
    EXPECT_EQ(m.member(), QStringLiteral("ShowFolders"));
    ASSERT_EQ(m.arguments().size(), 2);
    EXPECT_EQ(m.arguments()[0].toStringList(),
              QStringList{QStringLiteral("file:///home/u/.local/share/ovik/gifs")});
    EXPECT_EQ(m.arguments()[1].toString(), QString());
}

// The opener declines in all three cases, so the result hangs on the bus: a refusal, an absent
// service and a dead connection must each end in false, not in silence.
TEST_F(FileManagerOpenFolder, NothingTookTheFolderIsSaid) {
    // A file manager that refuses the call.
    serve();
    fm.refuse = true;
    EXPECT_EQ(open(client(), false), false);
    EXPECT_EQ(fm.calls.size(), 1u);
    // No file manager on the bus at all.
    QDBusConnection(QStringLiteral("ovik-test-fm"))
        .unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    EXPECT_EQ(open(client(), false), false);
    // No bus.
    EXPECT_EQ(open(QDBusConnection(QStringLiteral("ovik-test-no-such-bus")), false), false);
}

}  // namespace
}  // namespace ovik
