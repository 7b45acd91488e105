/*
 * Checks how two copies of the program talk over a local socket: one line of text travels from a
 * sender to the copy that listens. The parse test covers that text on its own, in both directions
 * through encode and parse. The live tests put real sockets in a fresh temporary directory. There
 * the listening channel lives on the test thread, and the competing copy runs on a second thread.
 * The test thread has to keep pumping events through spinUntil meanwhile, and results written by
 * the second thread are read after it is joined.
 */
#include "app/instance_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <thread>

#include "app_test_support.h"

namespace ovik {
namespace {

using Message = InstanceChannel::Message;

TEST(InstanceChannelParse, OnlyKnownShortLinesPass) {
    struct Case {
        const char* what;
        QByteArray line;
        std::optional<Message> expected;
    };
    // The line end is optional, but nothing may follow it, so two joined commands are refused as a
    // whole. The long case holds kMaxMessage filler bytes plus 11 of prefix and the line end,
    // which makes it 12 bytes longer than kMaxMessage.
    const Case cases[] = {
        {"reopen", "reopen\n", Message{Message::Kind::reopen, {}}},
        {"a url", "url ovik://check-update\n",
         Message{Message::Kind::url, QStringLiteral("ovik://check-update")}},
        {"without the line end", "url ovik://x",
         Message{Message::Kind::url, QStringLiteral("ovik://x")}},
        {"another scheme", "url file:///etc/passwd\n", std::nullopt},
        {"an unknown word", "open ovik://check-update\n", std::nullopt},
        {"a control character", "url ovik://a\rb\n", std::nullopt},
        {"two lines", "reopen\nreopen\n", std::nullopt},
        {"too long", "url ovik://" + QByteArray(InstanceChannel::kMaxMessage, 'a') + "\n",
         std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(InstanceChannel::parse(c.line), c.expected) << c.what;
    // Whatever encode writes must come back unchanged from parse, or two copies could not
    // understand each other.
    for (const Message& m : {Message{Message::Kind::reopen, {}},
                             Message{Message::Kind::url, QStringLiteral("ovik://check-update")}}) {
        EXPECT_EQ(InstanceChannel::parse(InstanceChannel::encode(m)), m);
    }
}

// Spins the event loop until `done` or a generous safety bound.
template <typename F>
void spinUntil(F done) {
    QElapsedTimer t;
    t.start();
    // A timeout returns like a success, so the assertions after each call have to show whether the
    // condition was met.
    while (!done() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(InstanceChannelLive, ASecondStartHandsItsUrlToTheFirst) {
    testing_support::guiApp();
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("ovik.sock"));
    InstanceChannel first(name);
    ASSERT_TRUE(first.listen());
    QStringList urls;
    int reopens = 0;
    // Without a context object, these lambdas run directly in the thread that emits the signal.
    QObject::connect(&first, &InstanceChannel::urlReceived, [&](const QString& u) { urls << u; });
    QObject::connect(&first, &InstanceChannel::reopenRequested, [&] { ++reopens; });

    // The second start runs beside the first one's event loop.
    bool handed = false, reopened = false;
    std::thread second([&] {
        InstanceChannel other(name);
        handed = other.handOver({Message::Kind::url, QStringLiteral("ovik://check-update")});
        reopened = other.handOver({Message::Kind::reopen, {}});
    });
    // Joining before this would stop the event loop that serves `first` while the other thread is
    // still handing over.
    spinUntil([&] { return urls.size() == 1 && reopens == 1; });
    second.join();
    EXPECT_TRUE(handed);
    EXPECT_TRUE(reopened);
    EXPECT_EQ(urls, QStringList{QStringLiteral("ovik://check-update")});
    EXPECT_EQ(reopens, 1);

    // A peer that writes something else is dropped without a word.
    QLocalSocket rogue;
    rogue.connectToServer(name);
    ASSERT_TRUE(rogue.waitForConnected(5000));
    rogue.write("url javascript:alert(1)\n");
    rogue.flush();
    // The socket gets here when the other end closes it. The url count staying at 1 then shows
    // that the line was not delivered.
    spinUntil([&] { return rogue.state() == QLocalSocket::UnconnectedState; });
    EXPECT_EQ(urls.size(), 1);

    // With nobody listening there is no one to hand to.
    InstanceChannel none(dir.filePath(QStringLiteral("none.sock")));
    EXPECT_FALSE(none.handOver({Message::Kind::reopen, {}}, 200));
}

TEST(InstanceChannelLive, AStaleSocketFileDoesNotBlockANewFirstCopy) {
    testing_support::guiApp();
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("ovik.sock"));
    // What a copy that died leaves behind: a socket file nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = name.toLocal8Bit();
    // The copy leaves out the terminator; addr{} has zeroed sun_path, so the path still ends in a
    // zero byte.
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    // Closing a Unix socket does not remove its path. If the file were missing here, the listen
    // below would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(name));

    InstanceChannel first(name);
    EXPECT_TRUE(first.listen());
}

TEST(InstanceChannelLive, ASecondCopyCannotListenTwice) {
    testing_support::guiApp();
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("ovik.sock"));
    InstanceChannel first(name);
    ASSERT_TRUE(first.listen());
    // Starts as true, so the test passes only if listen() really returned false.
    bool second = true;
    // Atomic because this thread polls it while the other one writes it; `second` can stay plain,
    // as it is read after the join.
    std::atomic<bool> finished{false};
    std::thread t([&] {
        InstanceChannel other(name);
        second = other.listen();
        finished = true;
    });
    spinUntil([&] { return finished.load(); });
    t.join();
    EXPECT_FALSE(second);
}

}  // namespace
}  // namespace ovik
