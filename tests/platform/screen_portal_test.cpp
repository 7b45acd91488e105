// The screen through the desktop portal, against a stand-in portal on a
// private session bus and a frame source without PipeWire: the ScreenCast
// exchange in its order and with its options, the remote handed to the
// stream, the user's refusal, a desktop without the portal, and the
// user's choice kept for the next start. What PipeWire itself does with
// the remote is not exercised here.
#include "platform/screen/screen_portal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "effects/meters.h"
#include "platform/threads/clock.h"
#include "support/gui_app.h"

namespace ovik {

// Travels as the D-Bus structure (ii). The operators below set the order of the members, and that
// order is the wire format.
struct PortalSize {
    int w = 0, h = 0;
};
struct PortalStream {
    uint node = 0;
    QVariantMap props;
};

}  // namespace ovik

// The macro specialises a Qt template and has to stand at global scope, so the namespace is closed
// before it and opened again after it. QVariant::fromValue needs it for these types.
Q_DECLARE_METATYPE(ovik::PortalSize)
Q_DECLARE_METATYPE(ovik::PortalStream)

namespace ovik {

// The begin and end calls make the two numbers one structure; without them they would be
// marshalled as two separate values.
QDBusArgument& operator<<(QDBusArgument& a, const PortalSize& s) {
    a.beginStructure();
    a << s.w << s.h;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, PortalSize& s) {
    a.beginStructure();
    a >> s.w >> s.h;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const PortalStream& s) {
    a.beginStructure();
    a << s.node << s.props;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, PortalStream& s) {
    a.beginStructure();
    a >> s.node >> s.props;
    a.endStructure();
    return a;
}

namespace {

using platform::FrameStream;
using platform::ScreenPicture;

const QString kCast = QStringLiteral("org.freedesktop.portal.ScreenCast");

// The portal as the test plays it: it answers each request at once, the
// way the user's choice in `startAnswer` says.
class StandInPortal final : public QDBusVirtualObject {
  public:
    // Sent in reply to a property read. A test that plays an older portal lowers these before the
    // capture is opened.
    uint version = 4;
    uint cursorModes = 3;
    uint startAnswer = 0;  // 0 allowed, 1 cancelled by the user
    // Given out with an allowed Start; a later SelectSources is expected to bring it back as
    // restore_token.
    QString token = QStringLiteral("tok-1");
    // Holds every method call in order of arrival, property reads and session closes included,
    // because handleMessage() records a call before it sorts it.
    std::vector<QDBusMessage> calls;
    std::vector<QString> closed;
    // Made on the first OpenPipeWireRemote and closed by the destructor; -1 means not made yet.
    int pipe[2] = {-1, -1};

    // Sorts a call by interface first and then by member. Whatever is left counts as a portal
    // request, which is answered twice: at once with the path of a request object, and then with a
    // Response signal from that path. Returning false tells Qt that the message was not handled.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.type() != QDBusMessage::MethodCallMessage) return false;
        calls.push_back(m);
        if (m.interface() == QStringLiteral("org.freedesktop.DBus.Properties")) {
            // Any method of the Properties interface gets the whole map, which is the shape of a
            // GetAll reply.
            QVariantMap props{{QStringLiteral("version"), version},
                              {QStringLiteral("AvailableCursorModes"), cursorModes},
                              {QStringLiteral("AvailableSourceTypes"), 3u}};
            bus.send(m.createReply(QVariant::fromValue(props)));
            return true;
        }
        // Any call on the session interface counts as its end. The object path it arrives at is
        // the session handle, so that is what gets recorded.
        if (m.interface() == QStringLiteral("org.freedesktop.portal.Session")) {
            closed.push_back(m.path());
            bus.send(m.createReply());
            return true;
        }
        if (m.member() == QStringLiteral("OpenPipeWireRemote")) {
            // An ordinary pipe serves as the remote, since the tests only need a descriptor that
            // is open. QDBusUnixFileDescriptor duplicates what it is given, so this end stays
            // owned here and a second open can use the same pipe.
            if (pipe[0] < 0 && ::pipe(pipe) != 0) return false;
            bus.send(m.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(pipe[0]))));
            return true;
        }
        // A request: its object is where the answer comes from.
        const QVariantMap options = qdbus_cast<QVariantMap>(m.arguments().last());
        // On a received message service() is the sender's unique name. As a path element it loses
        // the colon and its dots become underscores: ":1.42" with the handle_token "t" gives
        // .../request/1_42/t. The caller can work out the same path and listen there before it
        // calls.
        QString sender = m.service();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        bus.send(m.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        uint response = 0;
        QVariantMap results;
        if (m.member() == QStringLiteral("CreateSession")) {
            results.insert(
                QStringLiteral("session_handle"),
                QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                    .arg(sender, options.value(QStringLiteral("session_handle_token")).toString()));
        } else if (m.member() == QStringLiteral("Start")) {
            // A refusal leaves the results empty, with neither streams nor a token, and only the
            // response code tells the caller why.
            response = startAnswer;
            if (response == 0) {
                // The node 77 and the size 1920 x 1080 come back in StreamLog, which shows that
                // they passed through the capture unchanged.
                PortalStream s{
                    77, {{QStringLiteral("size"), QVariant::fromValue(PortalSize{1920, 1080})}}};
                results.insert(QStringLiteral("streams"),
                               QVariant::fromValue(QList<PortalStream>{s}));
                results.insert(QStringLiteral("restore_token"), token);
            }
        }
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        // Sent from the event loop once this handler has returned, so the method reply with the
        // request path goes out ahead of the signal. The lambda holds its own copies because both
        // names end with this call.
        QTimer::singleShot(0, [bus, signal] { QDBusConnection(bus).send(signal); });
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    // Counts matches from zero: nth goes down only when the member matches, so
    // call("SelectSources", 1) passes over the first and returns the second. The pointer leads
    // into the calls vector and may dangle once another call is recorded.
    const QDBusMessage* call(const QString& member, int nth = 0) const {
        for (const QDBusMessage& m : calls) {
            if (m.member() == member && nth-- == 0) return &m;
        }
        return nullptr;
    }
    std::vector<QString> members() const {
        std::vector<QString> out;
        for (const QDBusMessage& m : calls) out.push_back(m.member());
        return out;
    }
    ~StandInPortal() override {
        for (int fd : pipe) {
            if (fd >= 0) ::close(fd);
        }
    }
};

// A frame source that hands out one solid picture and records what it got.
struct StreamLog {
    std::mutex mu;  // guards the fields below
    int calls = 0;
    bool fdOpen = false;
    uint32_t node = 0;
    int width = 0, height = 0;
};

// Owns the descriptor it is constructed with and closes it when destroyed. Each latest() returns a
// copy of the same picture and leaves the error text alone.
class SolidStream final : public FrameStream {
  public:
    SolidStream(int fd, ScreenPicture p) : fd_(fd), p_(std::move(p)) {}
    ~SolidStream() override { ::close(fd_); }
    std::optional<ScreenPicture> latest(std::string&) override { return p_; }

  private:
    int fd_;
    ScreenPicture p_;
};

ScreenPicture solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    ScreenPicture p;
    p.width = w;
    p.height = h;
    // Rows are packed without padding: 640 pixels take 2560 bytes, and 360 rows take 921600.
    p.stride = w * 4;
    p.bgra.resize(size_t(p.stride) * size_t(h));
    for (size_t i = 0; i < p.bgra.size(); i += 4) {
        p.bgra[i] = b;
        p.bgra[i + 1] = g;
        p.bgra[i + 2] = r;
        p.bgra[i + 3] = 255;
    }
    return p;
}

// Runs this thread's event loop until done() holds, or gives up with false after 20 seconds. The
// condition is tested before the deadline, so one that already holds succeeds at once.
bool spinUntil(const std::function<bool()>& done) {
    const QDeadlineTimer net(20'000);
    while (!done()) {
        if (net.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class ScreenPortal : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        // Qt can marshal a QVariant holding these types only after they are registered. The list
        // comes last because its D-Bus signature is built from that of its element.
        qDBusRegisterMetaType<PortalSize>();
        qDBusRegisterMetaType<PortalStream>();
        qDBusRegisterMetaType<QList<PortalStream>>();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // TearDown() still runs after a skip, with null connections and a process that was not
        // started, hence its check of the process state.
        if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon for a private bus";
        // With --nofork the bus stays the direct child of this QProcess, so the kill in TearDown()
        // reaches it. The address is printed to standard output, where the lines below read it.
        daemon_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon_.waitForStarted());
        // Waits for a complete line, since a partly written address could not be connected to.
        ASSERT_TRUE(spinUntil([this] {
            daemon_.waitForReadyRead(10);
            return daemon_.canReadLine();
        }));
        const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
        service_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("ovik-test-portal")));
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("ovik-test-portal-client")));
        ASSERT_TRUE(service_->isConnected());
        ASSERT_TRUE(client_->isConnected());
        // OpenPipeWireRemote answers with a file descriptor, which a connection without this
        // capability could not carry.
        ASSERT_TRUE(client_->connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
    }
    void TearDown() override {
        // The capture goes first because it was given the client connection and may still use it
        // while it shuts down. The connections follow, and the bus they depend on is stopped last.
        capture.reset();
        service_.reset();
        client_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("ovik-test-portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("ovik-test-portal-client"));
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished();
        }
    }

    // The stand-in takes the portal's name and object.
    void servePortal() {
        ASSERT_TRUE(service_->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        // SubPath also brings in calls to paths below this one. Session handles lie there, so
        // without it the closing of a session would not reach handleMessage().
        ASSERT_TRUE(service_->registerVirtualObject(
            QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::SubPath));
    }

    // Builds a capture on the private bus with short time limits and a stream factory that takes
    // PipeWire's place. Call it after the portal's fields are set and, where a portal is wanted,
    // after servePortal().
    void makeCapture() {
        platform::PortalOptions o;
        o.bus = *client_;
        o.answerSeconds = 10;
        o.callSeconds = 10;
        o.firstPictureSeconds = 1;
        // The factory holds its own shared_ptr to the log, so the log lives as long as anything
        // that keeps the factory.
        o.stream = [log = log_](int fd, uint32_t node, int w, int h, std::string&) {
            std::lock_guard g(log->mu);
            ++log->calls;
            // F_GETFD fails on a closed descriptor, so this notes whether the remote was still
            // open when it was handed over.
            log->fdOpen = ::fcntl(fd, F_GETFD) != -1;
            log->node = node;
            log->width = w;
            log->height = h;
            // The picture is deliberately not the size the portal reports: 640 x 360 against 1920
            // x 1080. A display size taken from the picture would show up in the tests.
            return std::make_unique<SolidStream>(fd, solid(640, 360, 10, 200, 30));
        };
        capture = platform::makePortalScreenCapture(o);
    }

    // open() on a thread of its own, as the meter's queue calls it, while
    // this thread runs the event loop the exchange needs.
    bool openOnWorker(std::string& error) {
        std::atomic<bool> done{false};
        // A plain bool is enough: the worker writes it before it ends, and it is read only after
        // join().
        bool ok = false;
        std::thread worker([&] {
            ok = capture->open(error);
            done = true;
        });
        // The result is kept and checked after the join, because leaving this function with a
        // joinable thread would terminate the process.
        const bool ended = spinUntil([&] { return done.load(); });
        worker.join();
        EXPECT_TRUE(ended);
        return ok;
    }

    StreamLog& log() { return *log_; }

    StandInPortal portal;
    std::shared_ptr<platform::ScreenCapture> capture;

  private:
    std::shared_ptr<StreamLog> log_ = std::make_shared<StreamLog>();
    QProcess daemon_;
    std::unique_ptr<QDBusConnection> service_, client_;
};

TEST_F(ScreenPortal, ASessionIsStartedForOneDisplayWithoutTheCursorAndItsStreamIsRead) {
    servePortal();
    makeCapture();
    std::string error;
    ASSERT_TRUE(openOnWorker(error)) << error;
    // The comparison is exact, so a missing, repeated or reordered call fails it. The properties
    // must be read first, as they decide which options SelectSources may carry.
    EXPECT_EQ(portal.members(),
              (std::vector<QString>{QStringLiteral("GetAll"), QStringLiteral("CreateSession"),
                                    QStringLiteral("SelectSources"), QStringLiteral("Start"),
                                    QStringLiteral("OpenPipeWireRemote")}));
    const QDBusMessage* select = portal.call(QStringLiteral("SelectSources"));
    ASSERT_NE(select, nullptr);
    const QVariantMap o = qdbus_cast<QVariantMap>(select->arguments().last());
    EXPECT_EQ(o.value(QStringLiteral("types")).toUInt(), 1u) << "a display";
    EXPECT_EQ(o.value(QStringLiteral("multiple")).toBool(), false);
    EXPECT_EQ(o.value(QStringLiteral("cursor_mode")).toUInt(), 1u) << "without the cursor";
    EXPECT_EQ(o.value(QStringLiteral("persist_mode")).toUInt(), 1u);
    EXPECT_FALSE(o.contains(QStringLiteral("restore_token"))) << "nothing to restore yet";
    {
        std::lock_guard g(log().mu);
        EXPECT_EQ(log().calls, 1);
        EXPECT_TRUE(log().fdOpen) << "the stream gets an open remote";
        EXPECT_EQ(log().node, 77u);
        EXPECT_EQ(log().width, 1920);
        EXPECT_EQ(log().height, 1080);
    }
    EXPECT_EQ(capture->displayWidth(), 1920);
    EXPECT_EQ(capture->displayHeight(), 1080);
    // Both sides shrink by 2.5, from 640 x 360 to 256 x 144. Scaling a solid colour must leave it
    // as it was, so every pixel is still blue 30, green 200, red 10.
    const auto p = capture->grab(256, 144, error);
    ASSERT_TRUE(p.has_value()) << error;
    EXPECT_EQ(p->width, 256);
    EXPECT_EQ(p->height, 144);
    for (size_t i = 0; i < p->bgra.size(); i += 4) {
        ASSERT_EQ(p->bgra[i], 30);
        ASSERT_EQ(p->bgra[i + 1], 200);
        ASSERT_EQ(p->bgra[i + 2], 10);
    }
}

TEST_F(ScreenPortal, TheSessionEndsWithTheCaptureAndTheNextStartNeedNotAskAgain) {
    servePortal();
    makeCapture();
    std::string error;
    ASSERT_TRUE(openOnWorker(error)) << error;
    // SelectSources names the session in its first argument; the same path must be the one closed
    // later.
    const QString session =
        qdbus_cast<QDBusObjectPath>(portal.call(QStringLiteral("SelectSources"))->arguments().at(0))
            .path();
    capture->close();
    ASSERT_TRUE(spinUntil([&] { return !portal.closed.empty(); }));
    EXPECT_EQ(portal.closed.front(), session);
    // The same capture object is opened again, so the token has to outlive close() inside it.
    ASSERT_TRUE(openOnWorker(error)) << error;
    const QDBusMessage* again = portal.call(QStringLiteral("SelectSources"), 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(qdbus_cast<QVariantMap>(again->arguments().last())
                  .value(QStringLiteral("restore_token"))
                  .toString(),
              QStringLiteral("tok-1"));
}

TEST_F(ScreenPortal, AnOlderPortalIsAskedForNeitherTheCursorNorAKeptChoice) {
    portal.version = 2;
    portal.cursorModes = 0;
    servePortal();
    makeCapture();
    std::string error;
    ASSERT_TRUE(openOnWorker(error)) << error;
    const QVariantMap o =
        qdbus_cast<QVariantMap>(portal.call(QStringLiteral("SelectSources"))->arguments().last());
    EXPECT_FALSE(o.contains(QStringLiteral("cursor_mode")));
    EXPECT_FALSE(o.contains(QStringLiteral("persist_mode")));
}

TEST_F(ScreenPortal, TheUsersRefusalIsSaidAndTheSessionEnded) {
    portal.startAnswer = 1;
    servePortal();
    makeCapture();
    std::string error;
    EXPECT_FALSE(openOnWorker(error));
    EXPECT_EQ(error, "屏幕共享没有被允许（在桌面的授权窗口里取消了）");
    EXPECT_EQ(portal.call(QStringLiteral("OpenPipeWireRemote")), nullptr);
    // The session was created before the user was asked, so a refusal must still close it.
    ASSERT_TRUE(spinUntil([&] { return !portal.closed.empty(); }));
    std::lock_guard g(log().mu);
    EXPECT_EQ(log().calls, 0);
}

TEST_F(ScreenPortal, ADesktopWithoutThePortalIsSaid) {
    makeCapture();
    std::string error;
    EXPECT_FALSE(openOnWorker(error));
    EXPECT_EQ(error, "这个桌面没有屏幕共享门户（xdg-desktop-portal 的 ScreenCast）");
}

TEST_F(ScreenPortal, TheScreenMeterTellsTheUserWhyItCannotFollowTheScreen) {
    portal.startAnswer = 1;
    servePortal();
    makeCapture();
    // Declared before the meter that uses it, and therefore destroyed after it.
    platform::FakeClock clock;
    ScreenMeter meter(clock, capture);
    meter.touch();
    ASSERT_TRUE(spinUntil([&] { return meter.problem().has_value(); }));
    // The meter puts its own words before the reason that the capture gave, so the user sees both.
    EXPECT_EQ(*meter.problem(), "打不开屏幕录制：屏幕共享没有被允许（在桌面的授权窗口里取消了）");
}

// The four bytes of a pixel all differ, so any two swapped channels show, and a 9 in the result
// means that the unused byte was taken for a colour.
TEST(ScreenPortalPictures, EachPixelOrderComesOutBlueGreenRed) {
    struct Case {
        platform::PixelOrder order;
        uint8_t px[4];  // one source pixel of red 1, green 2, blue 3, other 9
    };
    const Case cases[] = {
        {platform::PixelOrder::bgrx, {3, 2, 1, 9}},
        {platform::PixelOrder::rgbx, {1, 2, 3, 9}},
        {platform::PixelOrder::xrgb, {9, 1, 2, 3}},
        {platform::PixelOrder::xbgr, {9, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        // 3 x 3 pixels, rows 16 bytes apart (4 bytes of padding).
        std::vector<uint8_t> src(16 * 3, 0);
        // A row starts every 16 bytes, so pixel (2, 1) is at 16 + 8 = 24. Code that took rows as
        // 12 bytes long would read the zero padding as colour.
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) std::copy(c.px, c.px + 4, src.begin() + y * 16 + x * 4);
        }
        const ScreenPicture p = platform::thinPicture(src.data(), 3, 3, 16, c.order, 1);
        ASSERT_EQ(p.width, 3);
        ASSERT_EQ(p.height, 3);
        for (size_t i = 0; i < p.bgra.size(); i += 4) {
            EXPECT_EQ(p.bgra[i], 3) << int(c.order);
            EXPECT_EQ(p.bgra[i + 1], 2) << int(c.order);
            EXPECT_EQ(p.bgra[i + 2], 1) << int(c.order);
        }
    }
}

// Sizes round up when the step does not divide them: with step 2, 5 columns leave 3 and 3 rows
// leave 2.
TEST(ScreenPortalPictures, AWideScreenIsThinnedToEveryStepthPixel) {
    // 5 x 3 pixels whose blue byte is the column and green byte the row.
    std::vector<uint8_t> src(5 * 4 * 3, 0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Each pixel carries its own position: column 4 of row 2 starts at 2 * 20 + 4 * 4 = 56
            // and holds blue 4, green 2.
            src[size_t(y * 20 + x * 4)] = uint8_t(x);
            src[size_t(y * 20 + x * 4 + 1)] = uint8_t(y);
        }
    }
    const ScreenPicture p =
        platform::thinPicture(src.data(), 5, 3, 20, platform::PixelOrder::bgrx, 2);
    ASSERT_EQ(p.width, 3);   // columns 0, 2, 4
    ASSERT_EQ(p.height, 2);  // rows 0, 2
    const uint8_t cols[] = {0, 2, 4}, rows[] = {0, 2};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Uses the picture's own stride, so the test does not prescribe how its rows are
            // padded. Output pixel (1, 1) must hold blue 2 and green 2, taken from source column 2
            // and row 2.
            EXPECT_EQ(p.bgra[size_t(y * p.stride + x * 4)], cols[x]);
            EXPECT_EQ(p.bgra[size_t(y * p.stride + x * 4 + 1)], rows[y]);
        }
    }
    // A stride shorter than the row, or no pixels: no picture.
    EXPECT_EQ(platform::thinPicture(src.data(), 5, 3, 19, platform::PixelOrder::bgrx, 1).width, 0);
    EXPECT_EQ(platform::thinPicture(src.data(), 0, 3, 20, platform::PixelOrder::bgrx, 1).width, 0);
}

}  // namespace
}  // namespace ovik
